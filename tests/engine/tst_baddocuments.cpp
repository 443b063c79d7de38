// SPDX-License-Identifier: Apache-2.0
// Damaged and unusual documents through the engine, as a run drives it: open, a view, a text
// field and a push button on the first page, save. Each either fails with a message that names
// the file and says what is wrong, leaving no output, or succeeds with an output that qpdf finds
// sound and that keeps what the document had. The input is never changed.

#include "engine/qpdf/QpdfObjectFactory.h"

#include "automation/Error.h"
#include "automation/Forms.h"
#include "automation/Viewer.h"

#include "PdfFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDF.hh>

#include <cmath>

Q_DECLARE_METATYPE(fixtures::Flaw)

namespace {

using fixtures::Flaw;

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Attempt {
    QString error; // the first automation::Error, "" when everything worked
    long pages = 0;
    std::vector<std::string> warnings;
};

// Opens input as the window does, adds the two kinds of field on the first page as the batch
// does, and saves to output. Anything but an automation::Error escaping fails the test.
Attempt attemptRun(const std::string& input, const std::string& output)
{
    Attempt attempt;
    engine::QpdfObjectFactory factory;
    try {
        auto viewer = factory.createViewer();
        auto document = factory.createDocument();
        document->Open(input);
        attempt.pages = document->GetNumPages();
        attempt.warnings = document->warnings();
        auto view = factory.createDocumentView();
        if (view->OpenView(input, "Forms Automation") == 0) {
            attempt.error = QString::fromStdString(view->lastError());
            return attempt;
        }
        auto fields = factory.createForms()->GetFields();
        auto navigator = view->GetPageView();
        navigator->GoToPage(0);
        auto size = view->GetPageView()->GetPage()->GetPageSize();
        if (!std::isfinite(size->x()) || !std::isfinite(size->y())) {
            attempt.error = "NOT FINITE: the page size";
            return attempt;
        }

        auto text = fields->AddField("Page.0", "text", 0, 93, 32, 18, 18);
        text->SetAlignment("left");
        text->SetTextSize(10);
        text->SetValue("Page 1 of " + std::to_string(attempt.pages));
        auto button = fields->AddField("Print.0", "button", 0, 140, 32, 100, 18);
        button->SetTextSize(12);
        button->SetButtonCaption("N", "[Print]");
        button->SetScriptAction("up", "this.print(false,this.pageNum,this.pageNum, false);");
        view->GetDocument()->Save(33, output);
    } catch (const automation::Error& e) {
        attempt.error = QString::fromStdString(e.what());
    } catch (const std::exception& e) {
        attempt.error = "NOT AN automation::Error: " + QString::fromStdString(e.what());
    }
    return attempt;
}

} // namespace

class tst_BadDocuments : public QObject {
    Q_OBJECT

private slots:
    void openAddSave_data();
    void openAddSave();
    void sizeMismatch_data();
    void sizeMismatch();
    void sharedAnnots();
    void kidWithoutParent();

private:
    QTemporaryDir m_dir;
};

void tst_BadDocuments::openAddSave_data()
{
    QTest::addColumn<Flaw>("flaw");
    // A part of the message, or "" when the document opens, takes both fields and saves.
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("repaired"); // whether the open reports what qpdf repaired
    // On success: the fields of the output in tree order, and the annotations of its first page.
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<int>("firstPageAnnots");

    const QStringList ours{"Page.0", "Print.0"};
    QTest::newRow("0 bytes") << Flaw::Empty << "report.pdf is empty" << false << ours << 0;
    QTest::newRow("text named .pdf")
        << Flaw::NotPdf << "report.pdf is not a PDF file" << false << ours << 0;
    QTest::newRow("cut off in the middle")
        << Flaw::Truncated << "report.pdf is damaged beyond repair: " << false << ours << 0;
    QTest::newRow("wrong xref offsets") << Flaw::WrongXrefOffsets << "" << true << ours << 2;
    QTest::newRow("/Pages loop") << Flaw::PagesLoop
                                 << "report.pdf is damaged beyond repair: Loop detected in /Pages"
                                 << false << ours << 0;
    QTest::newRow("/Annots a number") << Flaw::AnnotsNotArray << "" << false << ours << 2;
    // The dangling reference and the number stay as qpdf reads them (null); the note stays.
    QTest::newRow("/Annots with broken references")
        << Flaw::AnnotsBrokenReferences << "" << false << ours << 5;
    QTest::newRow("/Fields a string") << Flaw::FieldsNotArray << "" << false << ours << 2;
    QTest::newRow("/Kids loop") << Flaw::KidsLoop << "" << false << ours << 3;
    QTest::newRow("a field named Page")
        << Flaw::FieldNamedPage
        << "cannot add the field \"Page.0\" to report.pdf: \"Page\" is a field, not a group of "
           "fields"
        << false << ours << 0;
    // Page.0 and Print.0 are replaced where they stand; Main.0 is kept.
    QTest::newRow("our names already there")
        << Flaw::ExistingOurNames << "" << false << QStringList{"Page.0", "Main.0", "Print.0"} << 3;
    // A field of another kind under one of our names is the user's: never replaced.
    const struct {
        const char* row;
        Flaw flaw;
        const char* kind;
    } foreign[] = {
        {"a checkbox named Page.0", Flaw::CheckboxNamedPage0, "a checkbox"},
        {"radio buttons named Page.0", Flaw::RadioNamedPage0, "a radio button"},
        {"a combo box named Page.0", Flaw::ChoiceNamedPage0, "a combo box"},
        {"a signature field named Page.0", Flaw::SignatureNamedPage0, "a signature field"},
    };
    for (const auto& row : foreign) {
        QTest::newRow(row.row) << row.flaw
                               << QString("cannot add the field \"Page.0\" to report.pdf: "
                                          "report.pdf already has %1 named Page.0; nothing was "
                                          "changed")
                                      .arg(row.kind)
                               << false << ours << 0;
    }
    QTest::newRow("password") << Flaw::NeedsPassword << "report.pdf needs a password to open"
                              << false << ours << 0;
    QTest::newRow("forms forbidden")
        << Flaw::FormsForbidden
        << "cannot add the field \"Page.0\" to report.pdf: report.pdf does not allow adding form "
           "fields"
        << false << ours << 0;
    // More pages than a run can number: refused from the page tree's own count, before the
    // pages are read, even when that count is wrong. A count within bounds is not trusted for
    // more: the batch's open counts the pages qpdf found and refuses the undercounted one.
    QTest::newRow("32,768 pages") << Flaw::TooManyPages
                                  << "report.pdf has more than 32,767 pages (32768)" << false
                                  << ours << 0;
    QTest::newRow("3 pages counted as 100,000")
        << Flaw::PagesOvercounted << "report.pdf has more than 32,767 pages (100000)" << false
        << ours << 0;
    QTest::newRow("32,768 pages counted as 3")
        << Flaw::PagesUndercounted << "" << false << ours << 2;
    QTest::newRow("40,000 points wide") << Flaw::HugePage << "" << false << ours << 2;
    QTest::newRow("MediaBox of three numbers")
        << Flaw::ShortMediaBox
        << "page 1 of report.pdf has a damaged MediaBox: it must hold four numbers" << false << ours
        << 0;
    // 18 displayed points are 1.8e31 in the page's space: written, such a coordinate overflows
    // the reader's integers and damages the file, so the field is refused.
    QTest::newRow("UserUnit of 1e-30")
        << Flaw::TinyUserUnit
        << "cannot add the field \"Page.0\" to report.pdf: its corners lie beyond 2,147,483,647 "
           "points"
        << false << ours << 0;
    // Objects numbered near the last number an object can have, 2147483647: refused before any
    // change, unless numbers for many runs are left (then counted past it without overflowing).
    QTest::newRow("object number 2147483647")
        << Flaw::LastObjectNumber
        << "report.pdf has no object numbers left for new fields: its objects are numbered up to "
           "2147483647"
        << false << ours << 0;
    QTest::newRow("object number 2147483600")
        << Flaw::FewObjectNumbers
        << "report.pdf has no object numbers left for new fields: its objects are numbered up to "
           "2147483600"
        << false << ours << 0;
    QTest::newRow("object number 2146000000")
        << Flaw::HighObjectNumbers << "" << false << ours << 2;
}

void tst_BadDocuments::openAddSave()
{
    QFETCH(Flaw, flaw);
    QFETCH(QString, error);
    QFETCH(bool, repaired);
    QFETCH(QStringList, fields);
    QFETCH(int, firstPageAnnots);

    QVERIFY(m_dir.isValid());
    QDir dir(m_dir.path());
    dir.removeRecursively();
    QVERIFY(dir.mkpath("."));
    const QString input = dir.filePath("report.pdf");
    const QString output = dir.filePath("out.pdf");
    fixtures::writeFlawed(input.toStdString(), flaw);
    const QByteArray before = contents(input);

    const Attempt attempt = attemptRun(input.toStdString(), output.toStdString());
    QCOMPARE(contents(input), before);
    if (!error.isEmpty()) {
        QVERIFY2(attempt.error.contains(error), qPrintable(attempt.error));
        QVERIFY2(attempt.error.contains("report.pdf"), qPrintable(attempt.error));
        QCOMPARE(dir.entryList(QDir::Files | QDir::Hidden), QStringList{"report.pdf"});
        return;
    }
    QCOMPARE(attempt.error, QString());
    QCOMPARE(!attempt.warnings.empty(), repaired);
    QCOMPARE(QString::fromStdString(fixtures::qpdfCheck(output.toStdString())), QString());
    QStringList names;
    for (const auto& field : fixtures::listFields(output.toStdString())) {
        names << QString::fromStdString(field.name);
    }
    QCOMPARE(names, fields);
    QCOMPARE(fixtures::annotationCounts(output.toStdString()).front(), firstPageAnnots);
}

void tst_BadDocuments::sizeMismatch_data()
{
    QTest::addColumn<Flaw>("flaw");

    QTest::newRow("/Size 3 too large") << Flaw::SizeTooLarge;
    QTest::newRow("/Size 3 too small") << Flaw::SizeTooSmall;
    QTest::newRow("/Size 5,000,000") << Flaw::SizeFarTooLarge;
}

// A /Size that is not one past the highest object number is the only flaw of many files, and
// harmless: the document counts as read without repair, takes an incremental update (so that a
// signed one keeps its signatures), and the update's own /Size is right.
void tst_BadDocuments::sizeMismatch()
{
    QFETCH(Flaw, flaw);

    QVERIFY(m_dir.isValid());
    const QString input = QDir(m_dir.path()).filePath("size.pdf");
    const QString output = QDir(m_dir.path()).filePath("size-out.pdf");
    fixtures::writeFlawed(input.toStdString(), flaw);
    QVERIFY(!fixtures::qpdfCheck(input.toStdString()).empty()); // qpdf does warn about it

    const Attempt attempt = attemptRun(input.toStdString(), output.toStdString());
    QCOMPARE(attempt.error, QString());
    QCOMPARE(attempt.warnings, std::vector<std::string>());
    const QByteArray before = contents(input);
    QVERIFY2(contents(output).startsWith(before), "not saved as an incremental update");
    QCOMPARE(QString::fromStdString(fixtures::qpdfCheck(output.toStdString())), QString());
    QCOMPARE(fixtures::listFields(output.toStdString()).size(), std::size_t(2));
}

// Pages 2 and 3 share one /Annots array: each page's field goes into an array of its own, so
// that no field shows on the other page, and the note they shared stays on both.
void tst_BadDocuments::sharedAnnots()
{
    QVERIFY(m_dir.isValid());
    const QString input = QDir(m_dir.path()).filePath("shared.pdf");
    const QString output = QDir(m_dir.path()).filePath("shared-out.pdf");
    fixtures::writeFlawed(input.toStdString(), Flaw::SharedAnnots);

    engine::QpdfObjectFactory factory;
    auto document = factory.createDocument();
    document->Open(input.toStdString());
    auto view = factory.createDocumentView();
    QVERIFY(view->OpenView(input.toStdString(), "Forms Automation") != 0);
    auto fields = factory.createForms()->GetFields();
    for (short page = 0; page < 3; ++page) {
        fields->AddField("Page." + std::to_string(page), "text", page, 93, 32, 18, 18)
            ->SetValue("Page " + std::to_string(page + 1));
    }
    view->GetDocument()->Save(33, output.toStdString());

    QVERIFY2(contents(output).startsWith(contents(input)), "not saved as an incremental update");
    QCOMPARE(QString::fromStdString(fixtures::qpdfCheck(output.toStdString())), QString());
    QCOMPARE(fixtures::annotationCounts(output.toStdString()), (std::vector<int>{1, 2, 2}));
    for (const auto& field : fixtures::listFields(output.toStdString())) {
        QCOMPARE(QString::fromStdString(field.name), "Page." + QString::number(field.page));
    }
}

void tst_BadDocuments::kidWithoutParent()
{
    // "Page.0" is the kid "0" of "Page", which lists it, but the kid lacks its /Parent: the field
    // that replaces it is still Page.0, read from either end of the tree.
    QVERIFY(m_dir.isValid());
    const QString input = QDir(m_dir.path()).filePath("orphan.pdf");
    const QString output = QDir(m_dir.path()).filePath("orphan-out.pdf");
    QFile file(input);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(fixtures::rawPdf(
        {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R] >>",
         "<< /T (Page) /Kids [5 0 R] >>",
         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (0) /Rect [18 18 93 32] >>"})));
    file.close();

    engine::QpdfObjectFactory factory;
    auto view = factory.createDocumentView();
    QVERIFY(view->OpenView(input.toStdString(), "Forms Automation") != 0);
    factory.createForms()->GetFields()->AddField("Page.0", "text", 0, 93, 32, 18, 18)->SetValue(
        "Page 1 of 1");
    view->GetDocument()->Save(33, output.toStdString());

    const auto fields = fixtures::listFields(output.toStdString());
    QCOMPARE(fields.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(fields[0].name), QString("Page.0"));
    QCOMPARE(QString::fromStdString(fields[0].value), QString("Page 1 of 1"));
    QPDF read;
    read.processFile(output.toStdString().c_str());
    QPDFObjectHandle page = read.getAllPages().at(0);
    QPDFObjectHandle widget = page.getKey("/Annots").getArrayItem(0);
    QVERIFY(widget.getKey("/Parent").getKey("/T").isString());
}

QTEST_GUILESS_MAIN(tst_BadDocuments)
#include "tst_baddocuments.moc"
