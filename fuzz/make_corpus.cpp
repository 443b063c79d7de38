// SPDX-License-Identifier: Apache-2.0
// Writes the seed corpus of the engine fuzzer into the folder given: the documents the fixture
// makers write for the engine's tests, small ones only. Between them they reach both layouts of
// an incremental update (after a classic table, and after a cross-reference stream with object
// streams), every cipher the update's encryption writes, with and without object streams, and
// the rules a document sets: signatures, a certification, a field lock, a PDF/A claim (fonts
// embedded), an XFA form.

#include "PdfFixtures.h"
#include "RuleFixtures.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

// Signed documents, by a signer made in a folder of its own outside the corpus (libFuzzer reads
// every file under the corpus folder) and removed after.
void signedDocuments(const std::string& folder, const std::string& plain)
{
    namespace fs = std::filesystem;
    namespace rules = fixtures::rules;
    std::string pattern = (fs::temp_directory_path() / "tessarn-signer-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot make a folder for the signer in " +
                                 fs::temp_directory_path().string());
    }
    struct Removed {
        std::string path;
        ~Removed()
        {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } signerFolder{pattern};
    const rules::Signer signer = rules::makeSigner(signerFolder.path);
    // Signed by hand: pdfsig's signatures leave half a megabyte of room for the signature, which
    // would make libFuzzer's inputs as large.
    rules::certified(signer, folder, plain, 2);
    const std::string locked =
        rules::locked(signer, folder, folder + "/form.pdf", {"Include", {"Existing"}});
    // Encrypted after the signing, which leaves the signature's /Contents in the clear.
    rules::encrypted(folder, locked, rules::Cipher::Aes128);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    try {
        using namespace fixtures;
        Document letter;
        letter.pages = {page(612, 792), page(595, 842, 90)};
        letter.pages[0].text = "Page 1";
        write(folder + "/letter.pdf", letter);

        Document boxes;
        boxes.pages = {page(612, 792, 270), page(400, 300)};
        boxes.pages[0].cropBox = Box{50, 50, 500, 700};
        boxes.pages[1].userUnit = 2;
        boxes.inheritedRotate = 180;
        write(folder + "/boxes.pdf", boxes);

        Document form = letter;
        form.existingForm = true;
        write(folder + "/form.pdf", form);
        form.objectStreams = true;
        write(folder + "/form-objstm.pdf", form);

        Document encrypted = letter;
        encrypted.encryption = Encryption::OwnerAllowsAll;
        write(folder + "/encrypted.pdf", encrypted);
        encrypted.encryption = Encryption::OwnerRestricted;
        write(folder + "/restricted.pdf", encrypted);

        // An encrypted document whose objects are in object streams.
        encrypted.encryption = Encryption::OwnerAllowsAll;
        encrypted.existingForm = true;
        encrypted.objectStreams = true;
        write(folder + "/encrypted-objstm.pdf", encrypted);

        namespace rules = fixtures::rules;
        const std::string plain = rules::plain(folder);
        for (rules::Cipher cipher :
             {rules::Cipher::Rc4_40, rules::Cipher::Rc4_128, rules::Cipher::Rc4_128V4,
              rules::Cipher::Aes128, rules::Cipher::Aes256R5, rules::Cipher::Aes256}) {
            rules::encrypted(folder, plain, cipher);
        }
        rules::encrypted(folder, folder + "/form-objstm.pdf", rules::Cipher::Rc4_128);
        rules::encrypted(folder, folder + "/form-objstm.pdf", rules::Cipher::Aes128);
        rules::claimingPdfA(folder, plain, 2, "B");
        rules::withXfa(folder, plain, rules::XfaForm::Stream);
        rules::withLostUpdate(folder, plain);
        signedDocuments(folder, plain);

        writeDamaged(folder + "/letter.pdf", folder + "/damaged.pdf");
        const struct {
            Flaw flaw;
            const char* name;
        } flawed[] = {
            {Flaw::Truncated, "truncated"},
            {Flaw::PagesLoop, "pages-loop"},
            {Flaw::AnnotsNotArray, "annots-number"},
            {Flaw::AnnotsBrokenReferences, "annots-broken"},
            {Flaw::FieldsNotArray, "fields-string"},
            {Flaw::KidsLoop, "kids-loop"},
            {Flaw::FieldNamedPage, "field-page"},
            {Flaw::ExistingOurNames, "our-names"},
            {Flaw::HugePage, "huge-page"},
            {Flaw::ShortMediaBox, "short-mediabox"},
            {Flaw::TinyUserUnit, "tiny-userunit"},
            {Flaw::PagesOvercounted, "pages-overcounted"},
        };
        for (const auto& f : flawed) {
            writeFlawed(folder + "/" + f.name + ".pdf", f.flaw);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot write the corpus: %s\n", e.what());
        return 1;
    }
    return 0;
}
