// SPDX-License-Identifier: Apache-2.0
#include "RuleFixtures.h"

#include "PdfFixtures.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <QProcess>
#include <QStringList>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fixtures::rules {

namespace {

// The room /Contents leaves for a signature made by hand: 8 KB of DER, written as hex.
constexpr std::size_t kSignatureRoom = 8192;
// Placeholders a written file holds until the signature is made: the three offsets of
// /ByteRange after its leading 0, ten digits each as the final numbers are.
constexpr const char* kRangePlaceholder = "1111111111 2222222222 3333333333";

// A file that cannot be opened leaves the stream failed without end-of-file, which is what the
// check below catches. An empty file is no error and gives an empty string.
std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
        throw std::runtime_error("cannot read " + path);
    }
    return bytes;
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    // Binary mode matters here: /ByteRange and the cross-reference table count bytes, and newline
    // translation on some platforms would shift them. An existing file is replaced.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

// Runs a tool to its end; throws with its output unless it exits 0.
std::string run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // The tool's error messages arrive in the same stream as its normal output, so the exception
    // thrown below can quote them.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(30000)) {
        throw std::runtime_error("cannot start " + program.toStdString());
    }
    process.waitForFinished(120000);
    const std::string output = process.readAll().toStdString();
    // An exit code means something only after a normal exit, so a crash is tested for first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        throw std::runtime_error(program.toStdString() + " " + arguments.join(' ').toStdString() +
                                 " failed: " + output);
    }
    return output;
}

// Converts UTF-8 text, as the fixtures' paths are, to the type QProcess takes for its arguments.
QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// folder/<source's stem>-<suffix>.pdf
std::string derived(const std::string& folder, const std::string& source, const std::string& suffix)
{
    // With folder "out", source "in/plain.pdf" and suffix "xfa-array" this gives
    // "out/plain-xfa-array.pdf". Fixtures made from other fixtures therefore collect their
    // suffixes, and a repeated call with the same arguments names the same file.
    return (std::filesystem::path(folder) /
            (std::filesystem::path(source).stem().string() + "-" + suffix + ".pdf"))
        .string();
}

// Every encrypted fixture has the same owner password, which opens it whatever its user
// password; an unencrypted file ignores it.
bool isEncrypted(const std::string& path)
{
    QPDF qpdf;
    qpdf.setSuppressWarnings(true);
    qpdf.processFile(path.c_str(), fixtures::OwnerPassword);
    return qpdf.isEncrypted();
}

// Returns text as a PDF string in file syntax, delimiters and escapes included, so that it can be
// joined into source for QPDFObjectHandle::parse. A field name with parentheses in it stays one
// string that way.
std::string pdfString(const std::string& text)
{
    return QPDFObjectHandle::newUnicodeString(text).unparse();
}

// Writes at least ten digits with leading zeros: 1234 becomes "0000001234". The width equals that
// of one number in kRangePlaceholder, so the final offsets fit exactly where the placeholder
// stood. This holds for values below 10,000,000,000.
std::string padded(std::size_t value)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%010zu", value);
    return digits;
}

// What a signature made by hand holds besides its byte range and contents.
struct HandSignature {
    std::string fieldName;
    std::string reference; // the signature's /Reference array, PDF syntax
    std::string lock;      // the field's /Lock dictionary, "" for none
    // When true, the catalog's /Perms /DocMDP also points at the signature, which makes it the
    // document's certification signature rather than an approval signature.
    bool certifies = false;
};

// Adds a signature field and its signature to source (read by qpdf, written whole), then fills
// in /ByteRange and signs every byte outside /Contents with openssl cms: a detached PKCS#7
// signature over SHA-256, as adbe.pkcs7.detached readers check it.
void signByHand(const Signer& signer, const std::string& source, const std::string& target,
                const HandSignature& wanted)
{
    QPDF qpdf;
    qpdf.processFile(source.c_str());
    // A source that needs a password already fails in processFile, which gets none here; this
    // check catches one that opens without a password but is still encrypted.
    if (qpdf.isEncrypted()) {
        throw std::runtime_error(source + ": a signature made by hand needs an unencrypted source");
    }
    // Two hex digits stand for one byte, so 8192 bytes of room take 16384 zeros.
    const std::string zeros(kSignatureRoom * 2, '0');
    // The signature is an indirect object because the field's /V and, when certifying, the
    // catalog's /Perms must refer to the same one. Both /ByteRange and /Contents start as
    // placeholders, since their values depend on the finished file's layout.
    auto signature = qpdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached "
        "/M (D:20240101000000Z) /ByteRange [0 " +
        std::string(kRangePlaceholder) + "] /Contents <" + zeros + "> /Reference " +
        wanted.reference + " >>"));
    auto page = qpdf.getAllPages().at(0);
    // One dictionary serves as both the field and its widget, so the same object goes into the
    // page's /Annots and the form's /Fields below. The empty rectangle makes the signature
    // invisible, and /F 132 is 128 (locked) plus 4 (print).
    auto field = qpdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /FT /Sig /T " + pdfString(wanted.fieldName) +
                                " /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /F 132 >>"));
    field.replaceKey("/V", signature);
    field.replaceKey("/P", page);
    if (!wanted.lock.empty()) {
        field.replaceKey("/Lock", QPDFObjectHandle::parse(wanted.lock));
    }
    // A missing key reads as a null object, so this one test covers both an absent /Annots and one
    // of another type; either is replaced by an empty array.
    if (!page.getKey("/Annots").isArray()) {
        page.replaceKey("/Annots", QPDFObjectHandle::newArray());
    }
    // The handle returned by getKey shares the array with the page, so appending changes the
    // document itself and nothing has to be put back.
    page.getKey("/Annots").appendItem(field);
    auto root = qpdf.getRoot();
    if (!root.getKey("/AcroForm").isDictionary()) {
        root.replaceKey("/AcroForm", QPDFObjectHandle::parse("<< /Fields [] >>"));
    }
    auto form = root.getKey("/AcroForm");
    if (!form.getKey("/Fields").isArray()) {
        form.replaceKey("/Fields", QPDFObjectHandle::newArray());
    }
    form.getKey("/Fields").appendItem(field);
    // 3 is 1 (the document has signatures) plus 2 (it should be changed by appending, since a full
    // rewrite would break them).
    form.replaceKey("/SigFlags", QPDFObjectHandle::newInteger(3));
    if (wanted.certifies) {
        auto perms = QPDFObjectHandle::newDictionary();
        perms.replaceKey("/DocMDP", signature);
        root.replaceKey("/Perms", perms);
    }

    QPDFWriter writer(qpdf);
    // The file is built in memory because its bytes must still be patched twice, first with the
    // offsets and then with the signature, before anything is written to target.
    writer.setOutputMemory();
    writer.setStaticID(true);
    writer.setObjectStreamMode(qpdf_o_disable); // the signature must stay a plain object
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    std::string bytes(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());

    const std::size_t range = bytes.find(kRangePlaceholder);
    // The search includes the angle brackets, so contents is the offset of "<" and a shorter run
    // of zeros elsewhere cannot match.
    const std::size_t contents = bytes.find("<" + zeros + ">");
    if (range == std::string::npos || contents == std::string::npos) {
        throw std::runtime_error(target + ": qpdf did not write the signature's placeholders");
    }
    // The 2 counts the two angle brackets, so after is the first byte behind ">". With contents at
    // 5000, after is 5000 + 16384 + 2 = 21386; in a file of 30000 bytes the second range is then
    // 8614 bytes long.
    const std::size_t after = contents + zeros.size() + 2;
    const std::string offsets =
        padded(contents) + " " + padded(after) + " " + padded(bytes.size() - after);
    // The replacement is 32 characters long, just like the placeholder, so the cross-reference
    // offsets and the values of contents and after stay right. It has to happen before signing,
    // because /ByteRange itself lies within the signed bytes.
    bytes.replace(range, offsets.size(), offsets);

    const std::string signedBytes = target + ".tbs";
    const std::string der = target + ".p7s";
    // What gets signed is the two ranges joined together, leaving out the hex string with its
    // brackets, exactly as a reader puts them together from /ByteRange.
    writeBytes(signedBytes, bytes.substr(0, contents) + bytes.substr(after));
    // The -binary option keeps openssl from converting line endings, which would change the
    // digest. Without -nodetach the output does not carry the signed data, as a detached signature
    // requires.
    run("openssl",
        {"cms", "-sign", "-binary", "-outform", "DER", "-md", "sha256", "-signer",
         q(signer.certificate), "-inkey", q(signer.key), "-in", q(signedBytes), "-out", q(der)});
    const std::string p7 = readBytes(der);
    std::remove(signedBytes.c_str());
    std::remove(der.c_str());
    // A longer signature would overwrite the closing bracket and the signed bytes after it.
    if (p7.size() > kSignatureRoom) {
        throw std::runtime_error(target + ": the signature does not fit its placeholder");
    }
    static const char* hex = "0123456789abcdef";
    for (std::size_t i = 0; i < p7.size(); ++i) {
        // Where char is signed, a byte of 128 or more would be negative, and the shift below would
        // give a negative index into hex.
        const auto byte = static_cast<unsigned char>(p7[i]);
        // The first digit goes just after "<". A DER signature starts with byte 0x30, so "3" lands
        // at contents + 1 and "0" at contents + 2. Zeros left over at the end stay as padding,
        // which readers can tell apart because DER states its own length.
        bytes[contents + 1 + 2 * i] = hex[byte >> 4];
        bytes[contents + 2 + 2 * i] = hex[byte & 15];
    }
    writeBytes(target, bytes);
}

// Reads source unencrypted, lets change alter it, and writes it whole to target.
template <typename Change>
void rewrite(const std::string& source, const std::string& target, Change change)
{
    QPDF qpdf;
    qpdf.processFile(source.c_str());
    if (qpdf.isEncrypted()) {
        throw std::runtime_error(source + ": this fixture needs an unencrypted source");
    }
    // The change runs before the writer opens target, so a change that throws leaves no half-made
    // file there.
    change(qpdf);
    QPDFWriter writer(qpdf, target.c_str());
    // Fixes the part of the file's /ID that would otherwise differ from run to run, so that equal
    // input gives comparable output.
    writer.setStaticID(true);
    writer.write();
}

} // namespace

// Makes one key and certificate and stores them twice: as PEM files, which signByHand hands to
// openssl, and in an NSS database, which pdfsig uses in signedCopy and signatureVerdicts. A
// PKCS#12 file carries them from the one to the other.
Signer makeSigner(const std::string& folder)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(folder) / "signer";
    fs::create_directories(dir);
    Signer signer;
    // The "sql:" prefix selects the SQLite form of an NSS database, and the same string is passed
    // to every tool that opens it.
    signer.nssDir = "sql:" + dir.string();
    signer.nick = "signer";
    signer.certificate = (dir / "cert.pem").string();
    signer.key = (dir / "key.pem").string();
    const std::string p12 = (dir / "signer.p12").string();
    const QString transfer = "transfer";
    // The -x509 option makes the certificate self-signed, and -nodes leaves the key without a
    // passphrase, so later openssl runs do not stop to ask for one.
    run("openssl",
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650", "-subj",
         "/CN=Tessarn Test Signer", "-keyout", q(signer.key), "-out", q(signer.certificate)});
    // The name given here becomes the certificate's nickname on import, by which certutil below
    // and pdfsig later find it.
    run("openssl", {"pkcs12", "-export", "-inkey", q(signer.key), "-in", q(signer.certificate),
                    "-name", q(signer.nick), "-passout", "pass:" + transfer, "-out", q(p12)});
    // The database must exist before pk12util can import into it. Its empty password lets the
    // tools run without a prompt.
    run("certutil", {"-N", "-d", q(signer.nssDir), "--empty-password"});
    run("pk12util", {"-i", q(p12), "-d", q(signer.nssDir), "-W", transfer});
    // Trusted as a certificate authority of its own, so that pdfsig also calls the certificate
    // trusted and its reports differ only in what the tests look at.
    run("certutil", {"-M", "-d", q(signer.nssDir), "-n", q(signer.nick), "-t", "CT,C,C"});
    return signer;
}

// Writes three letter-size pages with the texts "Page 1" to "Page 3". The two variants have
// different file names, so both can live in one folder.
std::string plain(const std::string& folder, bool existingForm)
{
    Document doc;
    for (int i = 1; i <= 3; ++i) {
        Page p = page(612, 792);
        p.text = "Page " + std::to_string(i);
        doc.pages.push_back(p);
    }
    doc.existingForm = existingForm;
    const std::string path =
        (std::filesystem::path(folder) / (existingForm ? "form.pdf" : "plain.pdf")).string();
    write(path, doc);
    return path;
}

// These names become part of the file names that encrypted() builds, so they must stay distinct
// for each cipher.
std::string cipherName(Cipher cipher)
{
    switch (cipher) {
    case Cipher::Rc4_40:
        return "rc4-40";
    case Cipher::Rc4_128:
        return "rc4-128";
    case Cipher::Rc4_128V4:
        return "rc4-128-v4";
    case Cipher::Aes128:
        return "aes-128";
    case Cipher::Aes256R5:
        return "aes-256-r5";
    case Cipher::Aes256:
        return "aes-256";
    }
    throw std::runtime_error("unknown cipher");
}

std::string encrypted(const std::string& folder, const std::string& source, Cipher cipher,
                      Permissions permissions, const std::string& userPassword)
{
    // Each refused permission adds its own suffix: AES-128 without annotating and with a user
    // password turns "plain.pdf" into "plain-aes-128-noannotate-pw.pdf". The password's text is
    // not part of the name, so two calls that differ in nothing else write the same file.
    const std::string target =
        derived(folder, source,
                cipherName(cipher) + (permissions.modify ? "" : "-nomodify") +
                    (permissions.annotate ? "" : "-noannotate") +
                    (permissions.fillForms ? "" : "-nofill") + (userPassword.empty() ? "" : "-pw"));
    QPDF qpdf;
    qpdf.processFile(source.c_str());
    QPDFWriter writer(qpdf, target.c_str());
    writer.setStaticID(true);
    const char* user = userPassword.c_str();
    const char* owner = OwnerPassword;
    const bool modify = permissions.modify;
    const bool annotate = permissions.annotate;
    const bool fill = permissions.fillForms;
    switch (cipher) {
    case Cipher::Rc4_40:
        // Revision 2 encryption has no separate permission for filling in forms, so
        // permissions.fillForms affects just the file name here. Note that modify comes before
        // annotate in this call, but after annotate and fill in the ones below.
        writer.setR2EncryptionParametersInsecure(user, owner, true, modify, true, annotate);
        break;
    case Cipher::Rc4_128:
        writer.setR3EncryptionParametersInsecure(user, owner, true, true, true, annotate, fill,
                                                 modify, qpdf_r3p_full);
        break;
    case Cipher::Rc4_128V4:
    case Cipher::Aes128:
        // Both version 4 ciphers share this call; the last argument chooses AES when true and RC4
        // when false. The true before it encrypts the metadata too.
        writer.setR4EncryptionParametersInsecure(user, owner, true, true, true, annotate, fill,
                                                 modify, qpdf_r3p_full, true,
                                                 cipher == Cipher::Aes128);
        break;
    case Cipher::Aes256R5:
        writer.setR5EncryptionParameters(user, owner, true, true, true, annotate, fill, modify,
                                         qpdf_r3p_full, true);
        break;
    case Cipher::Aes256:
        writer.setR6EncryptionParameters(user, owner, true, true, true, annotate, fill, modify,
                                         qpdf_r3p_full, true);
        break;
    }
    writer.write();
    return target;
}

// Returns the encryption dictionary's /P as the signed number it is stored as. Its high reserved
// bits are normally set, so expect a negative value and test single bits rather than comparing
// sizes.
int permissionsEntry(const std::string& path, const std::string& password)
{
    QPDF qpdf;
    qpdf.setSuppressWarnings(true);
    qpdf.processFile(path.c_str(), password.empty() ? nullptr : password.c_str());
    int r = 0;
    int p = 0;
    if (!qpdf.isEncrypted(r, p)) {
        throw std::runtime_error(path + " is not encrypted");
    }
    return p;
}

// Signs with pdfsig and the NSS database, and unlike signByHand also takes an encrypted source.
// The field name becomes part of the file name, so signing a result again under another name
// gives, say, "plain-signed-A-signed-B.pdf".
std::string signedCopy(const Signer& signer, const std::string& folder, const std::string& source,
                       const std::string& fieldName)
{
    const std::string target = derived(folder, source, "signed-" + fieldName);
    QStringList arguments = {"-nssdir",      q(signer.nssDir), "-nick",
                             q(signer.nick), "-add-signature", "-new-signature-field-name",
                             q(fieldName)};
    // pdfsig must open an encrypted file before it can sign it, and the owner password works
    // whatever the user password is.
    if (isEncrypted(source)) {
        arguments << "-opw" << OwnerPassword;
    }
    arguments << q(source) << q(target);
    run("pdfsig", arguments);
    return target;
}

// The number p goes unchecked into the /DocMDP transform: 1 permits no changes, 2 permits filling
// in forms and signing, and 3 permits annotations as well.
std::string certified(const Signer& signer, const std::string& folder, const std::string& source,
                      int p)
{
    const std::string target = derived(folder, source, "certified-p" + std::to_string(p));
    HandSignature wanted;
    wanted.fieldName = "Author";
    wanted.reference = "[<< /Type /SigRef /TransformMethod /DocMDP /TransformParams "
                       "<< /Type /TransformParams /P " +
                       std::to_string(p) + " /V /1.2 >> >>]";
    wanted.certifies = true;
    signByHand(signer, source, target, wanted);
    return target;
}

// The action is a PDF name without its slash. For "Include" with the field "Main.0", the
// parameters read "/Action /Include /Fields [ (Main.0) ]" and the file name ends in
// "-locked-Include-Main.0.pdf".
std::string locked(const Signer& signer, const std::string& folder, const std::string& source,
                   const FieldLock& lock)
{
    std::string fields;
    std::string suffix = "locked-" + lock.action;
    for (const std::string& name : lock.fields) {
        fields += " " + pdfString(name);
        suffix += "-" + name;
    }
    const std::string target = derived(folder, source, suffix);
    // The same text goes into the signature's /FieldMDP transform and the field's /Lock, so the
    // two cannot disagree. "All" covers the whole form and therefore has no /Fields list.
    const std::string params =
        "/Action /" + lock.action + (lock.action == "All" ? "" : " /Fields [" + fields + " ]");
    HandSignature wanted;
    wanted.fieldName = "Approval";
    wanted.reference = "[<< /Type /SigRef /TransformMethod /FieldMDP /TransformParams "
                       "<< /Type /TransformParams " +
                       params + " /V /1.2 >> >>]";
    wanted.lock = "<< /Type /SigFieldLock " + params + " >>";
    signByHand(signer, source, target, wanted);
    return target;
}

std::string withLostUpdate(const std::string& folder, const std::string& source)
{
    const std::string target = derived(folder, source, "lostupdate");
    // The source's bytes stay as they are, with the new lines behind them. A reader takes the last
    // startxref, and 99999999 lies far past the end of a small fixture, so it finds no
    // cross-reference section there and has to recover by other means.
    writeBytes(target, readBytes(source) + "\n% an update whose cross-reference section is lost\n"
                                           "startxref\n99999999\n%%EOF\n");
    return target;
}

// Adds metadata that claims PDF/A and changes nothing else to make the document conform. The
// prefix, uri and conformance go into the XML without escaping, so they must not contain markup
// characters or quotes.
std::string claimingPdfA(const std::string& folder, const std::string& source, int part,
                         const std::string& conformance, XmpForm form, const std::string& prefix,
                         const std::string& uri)
{
    const std::string target =
        derived(folder, source,
                "pdfa" + std::to_string(part) + conformance +
                    (form == XmpForm::Attributes ? "-attributes" : "-elements") +
                    (prefix == "pdfaid" ? "" : "-" + prefix) + (uri == kPdfaNamespace ? "" : "-other"));
    const std::string id = std::to_string(part);
    const std::string binding = "xmlns:" + prefix + "=\"" + uri + "\"";
    // Both forms state the same two properties, once as attributes of rdf:Description and once as
    // child elements. An XML parser that handles RDF must read the same part and conformance from
    // either.
    const std::string description =
        form == XmpForm::Attributes
            ? "<rdf:Description rdf:about=\"\" " + binding + " " + prefix + ":part=\"" + id +
                  "\" " + prefix + ":conformance=\"" + conformance + "\"/>\n"
            : "<rdf:Description rdf:about=\"\" " + binding + ">\n<" + prefix + ":part>" + id +
                  "</" + prefix + ":part>\n<" + prefix + ":conformance>" + conformance + "</" +
                  prefix + ":conformance>\n</rdf:Description>\n";
    // The claim sits in a second rdf:Description after one that holds just the format, so a reader
    // that stops at the first one misses it.
    const std::string xmp =
        "<?xpacket begin=\"\xef\xbb\xbf\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
        "<dc:format>application/pdf</dc:format>\n</rdf:Description>\n" +
        description + "</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
    rewrite(source, target, [&](QPDF& qpdf) {
        auto metadata = qpdf.newStream(xmp);
        metadata.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
        metadata.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
        // Takes the place of any metadata the source had, so the claim made here is the one a
        // reader finds.
        qpdf.getRoot().replaceKey("/Metadata", metadata);
    });
    return target;
}

std::string withXfa(const std::string& folder, const std::string& source, XfaForm form)
{
    const std::string target =
        derived(folder, source, form == XfaForm::Array ? "xfa-array" : "xfa-stream");
    // The opening and closing tags are kept as separate pieces because the array form stores them
    // as packets of their own; neither is well-formed XML alone.
    const std::string preamble = "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">";
    const std::string templ = "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\">"
                              "<subform name=\"form1\"/></template>";
    const std::string postamble = "</xdp:xdp>";
    rewrite(source, target, [&](QPDF& qpdf) {
        auto root = qpdf.getRoot();
        if (!root.getKey("/AcroForm").isDictionary()) {
            root.replaceKey("/AcroForm",
                            qpdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Fields [] >>")));
        }
        QPDFObjectHandle xfa;
        // The stream form holds the three pieces joined into one XML document. The array form
        // alternates a packet's name with its stream, six items in all, and joining its streams in
        // order gives the same document.
        if (form == XfaForm::Stream) {
            xfa = qpdf.newStream(preamble + templ + postamble);
        } else {
            xfa = QPDFObjectHandle::newArray();
            for (const auto& [name, packet] :
                 {std::pair<std::string, std::string>{"preamble", preamble},
                  {"template", templ},
                  {"postamble", postamble}}) {
                xfa.appendItem(QPDFObjectHandle::newString(name));
                xfa.appendItem(qpdf.newStream(packet));
            }
        }
        root.getKey("/AcroForm").replaceKey("/XFA", xfa);
    });
    return target;
}

// The page index counts from 0, and one outside the document makes at() throw. A negative index
// does so too, since the cast turns it into a huge number.
std::string withFieldNamed(const std::string& folder, const std::string& source,
                           const std::string& name, int pageIndex)
{
    const std::string target =
        derived(folder, source, "field-" + name + "-on-" + std::to_string(pageIndex));
    rewrite(source, target, [&](QPDF& qpdf) {
        auto root = qpdf.getRoot();
        if (!root.getKey("/AcroForm").isDictionary()) {
            root.replaceKey("/AcroForm",
                            qpdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Fields [] >>")));
        }
        auto page = qpdf.getAllPages().at(static_cast<std::size_t>(pageIndex));
        auto field = qpdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /FT /Tx /Type /Annot /Subtype /Widget /Rect [300 700 400 720] /F 4 "
            "/DA (/Helv 10 Tf 0 g) >>"));
        // The whole name becomes one /T entry: "Page.0" is a single terminal field with a dot in
        // its own name, not a kid "0" under a group "Page". newString takes the bytes as they are,
        // so the name should be plain ASCII.
        field.replaceKey("/T", QPDFObjectHandle::newString(name));
        field.replaceKey("/P", page);
        // The field must be listed both here and in the page's /Annots: the first makes it part of
        // the form, the second puts its widget on the page.
        root.getKey("/AcroForm").getKey("/Fields").appendItem(field);
        if (!page.getKey("/Annots").isArray()) {
            page.replaceKey("/Annots", QPDFObjectHandle::newArray());
        }
        page.getKey("/Annots").appendItem(field);
    });
    return target;
}

// Returns what pdfsig says about each signature, in the order it reports them. Unlike run(), this
// does not look at the exit code, so a file without signatures gives an empty list instead of an
// exception.
std::vector<std::string> signatureVerdicts(const Signer& signer, const std::string& path)
{
    QStringList arguments = {"-nssdir", q(signer.nssDir)};
    if (isEncrypted(path)) {
        arguments << "-opw" << OwnerPassword;
    }
    arguments << q(path);
    QProcess process;
    // NSS writes a complaint about its shutdown to standard error; only the report counts.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start("pdfsig", arguments);
    if (!process.waitForStarted(30000)) {
        throw std::runtime_error("cannot start pdfsig");
    }
    process.waitForFinished(120000);
    std::vector<std::string> verdicts;
    const std::string marker = "Signature Validation: ";
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const std::string text = line.toStdString();
        // Keeps the text after the marker: a line ending in "Signature Validation: Signature is
        // Valid." yields "Signature is Valid." Lines without the marker are skipped.
        if (auto at = text.find(marker); at != std::string::npos) {
            verdicts.push_back(text.substr(at + marker.size()));
        }
    }
    return verdicts;
}

} // namespace fixtures::rules
