// SPDX-License-Identifier: Apache-2.0
// What a document allows, read from fixtures that show each rule: encryption permissions,
// certification, approval signatures (made by pdfsig, which must call each of them valid),
// field locks, a signed file that only a repair can read, PDF/A claims and XFA forms; and the
// texts that refuse or warn.

#include "engine/document/DocumentRules.h"

#include "PdfFixtures.h"
#include "RuleFixtures.h"

#include <qpdf/QPDF.hh>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <stdexcept>

// Drives the engine's rule reader over PDF files built in one temporary directory and compares
// both the rules it returns and the sentences derived from them. Data functions build most files
// and list the expected results; the matching test opens the file from memory, reads the rules and
// compares. Where signatures matter, an outside verdict on the file is checked too, so a wrong
// fixture cannot pass for a right rule. The set-up must run first, because every later file is
// derived from the paths and the signer it makes.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(fixtures::rules::Cipher)
Q_DECLARE_METATYPE(fixtures::rules::Permissions)
Q_DECLARE_METATYPE(fixtures::rules::FieldLock)
Q_DECLARE_METATYPE(fixtures::rules::XmpForm)
Q_DECLARE_METATYPE(engine::OperationContent)

namespace {

using namespace fixtures::rules;

// The document opened as the engine opens it: from memory, warnings collected.
struct Opened {
    // qpdf reads from this buffer without copying it, so the buffer must outlive the document.
    // Members are destroyed in reverse order, so declaring it first keeps it alive until qpdf is
    // released.
    std::string bytes;
    std::shared_ptr<QPDF> qpdf = QPDF::create();
};

// Returns the pair on the heap so that the buffer qpdf points into never moves; moving a short
// std::string would change the address of its characters. A file that cannot be opened leaves the
// buffer empty, and qpdf is then given those zero bytes.
std::unique_ptr<Opened> openAsEngine(const std::string& path)
{
    auto opened = std::make_unique<Opened>();
    QFile file(QString::fromStdString(path));
    if (file.open(QIODevice::ReadOnly)) {
        opened->bytes = file.readAll().toStdString();
    }
    // Stops qpdf from printing warnings but not from collecting them, so numWarnings() and
    // anyWarnings() still count. It comes before the parse because parsing can already warn.
    opened->qpdf->setSuppressWarnings(true);
    // The path serves only as a description in qpdf's messages here; the content comes from the
    // buffer.
    opened->qpdf->processMemoryFile(path.c_str(), opened->bytes.data(), opened->bytes.size());
    return opened;
}

// Reads the rules and checks that reading added no warning: the engine takes any warning for
// damage that rules out an incremental save.
engine::DocumentRules readRules(QPDF& qpdf)
{
    // A document that needed a repair arrives with warnings already collected, so the count is
    // compared with its earlier value and not with zero.
    const std::size_t before = qpdf.numWarnings();
    auto rules = engine::readDocumentRules(qpdf);
    // Throws because QVERIFY expands to a plain return, which a function with a return value
    // cannot contain.
    if (qpdf.numWarnings() != before) {
        throw std::runtime_error("reading the rules added warnings to the document");
    }
    return rules;
}

// The opened document is a temporary that is gone once the return value is made. A test that needs
// the document as well as its rules, as fieldLocks() does, must hold on to the result of
// openAsEngine() itself.
engine::DocumentRules rulesOf(const std::string& path)
{
    return readRules(*openAsEngine(path)->qpdf);
}

// Keeps order and duplicates, so the comparisons built on it check the order of the names as well
// as which ones are present.
QStringList toList(const std::vector<std::string>& names)
{
    QStringList list;
    for (const auto& name : names) {
        list << QString::fromStdString(name);
    }
    return list;
}

QStringList permissionNames(const std::vector<engine::Permission>& missing)
{
    QStringList names;
    for (auto permission : missing) {
        // Any value other than Modify comes out as "annotate", so a further permission in the
        // engine's enum would need a case of its own here.
        names << (permission == engine::Permission::Modify ? "modify" : "annotate");
    }
    return names;
}

// Flags other than these three keep the defaults of Permissions, so a row differs from full access
// only in what it switches off.
Permissions permissions(bool modify, bool annotate, bool fillForms)
{
    Permissions p;
    p.modify = modify;
    p.annotate = annotate;
    p.fillForms = fillForms;
    return p;
}

} // namespace

// Qt Test runs initTestCase() once, then each test's _data function followed by the test once per
// row. A _data function creates the files of all its rows before the first row is tested, so rows
// that are to differ need files at different paths.
class tst_DocumentRules : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void permissionsForNewFields_data();
    void permissionsForNewFields();
    void signatures_data();
    void signatures();
    void fieldLocks_data();
    void fieldLocks();
    void refusalsBeforeChange_data();
    void refusalsBeforeChange();
    void pdfaClaim_data();
    void pdfaClaim();
    void versionAndStreams_data();
    void versionAndStreams();
    void warnings_data();
    void warnings();

private:
    std::string dir() const { return m_dir.path().toStdString(); }

    // Holds every file the tests make and is removed with the test object, so paths stored in rows
    // stay usable through the whole run.
    QTemporaryDir m_dir;
    Signer m_signer;
    // Path of the base document without a form. Tests derive copies from it and also read it
    // directly as the counterexample: not encrypted, not signed, no PDF/A claim.
    std::string m_plain;
    // Path of the same kind of document with existing fields, for the cases where field names or a
    // form already there matter.
    std::string m_form;
};

// A failure here makes Qt Test skip all the tests, which suits members that everything else
// depends on.
void tst_DocumentRules::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_signer = makeSigner(dir());
    m_plain = plain(dir());
    m_form = plain(dir(), true);
}

void tst_DocumentRules::permissionsForNewFields_data()
{
    QTest::addColumn<Cipher>("cipher");
    QTest::addColumn<Permissions>("granted");
    // The signed /P value. With everything granted it is -4, and each refused permission subtracts
    // its bit: 8 for modifying (bit 4), 32 for annotating (bit 6), 256 for filling forms (bit 9).
    // Refusing the first two gives -4 - 8 - 32 = -44.
    QTest::addColumn<int>("p");
    QTest::addColumn<QStringList>("missing");

    // Filling existing fields (bit 9) plays no part in creating new ones.
    QTest::newRow("R 3, modify annotations only (-12)")
        << Cipher::Rc4_128 << permissions(false, true, true) << -12 << QStringList{"modify"};
    QTest::newRow("R 3, no form filling (-260)")
        << Cipher::Rc4_128 << permissions(true, true, false) << -260 << QStringList{};
    QTest::newRow("R 6, no annotations")
        << Cipher::Aes256 << permissions(true, false, true) << -36 << QStringList{"annotate"};
    QTest::newRow("R 4, neither") << Cipher::Aes128 << permissions(false, false, true) << -44
                                  << QStringList{"modify", "annotate"};
    QTest::newRow("R 2, no modify")
        << Cipher::Rc4_40 << permissions(false, true, true) << -12 << QStringList{"modify"};
    QTest::newRow("R 6, everything")
        << Cipher::Aes256 << permissions(true, true, true) << -4 << QStringList{};
}

// Checks the fixture's own /P entry before the engine's reading of it, so a failure shows which
// side is off.
void tst_DocumentRules::permissionsForNewFields()
{
    QFETCH(Cipher, cipher);
    QFETCH(Permissions, granted);
    QFETCH(int, p);
    QFETCH(QStringList, missing);
    const std::string path = encrypted(dir(), m_plain, cipher, granted);
    QCOMPARE(permissionsEntry(path), p);
    const auto rules = rulesOf(path);
    QVERIFY(rules.encrypted);
    QCOMPARE(rules.permissions, p);
    QCOMPARE(permissionNames(rules.missingForNewFields), missing);

    // The unencrypted document must report nothing missing, whatever its other properties, since
    // it has no permissions to lack.
    QVERIFY(!rulesOf(m_plain).encrypted);
    QVERIFY(rulesOf(m_plain).missingForNewFields.empty());
}

void tst_DocumentRules::signatures_data()
{
    QTest::addColumn<std::string>("path");
    QTest::addColumn<int>("certification"); // 0: not certified
    QTest::addColumn<QStringList>("signatureFields");

    QTest::newRow("unsigned") << m_plain << 0 << QStringList{};
    // Also serves as the input of the second signing below, so that row holds two signatures,
    // listed in the order they were made.
    const std::string approved = signedCopy(m_signer, dir(), m_plain);
    QTest::newRow("approval") << approved << 0 << QStringList{"Approval"};
    QTest::newRow("two approvals") << signedCopy(m_signer, dir(), approved, "Second") << 0
                                   << QStringList{"Approval", "Second"};
    // Strings in an encrypted file, field names among them, are stored encrypted. The encrypted
    // rows therefore expect the decrypted name, once for AES and once for RC4.
    QTest::newRow("approval of an encrypted document")
        << signedCopy(m_signer, dir(), encrypted(dir(), m_plain, Cipher::Aes256)) << 0
        << QStringList{"Approval"};
    QTest::newRow("approval of an RC4 document")
        << signedCopy(m_signer, dir(), encrypted(dir(), m_plain, Cipher::Rc4_128)) << 0
        << QStringList{"Approval"};
    // The level P doubles as the expected certification value, and 0 stays free to mean none.
    for (int p : {1, 2, 3}) {
        QTest::addRow("certified, P %d", p)
            << certified(m_signer, dir(), m_plain, p) << p << QStringList{"Author"};
    }
    // A signature that locks fields is still an approval, so the expected certification is 0.
    QTest::newRow("field lock") << locked(m_signer, dir(), m_form, {"Include", {"Page"}}) << 0
                                << QStringList{"Approval"};
}

// Any signature, approval or certification, must make the document append-only; an unsigned one
// must not be.
void tst_DocumentRules::signatures()
{
    QFETCH(std::string, path);
    QFETCH(int, certification);
    QFETCH(QStringList, signatureFields);
    const auto rules = rulesOf(path);
    QCOMPARE(rules.certification.value_or(0), certification);
    QCOMPARE(toList(rules.signatureFields), signatureFields);
    QCOMPARE(rules.isSigned(), !signatureFields.isEmpty());
    QCOMPARE(rules.appendOnly, !signatureFields.isEmpty());
    // The fixture is what it claims: a reader that checks signatures calls each one valid.
    const auto verdicts = signatureVerdicts(m_signer, path);
    // Comparing the counts first keeps the loop below from passing merely because no verdicts came
    // back. For the unsigned row both counts are 0.
    QCOMPARE(qsizetype(verdicts.size()), signatureFields.size());
    for (const auto& verdict : verdicts) {
        QCOMPARE(verdict, std::string("Signature is Valid."));
    }
}

void tst_DocumentRules::fieldLocks_data()
{
    QTest::addColumn<FieldLock>("lock");
    QTest::addColumn<QStringList>("lockedNames");
    // The name need not exist in the form: a lock applies by name, so "Page.3" is tested although
    // only "Page.0" is there.
    QTest::addColumn<QString>("probe"); // a field a run would add
    QTest::addColumn<bool>("probeLocked");

    // The form holds "Existing" and "Page" with its kid "0"; the signature's own field
    // "Approval" is always locked.
    QTest::newRow("all") << FieldLock{"All", {}}
                         << QStringList{"Existing", "Page", "Page.0", "Approval"} << "Main.0"
                         << true;
    QTest::newRow("include a parent")
        << FieldLock{"Include", {"Page"}} << QStringList{"Page", "Page.0", "Approval"} << "Page.3"
        << true;
    // Locking a kid also lists its parent "Page" as locked, yet leaves its siblings free: "Page.3"
    // is not covered. The row above names the parent itself, and there "Page.3" is covered.
    QTest::newRow("include a kid")
        << FieldLock{"Include", {"Page.0"}} << QStringList{"Page", "Page.0", "Approval"} << "Page.3"
        << false;
    // Exclude turns the list round: "Page" and everything beneath it stay free, and all other
    // fields are locked.
    QTest::newRow("exclude a parent") << FieldLock{"Exclude", {"Page"}}
                                      << QStringList{"Existing", "Approval"} << "Page.3" << false;
    QTest::newRow("exclude another")
        << FieldLock{"Exclude", {"Existing"}} << QStringList{"Page", "Page.0", "Approval"}
        << "Page.3" << true;
}

// Looks at a lock from two sides: the existing fields it covers, and whether a name about to be
// added falls under it. The refusal text differs between a field locked by a signature and the
// field that holds the signature.
void tst_DocumentRules::fieldLocks()
{
    QFETCH(FieldLock, lock);
    QFETCH(QStringList, lockedNames);
    QFETCH(QString, probe);
    QFETCH(bool, probeLocked);
    const std::string path = locked(m_signer, dir(), m_form, lock);
    QCOMPARE(signatureVerdicts(m_signer, path), std::vector<std::string>{"Signature is Valid."});
    // Kept in a variable because lockedFieldNames() walks the document again after the rules are
    // read.
    auto opened = openAsEngine(path);
    const auto rules = readRules(*opened->qpdf);
    QCOMPARE(toList(engine::lockedFieldNames(*opened->qpdf, rules)), lockedNames);
    // Null means that no lock covers the name, and then there is no refusal text to compare.
    const engine::FieldLock* covering = rules.lockOn(probe.toStdString());
    QCOMPARE(covering != nullptr, probeLocked);
    if (covering) {
        QCOMPARE(engine::lockedFieldRefusal("report.pdf", probe.toStdString(), *covering),
                 "report.pdf has the field \"" + probe.toStdString() +
                     "\" locked by the signature in \"Approval\": changing it would invalidate "
                     "the signature, so the document was left unchanged. Choose pages or an "
                     "operation whose fields have other names.");
    }
    // Must be found in every row, including Include locks that do not name "Approval". The own
    // flag selects the text about removing the signature instead of the one about invalidating it.
    const engine::FieldLock* own = rules.lockOn("Approval");
    QVERIFY(own && own->own);
    QCOMPARE(engine::lockedFieldRefusal("report.pdf", "Approval", *own),
             std::string("report.pdf holds a signature in the field \"Approval\": replacing that "
                         "field would remove the signature, so the document was left unchanged. "
                         "Choose pages or an operation whose fields have other names."));
}

void tst_DocumentRules::refusalsBeforeChange_data()
{
    QTest::addColumn<std::string>("path");
    QTest::addColumn<QString>("refusal"); // "" when the run may go on

    // Stops before the end of the sentence because the two rows finish it differently: one missing
    // permission ends in "allows it", two are joined by "and" and end in "allows them".
    const std::string modify = "report.pdf does not allow adding form fields: its permissions "
                               "lack \"modify the document\"";
    QTest::newRow("no modify") << encrypted(dir(), m_plain, Cipher::Aes256,
                                            permissions(false, true, true))
                               << QString::fromStdString(
                                      modify + ", so it was left unchanged. Ask its owner for a "
                                               "copy that allows it.");
    QTest::newRow("neither") << encrypted(dir(), m_plain, Cipher::Rc4_128,
                                          permissions(false, false, true))
                             << QString::fromStdString(
                                    modify + " and \"add or change annotations and form fields\", "
                                             "so it was left unchanged. Ask its owner for a copy "
                                             "that allows them.");
    QTest::newRow("no form filling")
        << encrypted(dir(), m_plain, Cipher::Rc4_128, permissions(true, true, false)) << "";
    const QString certifiedText = "report.pdf is certified by its author: adding fields would "
                                  "invalidate the certification, so it was left unchanged.";
    // P 2 and P 3 permit filling in forms, but not adding fields, so all three levels get the same
    // refusal.
    for (int p : {1, 2, 3}) {
        QTest::addRow("certified, P %d", p)
            << certified(m_signer, dir(), m_plain, p) << certifiedText;
    }
    const std::string approved = signedCopy(m_signer, dir(), m_plain);
    QTest::newRow("signed") << approved << "";
    // Only the combination refuses. A signed file that reads normally can be appended to, and a
    // damaged one without signatures, as in the last row, can be rewritten whole because there is
    // nothing to invalidate.
    QTest::newRow("signed, readable only repaired")
        << withLostUpdate(dir(), approved)
        << "report.pdf is signed but damaged: it could only be saved by rewriting it whole, "
           "which would invalidate its signatures, so it was left unchanged.";
    QTest::newRow("unsigned, readable only repaired") << withLostUpdate(dir(), m_plain) << "";
}

void tst_DocumentRules::refusalsBeforeChange()
{
    QFETCH(std::string, path);
    QFETCH(QString, refusal);
    auto opened = openAsEngine(path);
    // Only a repair reads a file whose last update is lost; its signatures still hold.
    const bool repaired = opened->qpdf->anyWarnings();
    // Ties the state to the fixture by its file name: rows made with a lost update must need the
    // repair, and no other row may. Otherwise a refusal could be tested under the wrong condition.
    QCOMPARE(repaired, path.find("lostupdate") != std::string::npos);
    for (const auto& verdict : signatureVerdicts(m_signer, path)) {
        QCOMPARE(verdict, std::string("Signature is Valid."));
    }
    const auto rules = readRules(*opened->qpdf);
    // No refusal becomes an empty text, which is how the rows write "may go on".
    QCOMPARE(QString::fromStdString(
                 engine::refusalBeforeChange("report.pdf", rules, repaired).value_or("")),
             refusal);
}

void tst_DocumentRules::pdfaClaim_data()
{
    QTest::addColumn<int>("part");
    QTest::addColumn<QString>("conformance");
    QTest::addColumn<XmpForm>("form");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("uri");
    QTest::addColumn<bool>("claimed");

    const QString pdfaid = "pdfaid";
    const QString uri = fixtures::rules::kPdfaNamespace;
    QTest::newRow("1B as attributes") << 1 << "B" << XmpForm::Attributes << pdfaid << uri << true;
    QTest::newRow("2B as elements") << 2 << "B" << XmpForm::Elements << pdfaid << uri << true;
    QTest::newRow("3A as attributes") << 3 << "A" << XmpForm::Attributes << pdfaid << uri << true;
    QTest::newRow("2U as elements") << 2 << "U" << XmpForm::Elements << pdfaid << uri << true;
    // The namespace makes the claim, not the prefix.
    QTest::newRow("1A under another prefix")
        << 1 << "A" << XmpForm::Attributes << "id" << uri << true;
    QTest::newRow("2B under another prefix, as elements")
        << 2 << "B" << XmpForm::Elements << "pdfa_id" << uri << true;
    // Counterpart of the rows above: the usual prefix with a foreign namespace must not count as a
    // claim.
    QTest::newRow("pdfaid bound to another namespace")
        << 2 << "B" << XmpForm::Attributes << pdfaid << "http://example.com/ns/id/" << false;
}

void tst_DocumentRules::pdfaClaim()
{
    QFETCH(int, part);
    QFETCH(QString, conformance);
    QFETCH(XmpForm, form);
    QFETCH(QString, prefix);
    QFETCH(QString, uri);
    QFETCH(bool, claimed);
    const auto rules = rulesOf(claimingPdfA(dir(), m_plain, part, conformance.toStdString(), form,
                                            prefix.toStdString(), uri.toStdString()));
    QCOMPARE(rules.pdfa.has_value(), claimed);
    // Leaves before the optional is dereferenced; without a claim there is no part, conformance or
    // label to compare.
    if (!claimed) {
        return;
    }
    QCOMPARE(rules.pdfa->part, part);
    QCOMPARE(QString::fromStdString(rules.pdfa->conformance), conformance);
    QCOMPARE(QString::fromStdString(rules.pdfa->label()),
             QString("PDF/A-%1%2").arg(part).arg(conformance));
    // PDF/A-1 is PDF 1.4: no cross-reference or object streams.
    QCOMPARE(rules.forbidsStreams(), part == 1);
    QVERIFY(!rulesOf(m_plain).pdfa.has_value());
}

void tst_DocumentRules::versionAndStreams_data()
{
    QTest::addColumn<QString>("header"); // the header's version
    QTest::addColumn<int>("catalog");    // the catalog's /Version as major * 10 + minor; 0 none
    QTest::addColumn<QString>("pdfx");   // /Info /GTS_PDFXVersion, empty for none
    QTest::addColumn<int>("version");    // DocumentRules::version
    QTest::addColumn<bool>("forbidsStreams");

    const QString none;
    // Has the same version as the PDF/X-3 row below but may take streams: a low version alone does
    // not forbid them, only the PDF/X claim does.
    QTest::newRow("1.4") << "1.4" << 0 << none << 14 << false;
    QTest::newRow("1.3, the catalog 1.6") << "1.3" << 16 << none << 16 << false;
    QTest::newRow("1.7, the catalog 1.4: the later") << "1.7" << 14 << none << 17 << false;
    QTest::newRow("2.0") << "2.0" << 0 << none << 20 << false;
    // A catalog /Version of more than one digit after the point is none.
    QTest::newRow("a catalog version that is none") << "1.5" << 110 << none << 15 << false;
    QTest::newRow("PDF/X-1a:2001") << "1.3" << 0 << "PDF/X-1a:2001" << 13 << true;
    QTest::newRow("PDF/X-3:2002") << "1.4" << 0 << "PDF/X-3:2002" << 14 << true;
    QTest::newRow("PDF/X-4") << "1.6" << 0 << "PDF/X-4" << 16 << false;
}

void tst_DocumentRules::versionAndStreams()
{
    // Whether the update may take a cross-reference stream: the version the document declares
    // (header or catalog, the later) and a PDF/X of PDF 1.4 or earlier, which forbids it.
    QFETCH(QString, header);
    QFETCH(int, catalog);
    QFETCH(QString, pdfx);
    QFETCH(int, version);
    QFETCH(bool, forbidsStreams);
    // The number is split into its digits, so 16 becomes "/Version /1.6" and 0 adds no entry at
    // all.
    const std::string declared = catalog == 0 ? ""
                                              : "/Version /" + std::to_string(catalog / 10) + "." +
                                                    std::to_string(catalog % 10);
    // Objects are numbered in list order, which the references rely on: 1 is the catalog, 2 the
    // page tree, 3 the page, 4 the information dictionary. The last is always written but is not
    // referenced until /Info is added below.
    std::string bytes = fixtures::rawPdf({"<< /Type /Catalog /Pages 2 0 R " + declared + " >>",
                                          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
                                          "<< /GTS_PDFXVersion (" + pdfx.toStdString() + ") >>"});
    // Overwrites the three characters after "%PDF-". The length stays the same, so the offsets of
    // the objects still hold; a version of another length would shift them.
    bytes.replace(5, 3, header.toStdString());
    if (!pdfx.isEmpty()) {
        // Takes the last occurrence, the one in the trailer, and replaces its 11 characters with a
        // longer text. The objects lie before it and keep their offsets.
        bytes.replace(bytes.rfind("/Root 1 0 R"), 11, "/Root 1 0 R /Info 4 0 R");
    }
    // Every row writes this same path. That works because the file is made in the test and not in
    // the data function, so each row reads its own file before the next replaces it.
    const std::string path = dir() + "/version.pdf";
    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    // Closing flushes the buffered bytes, which must be on disk before the path is opened again
    // for reading.
    file.close();
    const auto rules = rulesOf(path);
    QCOMPARE(rules.version, version);
    QCOMPARE(rules.forbidsStreams(), forbidsStreams);
}

void tst_DocumentRules::warnings_data()
{
    QTest::addColumn<std::string>("path");
    // As the rows show, the first flag stands for JavaScript actions and the second for fonts that
    // are not embedded. {false, true} must mention fonts only, {true, false} scripts only.
    QTest::addColumn<engine::OperationContent>("content");
    QTest::addColumn<QStringList>("expected");

    const std::string pdfa = claimingPdfA(dir(), m_plain, 2, "B");
    const QString claim = "report.pdf claims PDF/A-2B conformance, which forbids ";
    const QString xfaText = "report.pdf holds an XFA form: viewers that show the XFA form do not "
                            "show the new fields. The XFA form is kept as it is.";
    QTest::newRow("PDF/A, script and font")
        << pdfa << engine::OperationContent{true, true}
        << QStringList{claim + "JavaScript actions and fonts that are not embedded: with the new "
                               "fields that claim would be false."};
    QTest::newRow("PDF/A, font only")
        << pdfa << engine::OperationContent{false, true}
        << QStringList{
               claim +
               "fonts that are not embedded: with the new fields that claim would be false."};
    QTest::newRow("PDF/A, embedded font, no script")
        << pdfa << engine::OperationContent{false, false} << QStringList{};
    QTest::newRow("XFA array") << withXfa(dir(), m_plain, XfaForm::Array)
                               << engine::OperationContent{false, false} << QStringList{xfaText};
    QTest::newRow("XFA stream beside an existing form")
        << withXfa(dir(), m_form, XfaForm::Stream) << engine::OperationContent{true, true}
        << QStringList{xfaText};
    // Both warnings apply here, and their order is part of the expectation: the PDF/A claim first,
    // then the XFA form.
    QTest::newRow("PDF/A with XFA")
        << withXfa(dir(), pdfa, XfaForm::Array) << engine::OperationContent{true, false}
        << QStringList{claim + "JavaScript actions: with the new fields that claim would be false.",
                       xfaText};
    // Scripts and fonts that are not embedded matter only against a PDF/A claim; without one the
    // same content gives no warning.
    QTest::newRow("neither") << m_plain << engine::OperationContent{true, true} << QStringList{};
}

void tst_DocumentRules::warnings()
{
    QFETCH(std::string, path);
    QFETCH(engine::OperationContent, content);
    QFETCH(QStringList, expected);
    const auto rules = rulesOf(path);
    QCOMPARE(toList(engine::ruleWarnings("report.pdf", rules, content)), expected);
    // An empty result means qpdf found nothing to report, so the warnings compared above do not
    // stem from a malformed fixture.
    QCOMPARE(fixtures::qpdfCheck(path), std::string());
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_DocumentRules)
#include "tst_documentrules.moc"
