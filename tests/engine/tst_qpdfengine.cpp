// SPDX-License-Identifier: Apache-2.0
// The engine over qpdf, driven through the automation interfaces as a run drives them, and
// checked by reading the written files back with qpdf, rendering them with poppler and MuPDF,
// and running qpdf --check.

#include "engine/pdf/EngineError.h"
#include "engine/qpdf/QpdfObjectFactory.h"

#include "automation/Display.h"
#include "automation/Error.h"
#include "automation/Forms.h"
#include "automation/Viewer.h"

#include "PdfFixtures.h"
#include "Unprivileged.h"

#include <qpdf/Constants.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Drives the engine from opening a PDF to saving or showing it, and checks the results outside the
// engine. A test writes a fixture into its own temporary folder, opens it through a Session, adds
// or changes fields, saves, and then lists, checks or renders the saved file. Most tests are
// tables: a _data slot names the rows and the slot of the same name looks up the operation and the
// expected text. Failures of the engine are turned into text by errorOf() so that they can be
// compared like any other value. The display tests put a RecordingDisplay in the window's place
// and examine the calls and the PDF bytes it received.
Q_DECLARE_METATYPE(fixtures::Document)

namespace {

using fixtures::Document;
using fixtures::Encryption;

std::string str(const QString& s)
{
    return s.toStdString();
}

// The message of the automation::Error that f throws; fails the test when f throws nothing or
// throws anything else (a qpdf type must never cross the interface).
QString errorOf(const std::function<void()>& f)
{
    // Nothing is asserted here: each outcome becomes text, and the caller's comparison decides.
    // That also lets the result pass through runUnprivileged(), which carries a string. An
    // exception that is not a std::exception is not caught and leaves this function.
    try {
        f();
    } catch (const automation::Error& e) {
        return QString::fromStdString(e.what());
    } catch (const std::exception& e) {
        return "NOT AN automation::Error: " + QString::fromStdString(e.what());
    }
    return "NO ERROR";
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // The marker text keeps a file that cannot be opened apart from one that is merely empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

Document pages(std::vector<fixtures::Page> list)
{
    Document doc;
    int n = 0;
    for (auto& p : list) {
        // Overwrites any text the caller put on the page. The counter is raised before it is used,
        // so a list of three pages reads "Page 1", "Page 2", "Page 3".
        p.text = "Page " + std::to_string(++n);
    }
    doc.pages = std::move(list);
    return doc;
}

// 612 by 792 points is 8.5 by 11 inches at 72 points to the inch. The parentheses in the call
// below pick the vector constructor that repeats one page count times; count must not be negative,
// because the cast would turn it into a huge size.
Document letter(int count = 3)
{
    return pages(
        std::vector<fixtures::Page>(static_cast<std::size_t>(count), fixtures::page(612, 792)));
}

// The objects a run holds, made the way the window makes them.
struct Session {
    // The display is a plain pointer that the Session does not own. A test that passes one
    // declares it before the Session, so that it is destroyed after it. Without one the engine
    // runs with no window.
    explicit Session(automation::Display* display = nullptr) : factory(display) {}

    // Opens path as the window does (document, then a view on it) and takes the view's
    // document, fields and page navigator as a run does. False when the view does not open.
    [[nodiscard]] bool open(const std::string& path)
    {
        viewer = factory.createViewer();
        document = factory.createDocument();
        // Open reports a failure by throwing, so a file that cannot be read leaves this method as
        // an exception. The false result below is for a view that fails after the document has
        // opened.
        document->Open(path);
        view = factory.createDocumentView();
        // OpenView does not throw for a bad file: it returns 1 on success and 0 on failure, with
        // the reason in lastError(). After a failure forms, fields and navigator are still null,
        // so a caller has to test the result before using them.
        if (view->OpenView(path, "Forms Automation") != 1) {
            qWarning("OpenView failed: %s", view->lastError().c_str());
            return false;
        }
        forms = factory.createForms();
        // This has to follow OpenView: GetFields answers for the view opened last and throws when
        // no document is open in a view.
        fields = forms->GetFields();
        // Replaces the handle opened above by the view's own. Both lead to the same document in
        // memory, so a Save through this one contains what is added through fields.
        document = view->GetDocument();
        navigator = view->GetPageView();
        return true;
    }

    std::pair<double, double> pageSize(short index)
    {
        // GetPage answers for the current page, so the move comes first. The size is then read
        // through a navigator fetched anew, which works because the current page belongs to the
        // view and not to one navigator object. The view stays on this page afterwards. The index
        // counts from 0, and the size is that of the page as displayed, after rotation and
        // /UserUnit.
        navigator->GoToPage(index);
        auto size = view->GetPageView()->GetPage()->GetPageSize();
        return {size->x(), size->y()};
    }

    // Declared first, so it is built before the handles it hands out and destroyed after they have
    // been released.
    engine::QpdfObjectFactory factory;
    std::shared_ptr<automation::Viewer> viewer;
    std::shared_ptr<automation::Document> document;
    std::shared_ptr<automation::DocumentView> view;
    std::shared_ptr<automation::Forms> forms;
    std::shared_ptr<automation::Fields> fields;
    std::shared_ptr<automation::PageNavigator> navigator;
};

// A page-number field as the batch adds it: corners passed unsorted (left greater than right,
// top greater than bottom), from the left and bottom edges at 18 points.
std::shared_ptr<automation::Field> addPageNumber(automation::Fields& fields, short page,
                                                 const std::string& value)
{
    // The name carries the index counted from 0, while the callers' texts usually count from 1:
    // index 1 gives "Page.1" with a value such as "Page 2 of 3". The dot makes "Page" the parent
    // of all these fields. The corners come out sorted as [18 18 93 32], a box 75 points wide and
    // 14 high.
    auto field = fields.AddField("Page." + std::to_string(page), "text", page, 93, 32, 18, 18);
    field->SetAlignment("left");
    field->SetTextSize(10);
    field->SetValue(value);
    return field;
}

// A print button as the batch adds it, 18 points from the right and top edges.
std::shared_ptr<automation::Field> addPrintButton(automation::Fields& fields, short page,
                                                  double width, double height)
{
    // width and height must be the displayed size, as Session::pageSize() returns it, or the
    // button misses the corner of a turned page. On a 612 by 792 page the rectangle is [554 760
    // 594 774], 40 points wide and 14 high.
    auto field = fields.AddField("Print." + std::to_string(page), "button", page, float(width - 58),
                                 float(height - 32), float(width - 18), float(height - 18));
    // Clearing the three flags must not disturb the bit that makes the field a push button:
    // fieldsRoundTrip() still expects 65536, which is 1 << 16, in the saved flags.
    field->SetFieldFlag1(0);
    field->SetFieldFlag2(0);
    field->SetFieldFlag3(0);
    field->SetTextSize(12);
    // "T" stands for transparent, so the border gets no colour and the four numbers do not matter.
    // The text colour on the next line is black; RGB uses the first three numbers and leaves the
    // fourth unused.
    field->SetFieldColour1("T", 0, 0, 0, 0);
    field->SetFieldColour2("RGB", 0, 0, 0, 0);
    // A button has a normal, a down and a rollover face, and each keeps its own caption. One left
    // out would be listed as empty and would have no appearance, as the "normal caption only" row
    // shows.
    for (const char* face : {"N", "D", "R"}) {
        field->SetButtonCaption(face, "[Print]");
    }
    field->SetHighlight("none");
    field->SetScriptAction("up", "this.print(false,this.pageNum,this.pageNum, false);");
    return field;
}

std::vector<std::string> describeAll(const std::vector<fixtures::Field>& fields)
{
    std::vector<std::string> lines;
    for (const auto& f : fields) {
        lines.push_back(fixtures::describe(f));
    }
    return lines;
}

// Two listings joined this way are compared in one step, which checks the number of fields, their
// order and their contents, and a failed QCOMPARE prints the readable lines.
QString joined(const std::vector<std::string>& lines)
{
    QStringList list;
    for (const auto& line : lines) {
        list << QString::fromStdString(line);
    }
    return list.join('\n');
}

// The display as the engine sees it, recording every call.
class RecordingDisplay : public automation::Display {
public:
    void showDocument(const std::string& title, const std::string& pdfBytes, int pageIndex) override
    {
        // The title, which the engine takes from the second argument of OpenView, and the page
        // index go into the log. The PDF itself is kept apart in bytes, as a copy, because the
        // parameter is a reference that need not outlive the call.
        calls << QString("show %1 %2").arg(QString::fromStdString(title)).arg(pageIndex);
        bytes = pdfBytes;
        shown = true;
    }
    void hideWindow() override
    {
        calls << "hide";
        // Hiding and closing leave bytes alone, so a test can still examine the last document
        // shown after the viewer has exited.
        shown = false;
    }
    void goToPage(int pageIndex) override { calls << QString("goto %1").arg(pageIndex); }
    void raiseWindow() override
    {
        calls << "raise";
        shown = true;
    }
    void closeWindow() override
    {
        calls << "close";
        shown = false;
    }
    bool isShown() const override { return shown; }

    QStringList calls;
    std::string bytes;
    bool shown = false;
};

// Permission bits do not hold back a process running as root, so the tests that take rights away
// with chmod make their call through here. The callable has to deliver its result as a string.
QString runUnprivileged(const std::function<std::string()>& f)
{
    return QString::fromStdString(fixtures::runUnprivileged(f));
}

} // namespace

// QtTest runs the private slots as tests, in the order declared, except for init() and the _data
// slots. A _data slot is called once to fill the table, then init() and the test run for each of
// its rows, so every row starts with an empty folder and without objects from the row before.
class tst_QpdfEngine : public QObject {
    Q_OBJECT

private slots:
    void init();

    void openErrors_data();
    void openErrors();
    void damagedFileOpensWithWarnings();
    void pageSize_data();
    void pageSize();
    void fieldsRoundTrip_data();
    void fieldsRoundTrip();
    void fieldProperties_data();
    void fieldProperties();
    void badArguments_data();
    void badArguments();
    void errorParts_data();
    void errorParts();
    void repeatedAddFieldReplaces();
    void oneDocumentPerFile();
    void forbiddenChanges();
    void saveOverSource();
    void saveFailures_data();
    void saveFailures();
    void display();
    void displayCopy_data();
    void displayCopy();
    void displayedAsRead_data();
    void displayedAsRead();

private:
    std::string path(const QString& name) const { return str(m_dir->filePath(name)); }
    // Replaces a file of the same name and returns its full path, ready for Open or OpenView.
    std::string make(const QString& name, const Document& doc) const
    {
        fixtures::write(path(name), doc);
        return path(name);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_QpdfEngine::init()
{
    // Assigning the new folder destroys the previous QTemporaryDir, which deletes its folder with
    // all files in it. That is why tests can reuse names such as report.pdf. When the check below
    // fails, QtTest skips the test function for this row.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_QpdfEngine::openErrors_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected"); // the message, or its beginning when it ends in "..."

    QTest::newRow("missing") << "missing"
                             << "cannot read report.pdf: No such file or directory";
    QTest::newRow("empty") << "empty"
                           << "report.pdf is empty";
    QTest::newRow("not a PDF") << "text"
                               << "report.pdf is not a PDF file";
    QTest::newRow("password") << "password"
                              << "report.pdf needs a password to open";
    QTest::newRow("beyond repair") << "garbage"
                                   << "report.pdf is damaged beyond repair: ...";
    QTest::newRow("folder") << "folder"
                            << "report.pdf is a folder, not a PDF file";
    QTest::newRow("unreadable") << "unreadable"
                                << "cannot read report.pdf: Permission denied";
}

void tst_QpdfEngine::openErrors()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);

    const std::string file = path("report.pdf");
    // True only when the file opened and took all the bytes. Writing no bytes still creates the
    // file, and 0 == 0 counts as success, which is what the "empty" row needs.
    auto writeBytes = [&](const QByteArray& bytes) {
        QFile f(QString::fromStdString(file));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    // "missing" matches none of these branches, so for that row no file is made.
    if (kind == "empty") {
        QVERIFY(writeBytes(""));
    } else if (kind == "text") {
        QVERIFY(writeBytes("Dear reader,\nthis is a letter, not a PDF.\n"));
    } else if (kind == "password") {
        Document doc = letter(1);
        doc.encryption = Encryption::UserPassword;
        make("report.pdf", doc);
    } else if (kind == "garbage") {
        // The header marks the file as a PDF, unlike the letter above, but no object follows it.
        // That takes the engine past the "not a PDF" answer to the attempt at repair, which finds
        // nothing to rebuild.
        QVERIFY(writeBytes("%PDF-1.7\nnothing of a PDF follows\n"));
    } else if (kind == "folder") {
        QVERIFY(QDir(m_dir->path()).mkdir("report.pdf"));
    } else if (kind == "unreadable") {
        make("report.pdf", letter(1));
        ::chmod(file.c_str(), 0);
    }

    // The message as expected: whole, or its beginning when expected ends in "...".
    auto matched = [&](const QString& message) {
        // chopped(3) takes off the dots, so the message has to begin with "report.pdf is damaged
        // beyond repair: " and may end in any way. An expectation without the dots must match the
        // whole message.
        return expected.endsWith("...") ? message.startsWith(expected.chopped(3))
                                        : message == expected;
    };
    // Each call makes its own Session, so an attempt cannot find a document already held from an
    // earlier one.
    auto opened = [&] {
        Session session;
        session.factory.createDocument()->Open(file);
    };
    if (kind == "unreadable") {
        // The message is converted to std::string and back because that is the form
        // runUnprivileged() carries. The row ends here: the OpenView check further down runs with
        // the rights of the test process itself, which may be root and could then read the file
        // after all.
        const QString message = runUnprivileged([&] { return str(errorOf(opened)); });
        QVERIFY2(matched(message), qPrintable(message));
        return;
    }
    const QString message = errorOf(opened);
    QVERIFY2(matched(message), qPrintable(message));

    // OpenView reports the same reason through its result and lastError.
    Session session;
    auto view = session.factory.createDocumentView();
    QCOMPARE(view->OpenView(file, "Forms Automation"), 0);
    QVERIFY2(matched(QString::fromStdString(view->lastError())), view->lastError().c_str());
    QVERIFY(!errorOf([&] { view->GetDocument(); }).isEmpty());
}

void tst_QpdfEngine::damagedFileOpensWithWarnings()
{
    const std::string intact = make("intact.pdf", letter(2));
    fixtures::writeDamaged(intact, path("damaged.pdf"));
    QVERIFY(!fixtures::qpdfCheck(path("damaged.pdf")).empty()); // the fixture is really damaged

    Session session;
    QVERIFY(session.open(path("damaged.pdf")));
    // Damage that can be repaired is no error: the file opens, its pages are all found, and the
    // repair shows only in warnings().
    QVERIFY(!session.document->warnings().empty());
    QCOMPARE(session.document->GetNumPages(), 2L);

    // The counterpart: the undamaged source of the same file gives no warnings, so those above
    // come from the damage and not from opening a file as such.
    Session clean;
    QVERIFY(clean.open(intact));
    QVERIFY(clean.document->warnings().empty());
}

void tst_QpdfEngine::pageSize_data()
{
    QTest::addColumn<Document>("doc");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");

    using fixtures::page;
    auto one = [](fixtures::Page p) { return pages({p}); };
    // Builds the box directly instead of through fixtures::page(), so that a row can choose where
    // the lower left corner lies and which corner is given first.
    auto boxed = [](fixtures::Box media, std::optional<fixtures::Box> crop = std::nullopt,
                    std::optional<int> rotate = std::nullopt) {
        fixtures::Page p;
        p.mediaBox = media;
        p.cropBox = crop;
        p.rotate = rotate;
        return pages({p});
    };

    QTest::newRow("letter") << one(page(612, 792)) << 612.0 << 792.0;
    QTest::newRow("A4 landscape") << one(page(842, 595)) << 842.0 << 595.0;
    // The expected size is that of the page as seen. A quarter turn swaps width and height, a half
    // turn leaves them as they are.
    QTest::newRow("rotate 90") << one(page(612, 792, 90)) << 792.0 << 612.0;
    QTest::newRow("rotate 180") << one(page(612, 792, 180)) << 612.0 << 792.0;
    QTest::newRow("rotate 270") << one(page(612, 792, 270)) << 792.0 << 612.0;
    // Angles outside 0 to 270 count modulo 360: -90 is 270 and 450 is 90, both quarter turns, so
    // the sides swap in this row and the next.
    QTest::newRow("rotate -90") << one(page(612, 792, -90)) << 792.0 << 612.0;
    QTest::newRow("rotate 450") << one(page(612, 792, 450)) << 792.0 << 612.0;
    Document inherited = one(page(612, 792));
    // Here the rotation is set for the whole document, to be inherited, and not on the page, so
    // reading only the page's own entries would give 612 by 792.
    inherited.inheritedRotate = -90;
    QTest::newRow("inherited rotate -90") << inherited << 792.0 << 612.0;
    // The size is the difference of the corners, not the upper right one: 712 - 100 = 612 and 992
    // - 200 = 792. The next row gives the corners in the opposite order, where a plain subtraction
    // would turn negative.
    QTest::newRow("offset MediaBox") << boxed({100, 200, 712, 992}) << 612.0 << 792.0;
    QTest::newRow("reversed corners") << boxed({612, 792, 0, 0}) << 612.0 << 792.0;
    QTest::newRow("CropBox") << boxed({0, 0, 612, 792}, fixtures::Box{50, 100, 550, 700}) << 500.0
                             << 600.0;
    // Only the part of the CropBox inside the MediaBox counts: x runs from 0 to 300 and y from 0
    // to 792, hence 300 by 792.
    QTest::newRow("CropBox beyond MediaBox")
        << boxed({0, 0, 612, 792}, fixtures::Box{-50, -50, 300, 900}) << 300.0 << 792.0;
    QTest::newRow("CropBox and rotate 90")
        << boxed({0, 0, 612, 792}, fixtures::Box{50, 100, 550, 700}, 90) << 600.0 << 500.0;
    // With an inherited MediaBox the size given to page() has no effect in the fixture. Both this
    // 1 by 1 page and the 100 by 100 page that pageSize() puts in front of it are expected to read
    // 400 by 500.
    Document inheritedBox = one(page(1, 1));
    inheritedBox.inheritedMediaBox = fixtures::Box{0, 0, 400, 500};
    QTest::newRow("inherited MediaBox") << inheritedBox << 400.0 << 500.0;
    // The turn makes 400 by 300 of it and the unit of 2 doubles both sides, hence 800 by 600.
    fixtures::Page big = page(300, 400, 90);
    big.userUnit = 2;
    QTest::newRow("UserUnit 2, rotate 90") << one(big) << 800.0 << 600.0;
}

void tst_QpdfEngine::pageSize()
{
    QFETCH(Document, doc);
    QFETCH(double, width);
    QFETCH(double, height);

    doc.pages.insert(doc.pages.begin(),
                     fixtures::page(100, 100)); // the page asked for is not the first
    Session session;
    QVERIFY(session.open(make("sizes.pdf", doc)));
    auto [x, y] = session.pageSize(1);
    QCOMPARE(x, width);
    QCOMPARE(y, height);
    // Asking for page 0 after page 1 shows that the size follows the navigator back. The first
    // page is square, so an inherited quarter turn leaves it at 100 by 100 and only an inherited
    // MediaBox needs another expectation.
    QCOMPARE(session.pageSize(0),
             doc.inheritedMediaBox ? std::make_pair(400.0, 500.0) : std::make_pair(100.0, 100.0));
}

void tst_QpdfEngine::fieldsRoundTrip_data()
{
    QTest::addColumn<Document>("doc");
    QTest::addColumn<bool>("damaged");
    // Index of the page that receives the fields, counted from 0; it has to lie within the row's
    // document. The rows choose a page with the geometry under test, which need not be the first.
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("fontName");

    using fixtures::page;
    QTest::newRow("letter") << letter() << false << 1 << "Helv";
    QTest::newRow("several sizes")
        << pages({page(612, 792), page(842, 595), page(300, 420)}) << false << 2 << "Helv";
    QTest::newRow("rotate 90") << pages({page(612, 792), page(612, 792, 90)}) << false << 1
                               << "Helv";
    QTest::newRow("rotate 180") << pages({page(612, 792, 180)}) << false << 0 << "Helv";
    QTest::newRow("rotate 270") << pages({page(595, 842, 270)}) << false << 0 << "Helv";
    Document inherited = pages({page(612, 792), page(612, 792)});
    inherited.inheritedRotate = -90;
    QTest::newRow("inherited rotate -90") << inherited << false << 1 << "Helv";
    fixtures::Page offset;
    offset.mediaBox = {100, 200, 712, 992};
    QTest::newRow("offset MediaBox") << pages({offset}) << false << 0 << "Helv";
    fixtures::Page cropped = page(612, 792);
    cropped.cropBox = fixtures::Box{50, 100, 550, 700};
    QTest::newRow("CropBox") << pages({cropped}) << false << 0 << "Helv";
    // The crop of 500 by 600 is seen as 600 by 500 after the turn, so the print button is expected
    // at [542 468 582 482], measured on the page as displayed.
    fixtures::Page croppedTurned = cropped;
    croppedTurned.rotate = 270;
    QTest::newRow("CropBox, rotate 270") << pages({croppedTurned}) << false << 0 << "Helv";
    Document form = letter(2);
    form.existingForm = true;
    QTest::newRow("existing form") << form << false << 0 << "Helv1";
    Document encrypted = letter(2);
    encrypted.encryption = Encryption::OwnerAllowsAll;
    QTest::newRow("encrypted") << encrypted << false << 1 << "Helv";
    Document streams = letter(2);
    streams.objectStreams = true;
    QTest::newRow("object streams") << streams << false << 1 << "Helv";
    QTest::newRow("damaged") << letter(2) << true << 1 << "Helv";
    fixtures::Page large = page(300, 400, 90);
    large.userUnit = 2;
    // Listed only: poppler draws the page in user units, ignoring /UserUnit, so its render does
    // not match displayed points.
    QTest::newRow("UserUnit 2, rotate 90") << pages({large}) << false << 0 << "Helv";
}

void tst_QpdfEngine::fieldsRoundTrip()
{
    QFETCH(Document, doc);
    QFETCH(bool, damaged);
    QFETCH(int, page);
    QFETCH(QString, fontName);

    std::string input = make("input.pdf", doc);
    // From here on input names the damaged copy, so the listing before the change, the session and
    // the renderings all start from the file that needs repair.
    if (damaged) {
        fixtures::writeDamaged(input, path("damaged.pdf"));
        input = path("damaged.pdf");
    }
    const std::string output = path("output.pdf");
    // Taken before the session adds anything; this listing is what has to survive the save.
    const auto before = fixtures::listFields(input);
    const int count = static_cast<int>(doc.pages.size());
    const short index = static_cast<short>(page);
    {
        // The session lives in its own block, so its document is released before the output is
        // read back.
        Session session;
        QVERIFY(session.open(input));
        // The size is needed before the button can be placed, since its rectangle is measured from
        // the right and top edges.
        auto [width, height] = session.pageSize(index);
        addPageNumber(*session.fields, index,
                      "Page " + std::to_string(page + 1) + " of " + std::to_string(count));
        addPrintButton(*session.fields, index, width, height);
        session.document->Save(33, output);
    }
    Session reread;
    QVERIFY(reread.open(output));
    // The button was placed by the size read before the save, while its expected rectangle comes
    // from the size of the saved page. The two agree only if saving leaves the displayed geometry
    // alone.
    auto [width, height] = reread.pageSize(index);
    const std::string number = std::to_string(page);
    // QString::number prints 554.0 as "554", the form used in the listing; std::to_string would
    // give "554.000000".
    auto num = [](double v) { return QString::number(v).toStdString(); };

    // The listing: what was there before (less a field of the same name), then ours.
    std::vector<std::string> expected;
    for (const auto& f : before) {
        // An older field with the name of the new page number is left out, because AddField
        // replaces a field of the same name.
        if (f.name != "Page." + number) {
            expected.push_back(fixtures::describe(f));
        }
    }
    // For index 1 of three pages this reads "Page.1 text page 1 [18 18 93 32] ff 0 q 0 v 'Page 2
    // of 3'". The name and the page are counted from 0, the visible text from 1, and the corners
    // stand sorted although they were passed the other way round.
    expected.push_back("Page." + number + " text page " + number +
                       " [18 18 93 32] ff 0 q 0 v 'Page " + std::to_string(page + 1) + " of " +
                       std::to_string(count) + "'");
    expected.push_back("Print." + number + " button page " + number + " [" + num(width - 58) + " " +
                       num(height - 32) + " " + num(width - 18) + " " + num(height - 18) +
                       "] ff 65536 captions '[Print]' '[Print]' '[Print]' script "
                       "'this.print(false,this.pageNum,this.pageNum, false);'");
    const auto listed = fixtures::listFields(output);
    // The order matters too: fields that were there before come first, then the new ones in the
    // order they were added.
    QCOMPARE(joined(describeAll(listed)), joined(expected));

    // Each reader must find a widget on its page with an appearance of its own, in Helvetica,
    // through the page's /Annots and through the widget's /P alike: pdf.js searches every page's
    // /Annots for each widget that has no /P, which costs quadratic time on open.
    for (const auto& f : listed) {
        // rfind with position 0 is a test for a prefix. Fields the fixture brought along are
        // passed over, since the checks below describe widgets the engine made; the fixture's own
        // widget has no /P, for instance.
        if (f.name.rfind("Existing", 0) == 0) {
            continue;
        }
        QCOMPARE(f.page, page);
        QCOMPARE(f.pEntryPage, page);
        QCOMPARE(f.widgets, 1);
        QVERIFY(f.appearances[0]);
        QVERIFY2(QString::fromStdString(f.da).startsWith("/" + fontName + " "), f.da.c_str());
        // "N" is the saved form of the highlight "none" that addPrintButton() sets. The text field
        // is given no highlight, so none may be listed for it.
        QCOMPARE(f.highlight, std::string(f.type == "button" ? "N" : ""));
    }
    QCOMPARE(fixtures::qpdfCheck(output), std::string());

    QPDF written;
    written.processFile(output.c_str());
    // The save must keep the protection the input had. No password is passed here, since the
    // encrypted fixture of this table restricts only through its owner password.
    QCOMPARE(written.isEncrypted(), doc.encryption != Encryption::None);
    bool objectStreams = false;
    for (const auto& [og, entry] : written.getXRefTable()) {
        // In a cross-reference table type 2 marks an object stored inside an object stream. One
        // such entry is enough to show that the file uses them.
        objectStreams = objectStreams || entry.getType() == 2;
    }
    // An update packs its objects into object streams from PDF 1.4 on (the fixtures are 1.3;
    // AES-256 makes them 1.7); a whole save keeps the input's mode.
    QPDF read;
    read.processFile(input.c_str());
    // The versions are compared as text, which orders "1.3" before "1.4" and "1.7" correctly while
    // both parts have one digit. A damaged input is left out of the version rule because it is
    // saved whole, so it has object streams only if the fixture had them.
    QCOMPARE(objectStreams, doc.objectStreams || (!damaged && read.getPDFVersion() >= "1.4"));

    // Rendered, the fields' text is drawn inside their rectangles and nowhere else, and the
    // page number reads along the displayed page (wider than tall), not across it.
    const std::vector<fixtures::Box> rects = {{18, 18, 93, 32},
                                              {width - 58, height - 32, width - 18, height - 18}};
    if (doc.pages.at(static_cast<std::size_t>(page)).userUnit > 0) {
        return;
    }
    for (auto renderer : {fixtures::Renderer::Poppler, fixtures::Renderer::MuPdf}) {
        const char* name = renderer == fixtures::Renderer::Poppler ? "pdftoppm" : "mutool";
        // Both files are drawn by the same renderer, so whatever differs comes from the save. The
        // results per rectangle follow the order of rects: 0 is the page number, 1 the print
        // button.
        auto difference = fixtures::compareInk(fixtures::renderPage(input, page, renderer),
                                               fixtures::renderPage(output, page, renderer), rects);
        QVERIFY2(difference.outside == 0, name);
        QVERIFY2(difference.insideEach[0] > 0, name);
        QVERIFY2(difference.insideEach[1] > 0, name);
        QVERIFY2(difference.changedEach[0].width() > 2 * difference.changedEach[0].height(), name);
    }
}

void tst_QpdfEngine::fieldProperties_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("expected"); // "<listing entry>=<value>"

    QTest::newRow("no flags") << "none"
                              << "flags=65536";
    // The push-button bit 65536 stays, and the three flags add 1, 2 and 4 to it, so this row
    // expects 65537.
    QTest::newRow("flag 1 read-only") << "flag1"
                                      << "flags=65537";
    // The operation passes 7 here and -1 in the next row: the argument is a switch, and a value
    // other than 0 sets the one bit instead of being stored as a number.
    QTest::newRow("flag 2 required") << "flag2"
                                     << "flags=65538";
    QTest::newRow("flag 3 no export") << "flag3"
                                      << "flags=65540";
    // 65536 + 1 + 4 = 65541. Clearing flag 2 takes away its own bit and leaves its neighbours.
    QTest::newRow("all flags, then flag 2 cleared") << "flags cleared"
                                                    << "flags=65541";
    // A text field has no push-button bit, so only the 1 remains.
    QTest::newRow("text field flag") << "text flag1"
                                     << "flags=1";
    // The operation passes 0.9 as a fourth number, which must not show up: RGB takes three
    // components. The gray row likewise keeps the first number and drops three.
    QTest::newRow("border RGB") << "border RGB"
                                << "border=1 0 0.5";
    QTest::newRow("border gray") << "border G"
                                 << "border=0.25";
    QTest::newRow("border CMYK") << "border CMYK"
                                 << "border=0 0.5 0 1";
    // An empty list of components is how a transparent border is stored; the RGB colour set just
    // before has to be gone.
    QTest::newRow("border transparent after RGB") << "border T"
                                                  << "border=";
    // The default appearance names the font and its size before Tf, then the colour: three
    // components with rg, four with k, one with g. Without a colour call the text is black, "0 g",
    // as the text size row shows.
    QTest::newRow("text colour RGB") << "text RGB"
                                     << "da=/Helv 12 Tf 1 0 0 rg";
    QTest::newRow("text colour CMYK") << "text CMYK"
                                      << "da=/Helv 12 Tf 0 0 0 1 k";
    QTest::newRow("text colour gray") << "text G"
                                      << "da=/Helv 12 Tf 0.5 g";
    QTest::newRow("text size") << "size 18"
                               << "da=/Helv 18 Tf 0 g";
    // Alignment is stored as a number: 0 for left, 1 for centred and 2 for right.
    QTest::newRow("centred") << "center"
                             << "quadding=1";
    QTest::newRow("right") << "right"
                           << "quadding=2";
    QTest::newRow("highlight invert") << "invert"
                                      << "highlight=I";
    QTest::newRow("highlight push") << "push"
                                    << "highlight=P";
    QTest::newRow("highlight outline") << "outline"
                                       << "highlight=O";
    QTest::newRow("mouse-up script") << "up"
                                     << "script=this.pageNum=4;";
    // These triggers are stored under short keys, D for "down" and Fo for "focus". The "up" script
    // has a listing entry of its own, tested in the row above.
    QTest::newRow("other triggers") << "triggers"
                                    << "aa=D:down(); Fo:focus();";
    QTest::newRow("three captions") << "captions"
                                    << "captions=a|b|c, faces NDR";
    // The two faces without a caption are listed as empty between the bars, and only the normal
    // face gets an appearance.
    QTest::newRow("normal caption only") << "caption N"
                                         << "captions=Main||, faces N";
    QTest::newRow("WinAnsi value") << "value"
                                   << "value=Größe – 3 €";
}

void tst_QpdfEngine::fieldProperties()
{
    QFETCH(QString, operation);
    QFETCH(QString, expected);

    Session session;
    QVERIFY(session.open(make("letter.pdf", letter(1))));
    // Both fields are made for every row, whichever one the operation touches, and both get size
    // 12. The rows on text colour therefore expect "12 Tf", and the one on size has to change it
    // to 18.
    auto button = session.fields->AddField("B.0", "button", 0, 100, 100, 160, 120);
    auto text = session.fields->AddField("T.0", "text", 0, 100, 200, 200, 214);
    button->SetTextSize(12);
    text->SetTextSize(12);

    const std::map<QString, std::function<void()>> operations = {
        {"none", [] {}},
        {"flag1", [&] { button->SetFieldFlag1(1); }},
        {"flag2", [&] { button->SetFieldFlag2(7); }},
        {"flag3", [&] { button->SetFieldFlag3(-1); }},
        {"flags cleared",
         [&] {
             button->SetFieldFlag1(1);
             button->SetFieldFlag2(1);
             button->SetFieldFlag3(1);
             button->SetFieldFlag2(0);
         }},
        {"text flag1", [&] { text->SetFieldFlag1(1); }},
        {"border RGB", [&] { button->SetFieldColour1("RGB", 1, 0, 0.5f, 0.9f); }},
        {"border G", [&] { button->SetFieldColour1("G", 0.25f, 1, 1, 1); }},
        {"border CMYK", [&] { button->SetFieldColour1("CMYK", 0, 0.5f, 0, 1); }},
        {"border T",
         [&] {
             button->SetFieldColour1("RGB", 1, 0, 0, 0);
             button->SetFieldColour1("T", 0, 0, 0, 0);
         }},
        {"text RGB", [&] { button->SetFieldColour2("RGB", 1, 0, 0, 0); }},
        {"text CMYK", [&] { button->SetFieldColour2("CMYK", 0, 0, 0, 1); }},
        {"text G", [&] { button->SetFieldColour2("G", 0.5f, 0, 0, 0); }},
        {"size 18", [&] { button->SetTextSize(18); }},
        {"center", [&] { text->SetAlignment("center"); }},
        {"right", [&] { text->SetAlignment("right"); }},
        {"invert", [&] { button->SetHighlight("invert"); }},
        {"push", [&] { button->SetHighlight("push"); }},
        {"outline", [&] { button->SetHighlight("outline"); }},
        {"up", [&] { button->SetScriptAction("up", "this.pageNum=4;"); }},
        {"triggers",
         [&] {
             button->SetScriptAction("down", "down();");
             button->SetScriptAction("focus", "focus();");
         }},
        {"captions",
         [&] {
             button->SetButtonCaption("N", "a");
             button->SetButtonCaption("D", "b");
             button->SetButtonCaption("R", "c");
         }},
        {"caption N", [&] { button->SetButtonCaption("N", "Main"); }},
        {"value", [&] { text->SetValue("Größe – 3 €"); }},
    };
    // The map holds one action for each row, and only the chosen one runs. at() throws for a key
    // that is not there, so a row whose name was mistyped fails instead of testing nothing.
    operations.at(operation)();
    session.document->Save(33, path("out.pdf"));

    // Picks which of the two saved fields to examine. The prefix has to be "text flag" and not
    // "text", because "text RGB", "text CMYK" and "text G" change the button's text colour. A new
    // row that acts on the text field must be added here.
    const bool onText = operation.startsWith("text flag") || operation == "center" ||
                        operation == "right" || operation == "value";
    fixtures::Field field;
    for (const auto& f : fixtures::listFields(path("out.pdf"))) {
        if (f.name == (onText ? "T.0" : "B.0")) {
            field = f;
        }
    }
    // Takes the part before the first equals sign only, since a value can contain one as well:
    // "script=this.pageNum=4;" gives the key "script".
    const QString key = expected.section('=', 0, 0);
    QString actual;
    auto q = [](const std::string& s) { return QString::fromStdString(s); };
    if (key == "flags") {
        actual = QString::number(field.flags);
    } else if (key == "border") {
        actual = q(field.border);
    } else if (key == "da") {
        actual = q(field.da);
    } else if (key == "quadding") {
        actual = QString::number(field.quadding);
    } else if (key == "highlight") {
        actual = q(field.highlight);
    } else if (key == "script") {
        actual = q(field.script);
    } else if (key == "aa") {
        actual = q(field.additionalScripts);
    } else if (key == "captions") {
        QString faces;
        for (int i = 0; i < 3; ++i) {
            // Puts the letter of each face that has an appearance in its place and a null
            // character for the others, which remove() then drops. A button with only a normal
            // face ends up as "N", one with all three as "NDR".
            faces += field.appearances[static_cast<std::size_t>(i)] ? QString("NDR")[i] : QChar();
        }
        faces.remove(QChar());
        actual = q(field.captions[0] + "|" + field.captions[1] + "|" + field.captions[2]) +
                 ", faces " + faces;
    } else if (key == "value") {
        actual = q(field.value);
    }
    QCOMPARE(key + "=" + actual, expected);
    QCOMPARE(fixtures::qpdfCheck(path("out.pdf")), std::string());
}

void tst_QpdfEngine::badArguments_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("expected"); // part of the message

    QTest::newRow("type") << "type"
                          << "the type must be \"text\", \"button\" or \"stamp\"";
    QTest::newRow("page past the end")
        << "page 3"
        << "page index 3 is out of range: letter.pdf has 3 pages (indexes start at 0)";
    QTest::newRow("negative page") << "page -1"
                                   << "page index -1 is out of range";
    QTest::newRow("empty name") << "name ''"
                                << "a field needs a name";
    QTest::newRow("empty name part") << "name 'Page..3'"
                                     << "each part between dots";
    QTest::newRow("trailing dot") << "name 'Page.'"
                                  << "each part between dots";
    QTest::newRow("NaN corner") << "nan"
                                << "its corners must be finite numbers";
    // The test adds "Page.0" beforehand, which makes "Page" a group. The next row tries the
    // reverse and asks for a field below "Page.0", which is itself a field.
    QTest::newRow("name of a group") << "group"
                                     << "a group of fields already has that name";
    QTest::newRow("field as a group") << "field as group"
                                      << "\"Page.0\" is a field, not a group";
    QTest::newRow("alignment") << "alignment"
                               << "\"middle\" is not one of";
    QTest::newRow("highlight") << "highlight"
                               << "\"glow\" is not one of";
    QTest::newRow("colour space") << "colour space"
                                  << "the colour space \"HSV\"";
    QTest::newRow("colour range") << "colour range"
                                  << "must lie between 0 and 1";
    QTest::newRow("transparent text") << "transparent text"
                                      << "text cannot be transparent";
    QTest::newRow("text size") << "text size"
                               << "it must be at least 1 point";
    QTest::newRow("caption face") << "caption face"
                                  << "the face \"X\" is not one of";
    QTest::newRow("caption of a text field") << "caption on text"
                                             << "it is a text field";
    QTest::newRow("value of a button") << "value on button"
                                       << "a push button has no value";
    QTest::newRow("trigger") << "trigger"
                             << "the trigger \"hover\"";
    // The operation uses U+E000, a private-use code point to which Unicode assigns no character.
    QTest::newRow("value no font has") << "no font for the value"
                                       << "cannot set the value of the field \"Page.0\": No "
                                          "installed font can show the character";
    QTest::newRow("replaced field") << "replaced"
                                    << "a later AddField of the same name replaced it";
    QTest::newRow("page beyond count") << "go to page"
                                       << "page index 7 is out of range";
    QTest::newRow("no view for the fields") << "no view"
                                            << "no document is open in a view";
    QTest::newRow("document not opened") << "no document"
                                         << "no document is open";
    QTest::newRow("closed view") << "closed view"
                                 << "the document view is closed";
}

void tst_QpdfEngine::badArguments()
{
    QFETCH(QString, operation);
    QFETCH(QString, expected);

    Session session;
    QVERIFY(session.open(make("letter.pdf", letter(3))));
    auto& fields = *session.fields;
    // The rows rely on these two: they provide a field of either type, and the name "Page.0" for
    // the rows about groups and replacement. The operations capture them by reference, so they
    // have to live until the chosen one has run.
    auto text = fields.AddField("Page.0", "text", 0, 10, 10, 80, 24);
    auto button = fields.AddField("Main.0", "button", 0, 10, 40, 50, 54);

    const std::map<QString, std::function<void()>> operations = {
        {"type", [&] { fields.AddField("X", "checkbox", 0, 0, 0, 10, 10); }},
        {"page 3", [&] { fields.AddField("X", "text", 3, 0, 0, 10, 10); }},
        {"page -1", [&] { fields.AddField("X", "text", -1, 0, 0, 10, 10); }},
        {"name ''", [&] { fields.AddField("", "text", 0, 0, 0, 10, 10); }},
        {"name 'Page..3'", [&] { fields.AddField("Page..3", "text", 0, 0, 0, 10, 10); }},
        {"name 'Page.'", [&] { fields.AddField("Page.", "text", 0, 0, 0, 10, 10); }},
        {"nan", [&] { fields.AddField("X", "text", 0, 0, std::nanf(""), 10, 10); }},
        {"group", [&] { fields.AddField("Page", "text", 0, 0, 0, 10, 10); }},
        {"field as group", [&] { fields.AddField("Page.0.x", "text", 0, 0, 0, 10, 10); }},
        {"alignment", [&] { text->SetAlignment("middle"); }},
        {"highlight", [&] { button->SetHighlight("glow"); }},
        {"colour space", [&] { button->SetFieldColour1("HSV", 0, 0, 0, 0); }},
        {"colour range", [&] { button->SetFieldColour1("RGB", 2, 0, 0, 0); }},
        {"transparent text", [&] { button->SetFieldColour2("T", 0, 0, 0, 0); }},
        {"text size", [&] { text->SetTextSize(0); }},
        {"caption face", [&] { button->SetButtonCaption("X", "a"); }},
        {"caption on text", [&] { text->SetButtonCaption("N", "a"); }},
        {"value on button", [&] { button->SetValue("a"); }},
        {"trigger", [&] { button->SetScriptAction("hover", "x"); }},
        {"no font for the value", [&] { text->SetValue("Seite \uE000"); }},
        {"replaced",
         [&] {
             // The new field goes to page 1 under the old name, while text still refers to the one
             // it replaced. The old handle has to refuse the change and not pass it on to its
             // successor.
             fields.AddField("Page.0", "text", 1, 10, 10, 80, 24);
             text->SetValue("x");
         }},
        {"go to page", [&] { session.navigator->GoToPage(7); }},
        {"no view",
         [&] {
             // fields was fetched while the view was open; what has to fail is asking for a new
             // collection once no view is left.
             session.view->CloseView(-1);
             session.forms->GetFields();
         }},
        {"no document", [&] { session.factory.createDocument()->GetNumPages(); }},
        {"closed view",
         [&] {
             // The navigator outlives its view as an object, but using it has to report that the
             // view is closed.
             session.view->CloseView(-1);
             session.navigator->GetPage();
         }},
    };
    // A row gives only the telling part of the message, so a search is enough here; errorParts()
    // compares complete messages.
    const QString message = errorOf(operations.at(operation));
    QVERIFY2(message.contains(expected), qPrintable(message));
}

void tst_QpdfEngine::errorParts_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("expected"); // file | field | page | reason, then the message

    // Before the line break stand the single parts, after it the full message, which ends in the
    // same reason after "cannot add the field ... to letter.pdf: ". The page is the index that was
    // asked for, even though the document has no such page.
    QTest::newRow("page out of range")
        << "page 3"
        << "letter.pdf | X | 3 | page index 3 is out of range: letter.pdf has 3 pages (indexes "
           "start at 0)\ncannot add the field \"X\" to letter.pdf: page index 3 is out of range: "
           "letter.pdf has 3 pages (indexes start at 0)";
    QTest::newRow("corners") << "nan"
                             << "letter.pdf | X | 0 | its corners must be finite numbers\n"
                                "cannot add the field \"X\" to letter.pdf: its corners must be "
                                "finite numbers";
    // A name that looks like a placeholder is taken as it is.
    QTest::newRow("braces in a name")
        << "braces"
        << "letter.pdf | {file} | 0 | the type must be \"text\", \"button\" or \"stamp\", not "
           "\"radio\"\n"
           "cannot add the field \"{file}\" to letter.pdf: the type must be \"text\", \"button\" "
           "or \"stamp\", not \"radio\"";
    // The full message names just the field, yet the error still carries the file and the page for
    // a caller that wants them.
    QTest::newRow("field operation")
        << "alignment"
        << "letter.pdf | Page.0 | 0 | \"middle\" is not one of \"left\", \"center\", \"right\"\n"
           "cannot align the field \"Page.0\": \"middle\" is not one of \"left\", \"center\", "
           "\"right\"";
}

void tst_QpdfEngine::errorParts()
{
    QFETCH(QString, operation);
    QFETCH(QString, expected);

    Session session;
    QVERIFY(session.open(make("letter.pdf", letter(3))));
    auto& fields = *session.fields;
    auto text = fields.AddField("Page.0", "text", 0, 10, 10, 80, 24);
    const std::map<QString, std::function<void()>> operations = {
        {"page 3", [&] { fields.AddField("X", "text", 3, 0, 0, 10, 10); }},
        {"nan", [&] { fields.AddField("X", "text", 0, 0, std::nanf(""), 10, 10); }},
        {"braces", [&] { fields.AddField("{file}", "radio", 0, 0, 0, 10, 10); }},
        {"alignment", [&] { text->SetAlignment("middle"); }},
    };
    // Remains in place when the operation succeeds, so a missing error shows up in the comparison.
    // An exception of another type is not caught here and fails the test.
    QString parts = "nothing thrown";
    try {
        operations.at(operation)();
    } catch (const engine::EngineError& e) {
        // The page is optional in an EngineError; a dash would show that it was not given.
        parts = QString::fromStdString(e.file() + " | " + e.field() + " | " +
                                       (e.page() ? std::to_string(*e.page()) : "-") + " | " +
                                       e.reason() + "\n" + e.what());
    }
    QCOMPARE(parts, expected);
}

void tst_QpdfEngine::repeatedAddFieldReplaces()
{
    // The same name again, even on another page: one field, where the second call put it.
    {
        Session session;
        QVERIFY(session.open(make("letter.pdf", letter(3))));
        addPageNumber(*session.fields, 0, "first");
        // The second call differs in page and rectangle, so the listing tells which of the two
        // survived. The annotation counts {0, 0, 1} below show that no widget was left on page 0.
        auto second = session.fields->AddField("Page.0", "text", 2, 100, 100, 200, 120);
        second->SetValue("second");
        session.document->Save(33, path("moved.pdf"));
    }
    QCOMPARE(joined(describeAll(fixtures::listFields(path("moved.pdf")))),
             QString("Page.0 text page 2 [100 100 200 120] ff 0 q 0 v 'second'"));
    QCOMPARE(fixtures::annotationCounts(path("moved.pdf")), (std::vector<int>{0, 0, 1}));

    // A whole run repeated: one field per name, one widget per page, and the parent "Page"
    // entered in /Fields once.
    {
        Session session;
        QVERIFY(session.open(make("run.pdf", letter(3))));
        // Six calls of AddField for three names. The value tells the runs apart, so "run 1" in
        // each field proves that the later call won.
        for (int run = 0; run < 2; ++run) {
            for (short i = 0; i < 3; ++i) {
                addPageNumber(*session.fields, i, "run " + std::to_string(run));
            }
        }
        session.document->Save(33, path("run.pdf"));
    }
    const auto listed = fixtures::listFields(path("run.pdf"));
    QCOMPARE(listed.size(), std::size_t(3));
    for (const auto& f : listed) {
        QCOMPARE(f.value, std::string("run 1"));
    }
    QCOMPARE(fixtures::annotationCounts(path("run.pdf")), (std::vector<int>{1, 1, 1}));
    QPDF written;
    written.processFile(path("run.pdf").c_str());
    // The three fields are children of a single parent named "Page", so the form lists one entry
    // at its top level and not three, or six.
    QCOMPARE(written.getRoot().getKey("/AcroForm").getKey("/Fields").getArrayNItems(), 1);

    // A field that was there before we came, whose widget is a separate kid without /P.
    Document form = letter(1);
    form.existingForm = true;
    {
        Session session;
        QVERIFY(session.open(make("form.pdf", form)));
        addPageNumber(*session.fields, 0, "new");
        session.document->Save(33, path("form.pdf"));
    }
    QCOMPARE(joined(describeAll(fixtures::listFields(path("form.pdf")))),
             QString("Existing text page 0 [300 700 400 720] ff 0 q 0 v 'old'\n"
                     "Page.0 text page 0 [18 18 93 32] ff 0 q 0 v 'new'"));
    // One page with two annotations: the older widget has been kept next to the new one.
    QCOMPARE(fixtures::annotationCounts(path("form.pdf")), std::vector<int>{2});
    QCOMPARE(fixtures::qpdfCheck(path("form.pdf")), std::string());
}

void tst_QpdfEngine::oneDocumentPerFile()
{
    const std::string a = make("a.pdf", letter(2));
    const std::string b = make("b.pdf", letter(1));
    Session session;
    // Session::open() is not used in this test: the document and the views are made by hand, so
    // that several handles to the same file can be held and dropped one by one.
    auto document = session.factory.createDocument();
    document->Open(a);

    // A view on the same file, by another spelling of its path, reaches the same document:
    // what is added through the view is what the first document object saves.
    auto view = session.factory.createDocumentView();
    QCOMPARE(view->OpenView(str(m_dir->path()) + "/./a.pdf", "Forms Automation"), 1);
    // This collection is bound to the document of a.pdf and stays so after b.pdf is opened. It is
    // used again at the end, when that document has been closed.
    auto fields = session.factory.createForms()->GetFields();
    addPageNumber(*fields, 1, "via the view");
    document->Save(33, path("saved.pdf"));
    QCOMPARE(fixtures::listFields(path("saved.pdf")).size(), std::size_t(1));

    // GetFields follows the view opened last.
    auto other = session.factory.createDocumentView();
    QCOMPARE(other->OpenView(b, "Forms Automation"), 1);
    addPageNumber(*session.factory.createForms()->GetFields(), 0, "on b");
    other->GetDocument()->Save(33, path("b-saved.pdf"));
    QCOMPARE(fixtures::listFields(path("b-saved.pdf")).size(), std::size_t(1));
    view->GetDocument()->Save(33, path("a-again.pdf"));
    // Still one field: the one added after b.pdf was opened has not ended up in a.pdf.
    QCOMPARE(fixtures::listFields(path("a-again.pdf")).size(), std::size_t(1));

    // ExitViewer closes the views; a document object still held stays usable.
    session.factory.createViewer()->ExitViewer();
    QVERIFY(errorOf([&] { view->GetDocument(); }).contains("not open"));
    QCOMPARE(document->GetNumPages(), 2L);

    // Once no document object or view holds it, the document is closed and dropped unsaved:
    // a field collection still pointing to it fails, and opening the file reads the disk.
    document->Close();
    // The views went with ExitViewer and the last document object has just been closed, so fields
    // points to a document that nothing keeps open.
    QCOMPARE(errorOf([&] { addPageNumber(*fields, 0, "too late"); }),
             QString("cannot add the field \"Page.0\" to a.pdf: a.pdf is closed"));
    auto reopened = session.factory.createDocument();
    reopened->Open(a);
    reopened->Save(33, path("a-reopened.pdf"));
    // The earlier saves all went to other names, so a.pdf on disk never received a field. A count
    // of 1 here would mean the dropped document was still in use.
    QCOMPARE(fixtures::listFields(path("a-reopened.pdf")).size(), std::size_t(0));
}

void tst_QpdfEngine::forbiddenChanges()
{
    Document restricted = letter(1);
    restricted.encryption = Encryption::OwnerRestricted;
    Session session;
    QVERIFY(session.open(make("restricted.pdf", restricted)));
    // Reading a restricted document is allowed; only the change is refused, and already at
    // AddField instead of at the save.
    QCOMPARE(session.document->GetNumPages(), 1L);
    QCOMPARE(errorOf([&] { session.fields->AddField("Page.0", "text", 0, 0, 0, 10, 10); }),
             QString("cannot add the field \"Page.0\" to restricted.pdf: restricted.pdf does not "
                     "allow adding form fields: its permissions lack \"modify the document\" and "
                     "\"add or change annotations and form fields\", so it was left unchanged. "
                     "Ask its owner for a copy that allows them."));
}

void tst_QpdfEngine::saveOverSource()
{
    const std::string file = make("report.pdf", letter(3));
    Session session;
    QVERIFY(session.open(file));
    addPageNumber(*session.fields, 0, "one");
    session.document->Save(33, file);
    QCOMPARE(fixtures::listFields(file).size(), std::size_t(1));

    // The held document still reads the file it was opened from, although its path now names
    // the saved one: a second save over the source writes everything again.
    addPageNumber(*session.fields, 2, "three");
    session.document->Save(33, file);
    QCOMPARE(joined(describeAll(fixtures::listFields(file))),
             QString("Page.0 text page 0 [18 18 93 32] ff 0 q 0 v 'one'\n"
                     "Page.2 text page 2 [18 18 93 32] ff 0 q 0 v 'three'"));
    QCOMPARE(fixtures::qpdfCheck(file), std::string());
    // Hidden files are listed too, so a temporary file with a leading dot would also be found.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"report.pdf"});
}

void tst_QpdfEngine::saveFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected"); // the message, {target} standing for the target path

    QTest::newRow("folder not writable") << "read-only"
                                         << "cannot write {target}: Permission denied";
    QTest::newRow("target is a folder") << "folder"
                                        << "cannot write {target}: it is a folder";
    QTest::newRow("folder missing") << "missing"
                                    << "cannot write {target}: No such file or directory";
}

void tst_QpdfEngine::saveFailures()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);

    Session session;
    QVERIFY(session.open(make("source.pdf", letter(1))));
    addPageNumber(*session.fields, 0, "x");

    QDir dir(m_dir->path());
    // The folder is made for every kind. "folder" uses it as the target itself, while "missing"
    // points into one that is never created.
    QVERIFY(dir.mkdir("target"));
    std::string target = path("target/out.pdf");
    if (kind == "folder") {
        target = path("target");
    } else if (kind == "missing") {
        target = path("nowhere/out.pdf");
    }
    const QByteArray old = "the old target";
    if (kind == "read-only") {
        QFile file(QString::fromStdString(target));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(old);
        // Closing puts the bytes on disk before rights are changed. QTemporaryDir makes its folder
        // accessible to its owner alone, so it is opened up first to let the unprivileged user
        // reach the target; 0555 then leaves that folder readable but not writable.
        file.close();
        ::chmod(m_dir->path().toLocal8Bit().constData(), 0755);
        ::chmod(path("target").c_str(), 0555);
    }
    // Returns the message as a string so that the same callable suits runUnprivileged() and a
    // direct call. A save that succeeds yields "NO ERROR" and fails the comparison.
    auto save = [&] { return str(errorOf([&] { session.document->Save(33, target); })); };
    const QString message =
        kind == "read-only" ? runUnprivileged(save) : QString::fromStdString(save());
    // The path of the temporary folder is known only now, so it is put in place of {target} here
    // and not in the table.
    QCOMPARE(message, QString(expected).replace("{target}", QString::fromStdString(target)));
    ::chmod(path("target").c_str(), 0755);

    // The target is as it was and no temporary file is left behind.
    if (kind == "read-only") {
        QCOMPARE(readAll(QString::fromStdString(target)), old);
    }
    // Besides the old file, where there was one, nothing may remain. The next check looks at the
    // folder above, in case a temporary file was placed there; entries that are folders, such as
    // target, are not listed.
    QCOMPARE(QDir(m_dir->filePath("target")).entryList(QDir::Files | QDir::Hidden),
             kind == "read-only" ? QStringList{"out.pdf"} : QStringList{});
    QCOMPARE(dir.entryList(QDir::Files | QDir::Hidden), QStringList{"source.pdf"});
}

void tst_QpdfEngine::display()
{
    // Declared before the session, whose factory holds a pointer to it.
    RecordingDisplay window;
    Document doc = letter(3);
    // Encrypted on purpose, so that the check further down, that the shown copy is not, means
    // something.
    doc.encryption = Encryption::OwnerAllowsAll;
    const std::string file = make("shown.pdf", doc);

    Session session(&window);
    auto viewer = session.factory.createViewer();
    viewer->ShowViewer(); // nothing open yet: nothing to show
    QCOMPARE(window.calls, QStringList{});

    QVERIFY(session.open(file));
    viewer->HideViewer();
    addPageNumber(*session.fields, 1, "Page 2 of 3");
    session.navigator->GoToPage(1); // hidden: kept for the next show
    viewer->ShowViewer();
    viewer->ViewerWindowState(1);
    viewer->ViewerWindowState(2); // ignored
    session.navigator->GoToPage(2);
    session.view->CloseView(-1);
    viewer->ExitViewer();
    // Opening the view logs nothing by itself. HideViewer gives "hide"; the move to page 1 is not
    // logged, as the window is hidden, but decides the index in "show Forms Automation 1"; state 1
    // gives "raise" and state 2 nothing; the second move reaches the shown window as "goto 2";
    // CloseView and ExitViewer each close it.
    QCOMPARE(window.calls,
             (QStringList{"hide", "show Forms Automation 1", "raise", "goto 2", "close", "close"}));

    // The bytes shown: the document as held, unencrypted, its field flattened into the page and
    // drawn where it will print.
    const QString shown = m_dir->filePath("display.pdf");
    // The checks work on files, so the recorded bytes are written out first, and closed before
    // qpdf and poppler read them.
    QFile out(shown);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(window.bytes.data(), qint64(window.bytes.size()));
    out.close();
    QPDF copy;
    copy.processFile(str(shown).c_str());
    QVERIFY(!copy.isEncrypted());
    QVERIFY(!copy.getRoot().hasKey("/AcroForm"));
    QCOMPARE(fixtures::annotationCounts(str(shown)), (std::vector<int>{0, 0, 0}));
    // The session never saved to file, so it still shows the page without the number. The two
    // renderings may differ only inside the rectangle of the page number, and there they must.
    auto difference = fixtures::compareInk(
        fixtures::renderPage(file, 1, fixtures::Renderer::Poppler),
        fixtures::renderPage(str(shown), 1, fixtures::Renderer::Poppler), {{18, 18, 93, 32}});
    QCOMPARE(difference.outside, 0);
    QVERIFY(difference.inside > 0);
}

namespace {

// A stream object's text with its /Length.
std::string streamObject(const std::string& dict, const std::string& data)
{
    // /Length counts the data alone, without the line breaks around it: "0 0 1 rg" gives 8.
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// One page whose content leaves the fill colour set and is split over two streams, resources
// inherited from the page tree (with an /Fxo1 of their own that the flattening must not take),
// and annotations of its own: a square that prints, drawn by an appearance without /Subtype and
// without a colour of its own (so it shows whether the page's state leaks into it); one that is
// hidden; a link without appearance; a text field whose appearance writes in a font that only
// the form's /DR holds; a stamp whose appearance is turned by its /Matrix and scaled into its
// rectangle. formExtra goes into the catalog's /AcroForm. upright turns the page by 90 degrees
// and keeps the square upright (/F NoRotate). indirectDefaults makes the form's /DR an object of
// its own.
std::string annotatedPage(const std::string& formExtra, bool upright, bool indirectDefaults = false)
{
    // An object's number is its place in this list, starting at 1, so inserting one shifts every
    // reference after it. In /F, 4 is Print, 6 adds Hidden (2) and 20 adds NoRotate (16). The
    // stamp's matrix turns its box from 30 by 20 into 20 by 30; filling the 60 by 120 rectangle
    // then takes a factor of 3 across and 4 up, so a mistake in the turn or in the order of the
    // steps shows in the rendering.
    return fixtures::rawPdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [11 0 R] " +
            std::string(indirectDefaults ? "/DR 16 0 R " : "/DR << /Font << /F9 12 0 R >> >> ") +
            formExtra + " >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] "
        "/Resources << /XObject << /Fxo1 9 0 R >> >> >>",
        "<< /Type /Page /Parent 2 0 R /Contents [4 0 R 5 0 R] " +
            std::string(upright ? "/Rotate 90 " : "") +
            "/Annots [6 0 R 7 0 R 10 0 R 11 0 R 14 0 R] >>",
        streamObject("", "0 0 1 rg"),
        streamObject("", "10 10 50 50 re f /Fxo1 Do"),
        "<< /Type /Annot /Subtype /Square /Rect [100 100 200 150] /F " +
            std::string(upright ? "20" : "4") + " /AP << /N 8 0 R >> >>",
        "<< /Type /Annot /Subtype /Square /Rect [150 200 250 250] /F 6 /AP << /N 8 0 R >> >>",
        streamObject("/BBox [0 0 100 50]", "0 0 100 50 re f"),
        streamObject("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 g 0 0 10 10 re f"),
        "<< /Type /Annot /Subtype /Link /Rect [0 0 20 20] /Border [0 0 0] >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Old) /Rect [20 250 120 280] /F 4 /P 3 0 R "
        "/AP << /N 13 0 R >> >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
        streamObject("/Type /XObject /Subtype /Form /BBox [0 0 100 30] /Resources << >>",
                     "BT /F9 20 Tf 2 8 Td (Old) Tj ET"),
        "<< /Type /Annot /Subtype /Stamp /Rect [200 20 260 140] /F 4 /AP << /N 15 0 R >> >>",
        streamObject("/Type /XObject /Subtype /Form /BBox [5 5 35 25] /Matrix [0 1 -1 0 0 0]",
                     "5 5 30 10 re f"),
        "<< /Font << /F9 12 0 R >> >>",
    });
}

} // namespace

void tst_QpdfEngine::displayCopy_data()
{
    QTest::addColumn<QByteArray>("pdf");
    QTest::addColumn<QList<int>>("fieldPages");

    // QtTest calls a _data slot before init() has run for its rows, so make() has no folder of its
    // own to write to yet. The file is written into a short-lived folder and only its bytes go
    // into the table.
    const auto bytes = [](const Document& doc) {
        QTemporaryDir dir;
        const QString file = dir.filePath("doc.pdf");
        fixtures::write(str(file), doc);
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    };
    // The first page inherits the half turn, while the second has its own quarter turn, which
    // takes precedence. The two pages thus need different treatment when fields are drawn into
    // them.
    Document rotated = pages({fixtures::page(612, 792), fixtures::page(792, 612, 90)});
    rotated.inheritedRotate = 180;
    Document compressed = letter(2);
    compressed.objectStreams = true;
    Document form = letter(2);
    form.existingForm = true;

    // A page left without a field stays as it was.
    QTest::newRow("fields on some pages") << bytes(letter(3)) << QList<int>{0, 2};
    QTest::newRow("rotated pages") << bytes(rotated) << QList<int>{0, 1};
    QTest::newRow("object streams") << bytes(compressed) << QList<int>{1};
    QTest::newRow("a form there before") << bytes(form) << QList<int>{0, 1};
    QTest::newRow("annotations there before")
        << QByteArray::fromStdString(annotatedPage("", false)) << QList<int>{0};
    // Widgets stay, drawn by the viewer itself, and so does the form.
    QTest::newRow("a form that asks for appearances")
        << QByteArray::fromStdString(annotatedPage("/NeedAppearances true", false))
        << QList<int>{0};
    QTest::newRow("nothing added, annotations there before")
        << QByteArray::fromStdString(annotatedPage("", false)) << QList<int>{};
    QTest::newRow("an annotation kept upright on a turned page")
        << QByteArray::fromStdString(annotatedPage("", true)) << QList<int>{0};
    QTest::newRow("the form's resources an object of their own")
        << QByteArray::fromStdString(annotatedPage("", false, true)) << QList<int>{0};
}

void tst_QpdfEngine::displayCopy()
{
    // The display copy shows every page as the document held, written whole and flattened by
    // qpdf, shows it.
    QFETCH(QByteArray, pdf);
    QFETCH(QList<int>, fieldPages);

    const std::string file = path("shown.pdf");
    QFile in(QString::fromStdString(file));
    QVERIFY(in.open(QIODevice::WriteOnly));
    in.write(pdf);
    in.close();

    RecordingDisplay window;
    Session session(&window);
    QVERIFY(session.open(file));
    for (int page : fieldPages) {
        addPageNumber(*session.fields, short(page), "Page " + std::to_string(page + 1));
    }
    // The window receives its PDF here, after the fields were added, so the bytes contain them.
    session.viewer->ShowViewer();
    const std::string shown = path("display.pdf");
    {
        QFile out(QString::fromStdString(shown));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(window.bytes.data(), qint64(window.bytes.size()));
    }
    // Made as updates appended to the document's bytes, not by writing it whole.
    QVERIFY2(window.bytes.compare(0, std::size_t(pdf.size()), pdf.toStdString()) == 0,
             "the display copy was written whole");
    const std::string saved = path("saved.pdf");
    session.document->Save(33, saved);
    const std::string expected = path("expected.pdf");
    QPDF reference;
    // The reference takes the long way round: the saved file is opened with qpdf, flattened by
    // qpdf's own helper and written anew. an_print asks for the print flag on an annotation before
    // its appearance is drawn, which keeps the fixture's hidden square apart from the printing one
    // by its other flag.
    reference.processFile(saved.c_str());
    QPDFPageDocumentHelper(reference).flattenAnnotations(an_print);
    QPDFWriter writer(reference, expected.c_str());
    writer.write();

    QCOMPARE(fixtures::qpdfCheck(shown), std::string());
    QCOMPARE(fixtures::annotationCounts(shown), fixtures::annotationCounts(expected));
    QPDF copy;
    copy.processFile(shown.c_str());
    // The form may stay only where the reference keeps it as well, as in the row that asks for
    // appearances.
    QCOMPARE(copy.getRoot().hasKey("/AcroForm"), reference.getRoot().hasKey("/AcroForm"));
    const int count = int(copy.getAllPages().size());
    QCOMPARE(count, int(reference.getAllPages().size()));
    for (int page = 0; page < count; ++page) {
        const QImage image = fixtures::renderPage(shown, page, fixtures::Renderer::Poppler);
        // Two failed renderings would both be null images and compare equal, so this is ruled out
        // before the comparison, which is exact to the pixel.
        QVERIFY(!image.isNull());
        QVERIFY2(image == fixtures::renderPage(expected, page, fixtures::Renderer::Poppler),
                 qPrintable(QString("page %1").arg(page + 1)));
    }
}

void tst_QpdfEngine::displayedAsRead_data()
{
    QTest::addColumn<QByteArray>("pdf");
    QTest::addColumn<bool>("asRead"); // shown from the bytes read, without a copy

    const auto bytes = [](const Document& doc) {
        QTemporaryDir dir;
        const QString file = dir.filePath("doc.pdf");
        fixtures::write(str(file), doc);
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    };
    Document encrypted = letter(2);
    encrypted.encryption = Encryption::OwnerAllowsAll;
    // This document has an annotation but no /AcroForm, so it tells a check for form fields from a
    // check for any annotation.
    const QByteArray annotated = QByteArray::fromStdString(
        fixtures::rawPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                          "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>",
                          "<< /Type /Page /Parent 2 0 R /Annots [4 0 R] >>",
                          "<< /Type /Annot /Subtype /Link /Rect [0 0 20 20] /Border [0 0 0] >>"}));
    QTest::newRow("no annotations") << bytes(letter(2)) << true;
    QTest::newRow("a link, no form") << annotated << true;
    QTest::newRow("a form with fields")
        << QByteArray::fromStdString(annotatedPage("", false)) << false;
    QTest::newRow("encrypted") << bytes(encrypted) << false;
}

void tst_QpdfEngine::displayedAsRead()
{
    // Opened and shown with nothing added: the copy, made to draw form fields, is made only for
    // a document that has fields (or needs decrypting); any other is shown as it was read.
    QFETCH(QByteArray, pdf);
    QFETCH(bool, asRead);

    const std::string file = path("shown.pdf");
    QFile in(QString::fromStdString(file));
    QVERIFY(in.open(QIODevice::WriteOnly));
    in.write(pdf);
    in.close();
    RecordingDisplay window;
    Session session(&window);
    QVERIFY(session.open(file));
    session.viewer->ShowViewer();
    // The comparison works both ways: a row with true demands the very bytes that were read, and
    // one with false demands that they differ.
    QCOMPARE(window.bytes == pdf.toStdString(), asRead);
    // Nothing at all would also differ from the file, so the rows that expect a copy need this
    // check too.
    QVERIFY(!window.bytes.empty());
}

// The main function creates no GUI application, so the tests run without a display server; the
// window is the recorder and the rendering is compared as images in memory.
QTEST_GUILESS_MAIN(tst_QpdfEngine)
#include "tst_qpdfengine.moc"
