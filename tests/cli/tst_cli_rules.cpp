// SPDX-License-Identifier: Apache-2.0
// What a document allows, end to end through tessarn-batch. Each row is a document the test makes
// (encrypted with chosen permissions and ciphers, signed, certified, with fields locked by a
// signature, damaged after it was signed, claiming PDF/A, holding an XFA form) and what must come
// of a run on it: refused with the reason and no output, or written, with a warning on stderr
// where a promise of the document is at stake.
//
// A written output must be an update of its input (the input's bytes a prefix of it), pass
// qpdf --check, keep the input's encryption, XMP metadata and XFA form as they were, hold the
// same fields as a run on an unrestricted document (read by qpdf), give the same values to pdf.js
// and pypdf, and keep every earlier signature valid for pdfsig.

#include "BatchProcess.h"
#include "PdfFixtures.h"
#include "Readers.h"
#include "RuleFixtures.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>

namespace {

using cli_test::contents;
using cli_test::readerValues;
using cli_test::Result;
using cli_test::runBatch;
using fixtures::rules::Cipher;
using fixtures::rules::Permissions;

// What the fixture makers of a row are given.
struct Context {
    std::string dir;
    fixtures::rules::Signer signer;
    std::string plain;    // three pages, no form
    std::string withForm; // three pages and the fields "Existing" and "Page" with its kid "0"
};
using Maker = std::function<std::string(const Context&)>;

// The encryption of a file as qpdf reads it: revision, version, permissions and methods; "none"
// when it is not encrypted.
QString encryptionOf(const std::string& path)
{
    QPDF qpdf;
    qpdf.setSuppressWarnings(true);
    qpdf.processFile(path.c_str());
    int r = 0, p = 0, v = 0;
    QPDF::encryption_method_e streams{}, strings{}, files{};
    if (!qpdf.isEncrypted(r, p, v, streams, strings, files)) {
        return "none";
    }
    return QString("R %1 V %2 P %3 methods %4 %5 %6")
        .arg(r)
        .arg(v)
        .arg(p)
        .arg(int(streams))
        .arg(int(strings))
        .arg(int(files));
}

// The document's own promises as they are written: its XMP metadata and its XFA form (each
// stream's data as the file holds it, decrypted but not decoded), "" for what it lacks.
QString promisesOf(const std::string& path)
{
    QPDF qpdf;
    qpdf.setSuppressWarnings(true);
    qpdf.processFile(path.c_str());
    auto data = [](QPDFObjectHandle stream) {
        auto buffer = stream.getRawStreamData();
        return QString::fromLatin1(reinterpret_cast<const char*>(buffer->getBuffer()),
                                   static_cast<qsizetype>(buffer->getSize()));
    };
    QString out;
    auto root = qpdf.getRoot();
    if (root.getKey("/Metadata").isStream()) {
        out += "metadata: " + data(root.getKey("/Metadata")) + "\n";
    }
    auto form = root.getKey("/AcroForm");
    auto xfa = form.isDictionary() ? form.getKey("/XFA") : QPDFObjectHandle::newNull();
    if (xfa.isStream()) {
        out += "xfa: " + data(xfa) + "\n";
    } else if (xfa.isArray()) {
        for (auto& item : xfa.aitems()) {
            out +=
                "xfa: " + (item.isStream() ? data(item) : QString::fromStdString(item.unparse())) +
                "\n";
        }
    }
    return out;
}

// qpdf's listing of the fields whose names start with prefix.
QStringList fieldListing(const std::string& path, const QString& prefix)
{
    QStringList lines;
    for (const auto& field : fixtures::listFields(path)) {
        if (QString::fromStdString(field.name).startsWith(prefix)) {
            lines << QString::fromStdString(fixtures::describe(field));
        }
    }
    return lines;
}

// The values of the fields whose names start with prefix, as a reader gives them.
QJsonObject valuesWithPrefix(const QJsonObject& values, const QString& prefix)
{
    QJsonObject kept;
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.key().startsWith(prefix)) {
            kept.insert(it.key(), it.value());
        }
    }
    return kept;
}

// The field prefix of each operation, as the listing filters by it.
QString prefixOf(const QString& operation)
{
    static const std::map<QString, QString> prefixes = {
        {"page-numbers", "Page."}, {"main-link", "Main."}, {"print-link", "Print."}};
    return prefixes.at(operation);
}

} // namespace

Q_DECLARE_METATYPE(Maker)

class tst_CliRules : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void rules_data();
    void rules();

private:
    QTemporaryDir m_dir;
    Context m_context;
};

void tst_CliRules::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFile::exists(QStringLiteral(TESSARN_NODE_MODULES "/pdfjs-dist/legacy/build/pdf.js")),
             "pdf.js is missing: make deps installs it into build/tools");
    m_context.dir = m_dir.path().toStdString();
    m_context.signer = fixtures::rules::makeSigner(m_context.dir);
    m_context.plain = fixtures::rules::plain(m_context.dir);
    m_context.withForm = fixtures::rules::plain(m_context.dir, true);
}

void tst_CliRules::rules_data()
{
    QTest::addColumn<Maker>("fixture");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("written");
    // Each must appear on stderr (FILE for the input); none means stderr stays empty.
    QTest::addColumn<QStringList>("said");
    QTest::addColumn<int>("signatures"); // valid signatures the output keeps

    using namespace fixtures::rules;
    const QString numbers = "page-numbers";
    const QString refused = "so it was left unchanged";
    auto encryptedWith = [](Cipher cipher, Permissions permissions = {}) {
        return Maker(
            [=](const Context& c) { return encrypted(c.dir, c.plain, cipher, permissions); });
    };

    QTest::newRow("plain") << Maker([](const Context& c) { return c.plain; }) << numbers << true
                           << QStringList() << 0;

    // Creating fields needs modify and annotate; filling existing fields does not matter.
    QTest::newRow("permissions: modify and annotate, not fill in")
        << encryptedWith(Cipher::Aes256, {true, true, false}) << numbers << true << QStringList()
        << 0;
    QTest::newRow("permissions: annotate and fill in, not modify")
        << encryptedWith(Cipher::Aes256, {false, true, true}) << numbers << false
        << QStringList{"does not allow adding form fields: its permissions lack \"modify the "
                       "document\", so it was left unchanged"}
        << 0;
    QTest::newRow("permissions: modify and fill in, not annotate")
        << encryptedWith(Cipher::Rc4_128, {true, false, true}) << numbers << false
        << QStringList{"its permissions lack \"add or change annotations and form fields\", " +
                       refused}
        << 0;
    QTest::newRow("permissions: none of them")
        << encryptedWith(Cipher::Aes128, {false, false, false}) << "print-link" << false
        << QStringList{"lack \"modify the document\" and \"add or change annotations and form "
                       "fields\""}
        << 0;

    // Every cipher gets an encrypted update, with strings (the links' scripts and captions) and
    // streams (the appearances) encrypted by the document's key.
    for (Cipher cipher : {Cipher::Rc4_40, Cipher::Rc4_128, Cipher::Rc4_128V4, Cipher::Aes128,
                          Cipher::Aes256R5, Cipher::Aes256}) {
        const std::string name = "encrypted with " + cipherName(cipher);
        QTest::newRow((name + ", page numbers").c_str())
            << encryptedWith(cipher) << numbers << true << QStringList() << 0;
        QTest::newRow((name + ", main links").c_str())
            << encryptedWith(cipher) << "main-link" << true << QStringList() << 0;
    }

    QTest::newRow("signed") << Maker([](const Context& c) {
        return signedCopy(c.signer, c.dir, c.plain);
    }) << numbers << true << QStringList()
                            << 1;
    QTest::newRow("signed twice") << Maker([](const Context& c) {
        return signedCopy(c.signer, c.dir, signedCopy(c.signer, c.dir, c.plain), "Second");
    }) << "print-link" << true << QStringList()
                                  << 2;
    for (Cipher cipher : {Cipher::Rc4_128, Cipher::Aes256}) {
        QTest::newRow(("signed, encrypted with " + cipherName(cipher)).c_str())
            << Maker([cipher](const Context& c) {
                   return signedCopy(c.signer, c.dir, encrypted(c.dir, c.plain, cipher));
               })
            << numbers << true << QStringList() << 1;
    }
    QTest::newRow("signed, then damaged")
        << Maker([](const Context& c) {
               return withLostUpdate(c.dir, signedCopy(c.signer, c.dir, c.plain));
           })
        << numbers << false
        << QStringList{"is signed but damaged: it could only be saved by rewriting it whole, "
                       "which would invalidate its signatures, " +
                       refused}
        << 0;

    for (int p : {1, 2, 3}) {
        QTest::newRow(("certified, /P " + std::to_string(p)).c_str())
            << Maker([p](const Context& c) { return certified(c.signer, c.dir, c.plain, p); })
            << numbers << false
            << QStringList{"is certified by its author: adding fields would invalidate the "
                           "certification, " +
                           refused}
            << 0;
    }

    auto lockedBy = [](const std::string& source, const std::string& action,
                       std::vector<std::string> fields) {
        return Maker([=](const Context& c) {
            return locked(c.signer, c.dir, source == "form" ? c.withForm : c.plain,
                          {action, fields});
        });
    };
    // The run replaces the form's "Page.0" and adds kids to "Page".
    const QString pageLocked = "has the field \"Page\" locked by the signature in \"Approval\": "
                               "changing it would invalidate the signature";
    QTest::newRow("lock on the form's Page") << lockedBy("form", "Include", {"Page"}) << numbers
                                             << false << QStringList{pageLocked} << 0;
    QTest::newRow("lock on Page.0 only") << lockedBy("form", "Include", {"Page.0"}) << numbers
                                         << false << QStringList{pageLocked} << 0;
    QTest::newRow("lock on every field")
        << lockedBy("form", "All", {}) << numbers << false << QStringList{pageLocked} << 0;
    QTest::newRow("lock on another field")
        << lockedBy("form", "Include", {"Existing"}) << numbers << true << QStringList() << 1;
    QTest::newRow("lock on all but Page")
        << lockedBy("form", "Exclude", {"Page"}) << numbers << true << QStringList() << 1;
    QTest::newRow("lock on every field, none of them ours")
        << lockedBy("plain", "All", {}) << "main-link" << true << QStringList() << 1;
    // The locked field is the last page's and has no group "Page" of its own: the run is refused
    // before the first page gets its field, not on the last.
    QTest::newRow("lock on the last page's Page.2")
        << Maker([](const Context& c) {
               return locked(c.signer, c.dir, withFieldNamed(c.dir, c.plain, "Page.2", 2),
                             {"Include", {"Page.2"}});
           })
        << numbers << false
        << QStringList{"has the field \"Page.2\" locked by the signature in \"Approval\": "
                       "changing it would invalidate the signature, so the document was left "
                       "unchanged."}
        << 0;

    // Page numbers are drawn in an embedded font there: the claim holds, nothing to warn about.
    QTest::newRow("PDF/A-2B, page numbers")
        << Maker([](const Context& c) { return claimingPdfA(c.dir, c.plain, 2, "B"); }) << numbers
        << true << QStringList() << 0;
    QTest::newRow("PDF/A-1A written as elements, print links")
        << Maker([](const Context& c) {
               return claimingPdfA(c.dir, c.plain, 1, "A", XmpForm::Elements);
           })
        << "print-link" << true
        << QStringList{"claims PDF/A-1A conformance, which forbids JavaScript actions and fonts "
                       "that are not embedded"}
        << 0;
    for (auto [form, name] : {std::pair{XfaForm::Array, "packets"}, {XfaForm::Stream, "stream"}}) {
        QTest::newRow((std::string("XFA form as ") + name).c_str())
            << Maker([form = form](const Context& c) { return withXfa(c.dir, c.plain, form); })
            << numbers << true
            << QStringList{"tessarn-batch: FILE: warning: ",
                           "holds an XFA form: viewers that show the XFA form do not show the new "
                           "fields. The XFA form is kept as it is."}
            << 0;
    }
}

void tst_CliRules::rules()
{
    QFETCH(Maker, fixture);
    QFETCH(QString, operation);
    QFETCH(bool, written);
    QFETCH(QStringList, said);
    QFETCH(int, signatures);

    std::string input;
    try {
        input = fixture(m_context);
    } catch (const std::exception& error) {
        QFAIL(error.what());
    }
    const QString in = QString::fromStdString(input);
    const QByteArray before = contents(in);
    const QString output =
        m_dir.filePath(QString(QTest::currentDataTag()).replace('/', '-') + ".out.pdf");
    const Result result = runBatch({in, "-o", output, "--operation", operation});
    if (said.isEmpty()) {
        QCOMPARE(result.err, QString());
    }
    for (const QString& part : said) {
        // FILE stands for the input, as the message names it.
        QVERIFY2(result.err.contains(QString(part).replace("FILE", in)), qPrintable(result.err));
    }
    QCOMPARE(contents(in), before);
    if (!written) {
        // The refusal names the file; nothing is written.
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(QFileInfo(in).fileName()), qPrintable(result.err));
        QVERIFY(!QFile::exists(output));
        return;
    }
    QCOMPARE(result.exitCode, 0);

    const std::string out = output.toStdString();
    QVERIFY2(contents(output).startsWith(before), "the output is not an update of the input");
    QCOMPARE(fixtures::qpdfCheck(out), std::string());
    QCOMPARE(encryptionOf(out), encryptionOf(input));
    QCOMPARE(promisesOf(out), promisesOf(input));

    // The same fields as on a document that sets no rules.
    const QString prefix = prefixOf(operation);
    const QString reference = m_dir.filePath("reference-" + operation + ".pdf");
    if (!QFile::exists(reference)) {
        QCOMPARE(runBatch({QString::fromStdString(m_context.plain), "-o", reference, "--operation",
                           operation})
                     .exitCode,
                 0);
    }
    const QStringList fields = fieldListing(out, prefix);
    QCOMPARE(fields, fieldListing(reference.toStdString(), prefix));
    QCOMPARE(fields.size(), operation == "main-link" ? 2 : 3);

    // pdf.js and pypdf read what the fields hold, decrypting it themselves.
    const QJsonObject pdfjs =
        valuesWithPrefix(readerValues("node", {QStringLiteral(TESSARN_PDFJS_READER),
                                               QStringLiteral(TESSARN_NODE_MODULES), output}),
                         prefix);
    const QJsonObject pypdf = valuesWithPrefix(
        readerValues("/usr/bin/python3", {QStringLiteral(TESSARN_PYPDF_READER), output}), prefix);
    // Text fields hold their values, buttons the scripts of their actions.
    QJsonObject expected;
    for (int i = operation == "main-link" ? 1 : 0; i < 3; ++i) {
        expected.insert(prefix + QString::number(i),
                        operation == "page-numbers" ? QString("Page %1 of 3").arg(i + 1)
                        : operation == "main-link"
                            ? QString("this.pageNum=0;")
                            : QString("this.print(false,this.pageNum,this.pageNum, false);"));
    }
    QCOMPARE(pdfjs, expected);
    QCOMPARE(pypdf, expected);

    const auto verdicts = fixtures::rules::signatureVerdicts(m_context.signer, out);
    QCOMPARE(verdicts,
             std::vector<std::string>(static_cast<std::size_t>(signatures), "Signature is Valid."));
}

QTEST_GUILESS_MAIN(tst_CliRules)
#include "tst_cli_rules.moc"
