// SPDX-License-Identifier: Apache-2.0
// Encrypting the objects of an update: for each cipher, new objects and changed ones (a string,
// two content streams, the catalog and a page with strings nested in them) are written with
// UpdateEncryption as an incremental update of an encrypted fixture, and read back by qpdf,
// MuPDF and poppler, which must decrypt every value to what was written. On a signed fixture
// pdfsig must still call the signature valid.

#include "engine/pdf/IncrementalWriter.h"
#include "engine/pdf/UpdateEncryption.h"

#include "PdfFixtures.h"
#include "RuleFixtures.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <stdexcept>

Q_DECLARE_METATYPE(fixtures::rules::Cipher)
Q_DECLARE_METATYPE(engine::UpdateEncryption::Method)

namespace {

using engine::UpdateEncryption;
using fixtures::rules::Cipher;

std::string readAll(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// Every byte value once, and parentheses and backslashes, which literal strings must escape.
std::string everyByte()
{
    std::string bytes;
    for (int c = 0; c < 256; ++c) {
        bytes.push_back(static_cast<char>(c));
    }
    return bytes + "(unbalanced \\";
}

const std::string kContent = "0 0 1 rg 10 10 50 50 re f\n";

// Appends to original an update holding each object of bodies ("<< ... >>" or a dictionary
// followed by its stream) under its number, with a cross-reference table and a trailer that
// keeps /Root, /Encrypt and /ID.
std::string appendUpdate(const std::string& original, QPDF& qpdf,
                         const std::map<QPDFObjGen, std::string>& bodies)
{
    auto tail = engine::readXrefTail(original);
    if (!tail || tail->stream) {
        throw std::runtime_error("the fixture's last section is not a cross-reference table");
    }
    std::string out = original;
    std::string xref = "xref\n";
    int highest = 0;
    for (const auto& [og, body] : bodies) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu %05d n \n", out.size(), og.getGen());
        xref += std::to_string(og.getObj()) + " 1\n" + entry;
        out += std::to_string(og.getObj()) + " " + std::to_string(og.getGen()) + " obj\n" + body +
               "\nendobj\n";
        highest = std::max(highest, og.getObj());
    }
    const std::size_t start = out.size();
    auto trailer = qpdf.getTrailer();
    out += xref + "trailer\n<< /Size " +
           std::to_string(std::max<long long>(highest + 1, trailer.getKey("/Size").getIntValue())) +
           " /Root " + trailer.getKey("/Root").unparse() + " /Encrypt " +
           trailer.getKey("/Encrypt").unparse() + " /ID " + trailer.getKey("/ID").unparse() +
           " /Prev " + std::to_string(tail->startxref) + " >>\nstartxref\n" +
           std::to_string(start) + "\n%%EOF\n";
    return out;
}

// A tool's standard output when it exits 0; its output and exit code otherwise.
std::string tool(const QString& program, const QStringList& arguments, bool* ok)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    *ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return process.readAllStandardOutput().toStdString() +
           (*ok ? "" : process.readAllStandardError().toStdString());
}

} // namespace

class tst_UpdateEncryption : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void readersDecryptTheUpdate_data();
    void readersDecryptTheUpdate();
    void refusesAnUnencryptedDocument();
    void aesV3FilterUnderV4();

private:
    QTemporaryDir m_dir;
    fixtures::rules::Signer m_signer;
    std::string m_plain;
};

void tst_UpdateEncryption::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_plain = fixtures::rules::plain(m_dir.path().toStdString());
    m_signer = fixtures::rules::makeSigner(m_dir.path().toStdString());
}

void tst_UpdateEncryption::readersDecryptTheUpdate_data()
{
    QTest::addColumn<Cipher>("cipher");
    QTest::addColumn<QString>("password");
    QTest::addColumn<UpdateEncryption::Method>("method");
    QTest::addColumn<bool>("signedFirst");

    using M = UpdateEncryption::Method;
    QTest::newRow("RC4 40-bit, R 2") << Cipher::Rc4_40 << "" << M::Rc4 << false;
    QTest::newRow("RC4 128-bit, R 3") << Cipher::Rc4_128 << "" << M::Rc4 << false;
    QTest::newRow("RC4 128-bit, R 3, user password")
        << Cipher::Rc4_128 << "secret" << M::Rc4 << false;
    QTest::newRow("RC4 128-bit by crypt filter, R 4") << Cipher::Rc4_128V4 << "" << M::Rc4 << false;
    QTest::newRow("AES-128, R 4") << Cipher::Aes128 << "" << M::Aes128 << false;
    QTest::newRow("AES-256, R 5") << Cipher::Aes256R5 << "" << M::Aes256 << false;
    QTest::newRow("AES-256, R 6") << Cipher::Aes256 << "" << M::Aes256 << false;
    QTest::newRow("AES-256, R 6, user password")
        << Cipher::Aes256 << "secret" << M::Aes256 << false;
    QTest::newRow("AES-256, R 6, signed") << Cipher::Aes256 << "" << M::Aes256 << true;
    QTest::newRow("RC4 128-bit, R 3, signed") << Cipher::Rc4_128 << "" << M::Rc4 << true;
}

void tst_UpdateEncryption::readersDecryptTheUpdate()
{
    QFETCH(Cipher, cipher);
    QFETCH(QString, password);
    QFETCH(UpdateEncryption::Method, method);
    QFETCH(bool, signedFirst);
    const std::string dir = m_dir.path().toStdString();
    const std::string pw = password.toStdString();
    std::string source = fixtures::rules::encrypted(dir, m_plain, cipher, {}, pw);
    if (signedFirst) {
        source = fixtures::rules::signedCopy(m_signer, dir, source);
    }
    const std::string original = readAll(source);

    QPDF qpdf;
    qpdf.processMemoryFile(source.c_str(), original.data(), original.size(),
                           pw.empty() ? nullptr : pw.c_str());
    UpdateEncryption encryption(qpdf);
    QCOMPARE(encryption.stringMethod(), method);
    QCOMPARE(encryption.streamMethod(), method);

    // New objects numbered by qpdf, and the catalog and first page changed to reach them.
    auto text = qpdf.makeIndirectObject(QPDFObjectHandle::newString(everyByte()));
    auto drawn = qpdf.newStream(kContent);
    auto empty = qpdf.newStream("");
    auto root = qpdf.getRoot();
    root.replaceKey("/Lang", text);
    root.replaceKey("/PageLabels", QPDFObjectHandle::parse("<< /Nums [0 << /P (Seite ) >>] >>"));
    auto page = qpdf.getAllPages().at(0);
    auto contents = QPDFObjectHandle::newArray();
    contents.appendItem(page.getKey("/Contents"));
    contents.appendItem(drawn);
    contents.appendItem(empty);
    page.replaceKey("/Contents", contents);

    std::map<QPDFObjGen, std::string> bodies;
    for (auto object : {text, root, page}) {
        bodies[object.getObjGen()] = encryption.unparse(object, object.getObjGen());
    }
    for (auto [stream, data] : {std::pair{drawn, kContent}, std::pair{empty, std::string()}}) {
        const std::string encrypted = encryption.encryptStream(data, stream.getObjGen());
        auto dict = stream.getDict();
        dict.replaceKey("/Length",
                        QPDFObjectHandle::newInteger(static_cast<long long>(encrypted.size())));
        bodies[stream.getObjGen()] =
            encryption.unparse(dict, stream.getObjGen()) + "\nstream\n" + encrypted + "\nendstream";
    }
    const std::string target = dir + "/" + QTest::currentDataTag() + ".pdf";
    {
        QFile file(QString::fromStdString(target));
        QVERIFY(file.open(QIODevice::WriteOnly));
        const std::string update = appendUpdate(original, qpdf, bodies);
        file.write(update.data(), static_cast<qint64>(update.size()));
    }

    QPDF reread;
    reread.setSuppressWarnings(true);
    reread.processFile(target.c_str(), pw.empty() ? nullptr : pw.c_str());
    QCOMPARE(reread.getRoot().getKey("/Lang").getStringValue(), everyByte());
    QCOMPARE(reread.getRoot()
                 .getKey("/PageLabels")
                 .getKey("/Nums")
                 .getArrayItem(1)
                 .getKey("/P")
                 .getUTF8Value(),
             std::string("Seite "));
    QPDFObjectHandle firstPage = reread.getAllPages().at(0);
    auto readContents = firstPage.getKey("/Contents");
    QCOMPARE(readContents.getArrayNItems(), 3);
    auto data = readContents.getArrayItem(1).getStreamData();
    QCOMPARE(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()),
             kContent);
    QCOMPARE(readContents.getArrayItem(2).getStreamData()->getSize(), std::size_t(0));
    QVERIFY(!reread.anyWarnings());
    if (signedFirst) {
        QCOMPARE(fixtures::rules::signatureVerdicts(m_signer, target),
                 std::vector<std::string>{"Signature is Valid."});
    }

    bool ok = false;
    QStringList check = {"--check", QString::fromStdString(target)};
    if (!pw.empty()) {
        check.prepend("--password=" + password);
    }
    const std::string report = tool("qpdf", check, &ok);
    QVERIFY2(ok && report.find("WARNING") == std::string::npos, report.c_str());

    // MuPDF and poppler decrypt on their own: the page labels' prefix as MuPDF reads it, and
    // the square the new content draws (10 to 60 points from the lower-left corner) as both
    // render it. The renderers take no password.
    QStringList show = {"show"};
    if (!pw.empty()) {
        show << "-p" << password;
    }
    show << QString::fromStdString(target) << "Root/PageLabels/Nums/2/P" /* 1-based */;
    const std::string prefix = tool("mutool", show, &ok);
    QVERIFY2(ok, prefix.c_str());
    QCOMPARE(QString::fromStdString(prefix).trimmed(), QString("(Seite )"));
    if (pw.empty()) {
        for (auto renderer : {fixtures::Renderer::Poppler, fixtures::Renderer::MuPdf}) {
            const QImage image = fixtures::renderPage(target, 0, renderer);
            QVERIFY(qGray(image.pixel(35, image.height() - 35)) < 128);
            QVERIFY(qGray(image.pixel(35, image.height() - 100)) > 200);
        }
    }
}

void tst_UpdateEncryption::refusesAnUnencryptedDocument()
{
    QPDF qpdf;
    qpdf.processFile(m_plain.c_str());
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, UpdateEncryption{qpdf});
}

void tst_UpdateEncryption::aesV3FilterUnderV4()
{
    // A V 4 document whose crypt filter names /AESV3: qpdf decrypts its objects with a key of
    // each object's own, as for /AESV2, so the update is encrypted so too.
    const std::string dir = m_dir.path().toStdString();
    std::string original = readAll(fixtures::rules::encrypted(dir, m_plain, Cipher::Aes128));
    const std::size_t filter = original.find("/CFM /AESV2");
    QVERIFY(filter != std::string::npos);
    original.replace(filter, 11, "/CFM /AESV3");
    QPDF qpdf;
    qpdf.processMemoryFile("aesv3-v4.pdf", original.data(), original.size());
    UpdateEncryption encryption(qpdf);
    QCOMPARE(encryption.stringMethod(), UpdateEncryption::Method::Aes256);

    auto text = qpdf.makeIndirectObject(QPDFObjectHandle::newString(everyByte()));
    auto root = qpdf.getRoot();
    root.replaceKey("/Lang", text);
    std::map<QPDFObjGen, std::string> bodies;
    for (auto object : {text, root}) {
        bodies[object.getObjGen()] = encryption.unparse(object, object.getObjGen());
    }
    const std::string updated = appendUpdate(original, qpdf, bodies);
    QPDF reread;
    reread.setSuppressWarnings(true);
    reread.processMemoryFile("updated.pdf", updated.data(), updated.size());
    QCOMPARE(reread.getRoot().getKey("/Lang").getStringValue(), everyByte());
    QVERIFY(!reread.anyWarnings());
}

QTEST_GUILESS_MAIN(tst_UpdateEncryption)
#include "tst_updateencryption.moc"
