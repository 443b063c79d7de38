// Writes the seed corpus of the engine fuzzer into the folder given: the documents the fixture
// makers write for the engine's tests, small ones only.

#include "PdfFixtures.h"

#include <cstdio>
#include <exception>
#include <string>

// Builds each seed as a fixture description in memory, varies it a field at a time and writes it
// under the folder given, then adds the damaged and flawed files. Exits with 2 on wrong usage, 1
// when a fixture maker throws and 0 otherwise.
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

        // A copy, so the form set here does not reach letter, which the encrypted seeds start from
        // again below.
        Document form = letter;
        form.existingForm = true;
        write(folder + "/form.pdf", form);
        // existingForm is still set, so this seed differs from form.pdf only in its object
        // streams.
        form.objectStreams = true;
        write(folder + "/form-objstm.pdf", form);

        Document encrypted = letter;
        encrypted.encryption = Encryption::OwnerAllowsAll;
        write(folder + "/encrypted.pdf", encrypted);
        encrypted.encryption = Encryption::OwnerRestricted;
        write(folder + "/restricted.pdf", encrypted);

        // Needs letter.pdf already written above, as it is named here by its path.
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
        // The name becomes the file name, {Flaw::Truncated, "truncated"} giving
        // FOLDER/truncated.pdf, so a new row needs a name no other seed uses.
        for (const auto& f : flawed) {
            writeFlawed(folder + "/" + f.name + ".pdf", f.flaw);
        }
    } catch (const std::exception& e) {
        // The first failure ends the run, and seeds already written stay in the folder.
        std::fprintf(stderr, "cannot write the corpus: %s\n", e.what());
        return 1;
    }
    return 0;
}
