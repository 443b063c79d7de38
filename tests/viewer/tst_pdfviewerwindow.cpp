// SPDX-License-Identifier: Apache-2.0
#include "viewer/PdfViewerWindow.h"

#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QPdfWriter>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QWindow>
#include <vector>

namespace {

// A PDF of pageCount A5 pages, each with a black square in its top left quarter.
std::string makePdf(int pageCount)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope ends the painter, then the writer, before the buffer is read. The end of
        // the PDF is written only when painting finishes, so reading earlier would give a
        // truncated file.
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A5));
        // At 72 dots per inch one painter unit is one PDF point, so the square's coordinates can
        // be compared directly with a page rendered at its size in points.
        writer.setResolution(72);
        QPainter painter(&writer);
        for (int page = 0; page < pageCount; ++page) {
            // The writer starts with its first page open, so a new page is begun only between
            // pages. Otherwise the count would be one too high.
            if (page > 0) {
                writer.newPage();
            }
            painter.fillRect(QRect(20, 20, 150, 150), Qt::black);
        }
    }
    return buffer.data().toStdString();
}

// A well-formed PDF whose page tree holds no pages (QPdfWriter always writes one).
std::string makeEmptyPdf()
{
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (const char* object :
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}) {
        // The offset is taken before the object is appended, and the size after the push is the
        // object's number. The 9-byte header puts object 1 at offset 9; object 1 takes 49 bytes,
        // which puts object 2 at 58.
        offsets.push_back(pdf.size());
        pdf += std::to_string(offsets.size()) + " 0 obj\n" + object + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // Three entries: the obligatory free entry 0 and the two objects. Each entry must be exactly
    // 20 bytes, which is why there is a space before the newline here and in the loop below.
    pdf += "xref\n0 3\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        pdf += QString::asprintf("%010zu 00000 n \n", offset).toStdString();
    }
    pdf += "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace

class tst_PdfViewerWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void showDocument();
    void longDocumentPageByPage();
    void goToPageWhileHidden();
    void pagesOutOfRange();
    void pageNumberBox();
    void closedByUser();
    void closeWindow();
    void badBytes_data();
    void badBytes();
    void rendersPages();
    void placement_data();
    void placement();
    void showsBesideAnchor();
    void showWaitsForAnchor_data();
    void showWaitsForAnchor();
    void keepsFocus();

private:
    static QPdfView* view(viewer::PdfViewerWindow& window)
    {
        // Lookup is by object name, and findChild returns null when nothing matches. The tests
        // dereference the result directly, so renaming the widget in the window crashes them
        // instead of failing a comparison.
        return window.findChild<QPdfView*>("pdfView");
    }
    static QSpinBox* pageNumber(viewer::PdfViewerWindow& window)
    {
        return window.findChild<QSpinBox*>("pageNumber");
    }

    // Filled by initTestCase, which Qt Test runs before any test or data function, so
    // badBytes_data can cut its truncated sample from it.
    std::string m_threePages;
};

void tst_PdfViewerWindow::initTestCase()
{
    m_threePages = makePdf(3);
    // A failure here makes Qt Test skip the remaining tests, which would all be working on a
    // broken sample.
    QVERIFY(m_threePages.starts_with("%PDF-"));
}

void tst_PdfViewerWindow::showDocument()
{
    viewer::PdfViewerWindow window;
    QVERIFY(!window.isShown());

    window.showDocument("Forms Automation", m_threePages, 1);
    QVERIFY(window.isShown());
    QCOMPARE(window.windowTitle(), "Forms Automation");
    QCOMPARE(window.pageCount(), 3);
    QCOMPARE(view(window)->document()->pageCount(), 3);
    QCOMPARE(view(window)->pageMode(), QPdfView::PageMode::MultiPage);
    QCOMPARE(view(window)->pageNavigator()->currentPage(), 1);
    QCOMPARE(window.currentPage(), 1);
    // Index 1 is the second page, so the box shows 2.
    QCOMPARE(pageNumber(window)->value(), 2);
    QCOMPARE(window.findChild<QLabel*>("pageTotal")->text(), " of 3");
    // The navigator could report the right page without the view having moved; a non-zero scroll
    // position shows that it really scrolled.
    QVERIFY(view(window)->verticalScrollBar()->value() > 0);

    // A second document replaces the first.
    window.showDocument("Two pages", makePdf(2), 0);
    QCOMPARE(window.windowTitle(), "Two pages");
    QCOMPARE(window.pageCount(), 2);
    QCOMPARE(view(window)->pageNavigator()->currentPage(), 0);
}

void tst_PdfViewerWindow::longDocumentPageByPage()
{
    // A continuous view would load every page to lay them out; a long document is shown a page
    // at a time, and moving still works.
    viewer::PdfViewerWindow window;
    // 501 pages have indices 0 to 500, so the later move to 500 reaches the last page.
    window.showDocument("Long", makePdf(501), 400);
    QCOMPARE(view(window)->pageMode(), QPdfView::PageMode::SinglePage);
    QCOMPARE(view(window)->pageNavigator()->currentPage(), 400);
    window.goToPage(500);
    QCOMPARE(view(window)->pageNavigator()->currentPage(), 500);

    // The page mode has to be chosen anew for each document, not left over from the long one.
    window.showDocument("Short", m_threePages, 0);
    QCOMPARE(view(window)->pageMode(), QPdfView::PageMode::MultiPage);
}

void tst_PdfViewerWindow::goToPageWhileHidden()
{
    viewer::PdfViewerWindow window;
    window.showDocument("Forms Automation", m_threePages, 0);
    window.hideWindow();
    QVERIFY(!window.isShown());
    QCOMPARE(window.pageCount(), 3); // the document stays loaded

    // A move made while hidden must be remembered without showing the window; the view is checked
    // once the window is raised.
    window.goToPage(2);
    QVERIFY(!window.isShown());
    QCOMPARE(window.currentPage(), 2);

    window.raiseWindow();
    QVERIFY(window.isShown());
    QCOMPARE(view(window)->pageNavigator()->currentPage(), 2);
    QCOMPARE(pageNumber(window)->value(), 3);
    int atLastPage = view(window)->verticalScrollBar()->value();
    QVERIFY(atLastPage > 0);

    // Shown, it moves at once.
    window.goToPage(0);
    QCOMPARE(view(window)->pageNavigator()->currentPage(), 0);
    QVERIFY(view(window)->verticalScrollBar()->value() < atLastPage);
}

void tst_PdfViewerWindow::pagesOutOfRange()
{
    viewer::PdfViewerWindow window;
    // Requests are clamped to the valid indices 0 to 2 for three pages: 7 and 99 become 2, and -1
    // becomes 0.
    window.showDocument("Forms Automation", m_threePages, 7);
    QCOMPARE(window.currentPage(), 2);
    window.goToPage(-1);
    QCOMPARE(window.currentPage(), 0);
    window.goToPage(99);
    QCOMPARE(window.currentPage(), 2);
    QCOMPARE(view(window)->pageNavigator()->currentPage(), 2);
}

void tst_PdfViewerWindow::pageNumberBox()
{
    viewer::PdfViewerWindow window;
    window.showDocument("Forms Automation", m_threePages, 0);
    QCOMPARE(pageNumber(window)->minimum(), 1);
    QCOMPARE(pageNumber(window)->maximum(), 3);

    // Setting the value emits the same change signal as typing would, so this tests the path from
    // the box to the view: 3 becomes index 2.
    pageNumber(window)->setValue(3);
    QCOMPARE(view(window)->pageNavigator()->currentPage(), 2);
    QCOMPARE(window.currentPage(), 2);
}

void tst_PdfViewerWindow::closedByUser()
{
    viewer::PdfViewerWindow window;
    window.showDocument("Forms Automation", m_threePages, 1);
    // Closing through the widget, as the title bar button does, only hides the window: document
    // and page survive. closeWindow, tested next, unloads the document as well.
    QVERIFY(window.close());
    QVERIFY(!window.isShown());
    QCOMPARE(window.pageCount(), 3);

    window.raiseWindow();
    QVERIFY(window.isShown());
    QCOMPARE(view(window)->pageNavigator()->currentPage(), 1);
}

void tst_PdfViewerWindow::closeWindow()
{
    viewer::PdfViewerWindow window;
    window.showDocument("Forms Automation", m_threePages, 2);
    window.closeWindow();
    QVERIFY(!window.isShown());
    QCOMPARE(window.pageCount(), 0);
    QCOMPARE(view(window)->document(), nullptr);
    QVERIFY(!pageNumber(window)->isEnabled());

    // It can show a document again after closing.
    window.showDocument("Again", m_threePages, 1);
    QCOMPARE(window.pageCount(), 3);
    QCOMPARE(view(window)->pageNavigator()->currentPage(), 1);
}

void tst_PdfViewerWindow::badBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message"); // how the message starts

    // The title is the view's, not the document's name, which the engine puts before the
    // message: "cannot show report.pdf: it has no pages".
    const QString cannot = "it cannot be displayed: ";
    QTest::newRow("empty") << QByteArray() << cannot;
    QTest::newRow("text") << QByteArray("this is not a PDF document") << cannot;
    QTest::newRow("header only") << QByteArray("%PDF-1.7\n") << cannot;
    QTest::newRow("first bytes of a PDF")
        << QByteArray::fromStdString(m_threePages.substr(0, m_threePages.size() / 4)) << cannot;
    QTest::newRow("no pages") << QByteArray::fromStdString(makeEmptyPdf()) << "it has no pages";
}

void tst_PdfViewerWindow::badBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);

    viewer::PdfViewerWindow window;
    window.showDocument("Good", m_threePages, 1);
    try {
        window.showDocument("Forms Automation", bytes.toStdString(), 0);
        QFAIL("bad bytes were displayed");
    } catch (const std::runtime_error& error) {
        QVERIFY2(QString(error.what()).startsWith(message), error.what());
        QVERIFY2(!QString(error.what()).contains("no error"), error.what());
        QVERIFY2(!QString(error.what()).contains("Forms Automation"), error.what());
    }

    // The document shown before stays as it was.
    QVERIFY(window.isShown());
    QCOMPARE(window.windowTitle(), "Good");
    QCOMPARE(window.pageCount(), 3);
    QCOMPARE(view(window)->pageNavigator()->currentPage(), 1);
}

void tst_PdfViewerWindow::rendersPages()
{
    viewer::PdfViewerWindow window;
    window.showDocument("Forms Automation", m_threePages, 0);
    QPdfDocument* document = view(window)->document();
    // A5 is 148 x 210 mm, which is 420 x 595 points when rounded.
    QCOMPARE(document->pagePointSize(2).toSize(), QSize(420, 595));

    QImage image = document->render(2, QSize(420, 595));
    QVERIFY(!image.isNull());
    // The black square is drawn where it was painted, and the rest of the page is left empty
    // (transparent: the view paints the white page under it).
    QCOMPARE(image.pixel(90, 90), qRgba(0, 0, 0, 255));
    QRgb elsewhere = image.pixel(300, 400);
    QVERIFY(qAlpha(elsewhere) == 0 || elsewhere == qRgb(255, 255, 255));

    // The window itself draws the page: its square shows up once the view has rendered it.
    QWidget* viewport = view(window)->viewport();
    // Sampling every fourth pixel each way is enough, since any solid area of 4 x 4 pixels
    // contains a sample. The threshold of 16 allows for slightly off-black pixels.
    auto drawsBlack = [viewport] {
        QImage shot = viewport->grab().toImage();
        for (int y = 0; y < shot.height(); y += 4) {
            for (int x = 0; x < shot.width(); x += 4) {
                if (qGray(shot.pixel(x, y)) < 16) {
                    return true;
                }
            }
        }
        return false;
    };
    // The view renders in the background, so the check is repeated with the event loop running
    // until it holds or times out.
    QTRY_VERIFY(drawsBlack());
}

void tst_PdfViewerWindow::placement_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<QRect>("expected");

    // The main window's frame is about 371 x 327 at a scale of 1; sizes are logical pixels, so
    // a 2732 x 1536 screen at scale 2 is 1366 x 768 and a 1366 x 768 one is 683 x 384.
    const QRect small(0, 0, 1366, 768);
    // The wanted size is 800 x 900. To the right 1366 - 371 = 995 is free, so the full width fits,
    // and the height is cut to the screen's 768.
    QTest::newRow("1366x768, main at left")
        << small << QRect(0, 0, 371, 327) << QRect(371, 0, 800, 768);
    // Here the window ends where the main one starts: 995 - 800 = 195.
    QTest::newRow("1366x768, main at right")
        << small << QRect(995, 0, 371, 327) << QRect(195, 0, 800, 768);
    // 497 is free on the left and 1366 - 868 = 498 on the right, so the right side wins by one
    // pixel and the width shrinks to 498.
    QTest::newRow("1366x768, main centred: the roomier side, as wide as it is")
        << small << QRect(497, 220, 371, 327) << QRect(868, 0, 498, 768);

    const QRect panelled(0, 32, 1400, 968); // a panel along the top
    QTest::newRow("1400x1000, lined up with the main window")
        << panelled << QRect(0, 50, 371, 327) << QRect(371, 50, 800, 900);
    // Starting level with the main window, at 300, would end at 1200, but the available area ends
    // at 1000, so the top moves up to 100.
    QTest::newRow("1400x1000, lined up as far as the screen allows")
        << panelled << QRect(100, 300, 371, 327) << QRect(471, 100, 800, 900);
    QTest::newRow("1400x1000, main at right")
        << panelled << QRect(1029, 32, 371, 327) << QRect(229, 32, 800, 900);

    QTest::newRow("2732x1536 at scale 2, main at right")
        << small << QRect(900, 100, 371, 327) << QRect(100, 0, 800, 768);
    QTest::newRow("1366x768 at scale 2, main at left: the narrow room beside")
        << QRect(0, 0, 683, 384) << QRect(0, 0, 371, 327) << QRect(371, 0, 312, 384);
    // Only 156 is free on either side and less than 30 above and below, so overlap is accepted:
    // 400 wide against the right edge, 683 - 400 = 283, at full height.
    QTest::newRow("1366x768 at scale 2, main centred: nowhere clear")
        << QRect(0, 0, 683, 384) << QRect(156, 28, 371, 327) << QRect(283, 0, 400, 384);
    QTest::newRow("main as wide as the screen: below it")
        << small << QRect(0, 0, 1366, 300) << QRect(0, 300, 800, 468);
    // The 200 free on the left is passed over for the 400 above, though the 312 in an earlier row
    // was wide enough to use.
    QTest::newRow("main as wide as the screen: above it")
        << small << QRect(200, 400, 1166, 368) << QRect(200, 0, 800, 400);
    QTest::newRow("main covering the screen") << small << small << QRect(966, 0, 400, 768);

    QTest::newRow("main partly off the screen")
        << small << QRect(-100, 0, 371, 327) << QRect(271, 0, 800, 768);
    // With the anchor outside the available area there is nothing to sit beside: 1366 + (1400 -
    // 800) / 2 = 1666 and (1000 - 900) / 2 = 50.
    QTest::newRow("main on another screen: centred")
        << QRect(1366, 0, 1400, 1000) << QRect(0, 0, 371, 327) << QRect(1666, 50, 800, 900);
    QTest::newRow("no main window, screen smaller than wanted")
        << QRect(0, 0, 640, 480) << QRect() << QRect(0, 0, 640, 480);
}

void tst_PdfViewerWindow::placement()
{
    QFETCH(QRect, available);
    QFETCH(QRect, anchor);
    QFETCH(QRect, expected);

    const QRect placed = viewer::PdfViewerWindow::placementFor(available, anchor, QSize(800, 900));
    QCOMPARE(placed, expected);
    // Whatever the row expects, the result must lie wholly inside the available area.
    QVERIFY(available.contains(placed));
}

void tst_PdfViewerWindow::showsBesideAnchor()
{
    QWidget main;
    main.setGeometry(0, 0, 361, 297);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));

    viewer::PdfViewerWindow window;
    // The anchor is set before the first show, because showing is when the window is placed. It is
    // also declared first, so it outlives the window that refers to it.
    window.setAnchor(&main);
    const QRect available = main.screen()->availableGeometry();
    const auto besideMain = [&] {
        const QRect frame = window.frameGeometry();
        // QRect::right() is left + width - 1, so the added 1 means the two frames touch with no
        // gap. Frames are compared, not client areas, because window borders count too.
        return window.isShown() && !frame.intersects(main.frameGeometry()) &&
               available.contains(frame) && frame.left() == main.frameGeometry().right() + 1;
    };

    window.showDocument("Forms Automation", m_threePages, 0);
    QTRY_VERIFY2(besideMain(), qPrintable(QDebug::toString(window.frameGeometry())));

    // Moved over the main window by the user, then hidden: the next show puts it beside again.
    window.move(main.pos());
    // Waits until the move has taken effect; otherwise the final check could pass on the old
    // position without the window being placed again.
    QTRY_VERIFY(!besideMain());
    window.hideWindow();
    window.raiseWindow();
    QTRY_VERIFY2(besideMain(), qPrintable(QDebug::toString(window.frameGeometry())));
}

void tst_PdfViewerWindow::showWaitsForAnchor_data()
{
    QTest::addColumn<QString>("meanwhile"); // what happens before the anchor is exposed

    QTest::newRow("nothing") << "nothing";
    QTest::newRow("moved to another page") << "page";
    QTest::newRow("raised") << "raise";
    QTest::newRow("hidden") << "hide";
    QTest::newRow("the anchor hidden") << "hide anchor";
}

void tst_PdfViewerWindow::showWaitsForAnchor()
{
    // A program started on a file shows its main window and opens the file at once, before the
    // window manager has placed the main window: the viewer waits for it to be on the screen.
    QFETCH(QString, meanwhile);

    QWidget main;
    main.setGeometry(0, 0, 361, 297);
    viewer::PdfViewerWindow window;
    window.setAnchor(&main);
    main.show();
    if (main.windowHandle()->isExposed()) {
        QSKIP("this platform exposes a window as soon as it is shown");
    }
    window.showDocument("Forms Automation", m_threePages, 1);
    QVERIFY(window.isShown());
    QVERIFY(!window.isVisible());

    int page = 1;
    if (meanwhile == "page") {
        window.goToPage(2);
        page = 2;
    } else if (meanwhile == "raise") {
        window.raiseWindow();
        QVERIFY(!window.isVisible());
    } else if (meanwhile == "hide") {
        window.hideWindow();
        QVERIFY(!window.isShown());
    } else if (meanwhile == "hide anchor") {
        main.hide();
        // Nothing to wait for: shown on its own.
        QVERIFY(window.isVisible());
        QCOMPARE(view(window)->pageNavigator()->currentPage(), 1);
        return;
    }
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    if (meanwhile == "hide") {
        QCoreApplication::processEvents();
        QVERIFY(!window.isVisible());
        return;
    }
    QTRY_VERIFY(window.isVisible());
    QCOMPARE(window.frameGeometry().left(), main.frameGeometry().right() + 1);
    QCOMPARE(view(window)->pageNavigator()->currentPage(), page);
    QCOMPARE(window.currentPage(), page);
}

void tst_PdfViewerWindow::keepsFocus()
{
    // The offscreen platform makes every window it shows the active one, whatever was asked.
    if (QGuiApplication::platformName() == "offscreen") {
        QSKIP("needs a display that activates only on request (ctest runs it under xvfb-run)");
    }

    // The main window, active, with the focus in a field the user is typing in.
    QWidget main;
    auto* field = new QLineEdit(&main);
    main.setGeometry(0, 0, 361, 297);
    main.show();
    main.activateWindow();
    // Focus is reported only for the active window, so activation must have arrived before the
    // field's focus can be checked.
    QVERIFY(QTest::qWaitForWindowActive(&main));
    field->setFocus();
    QCOMPARE(QApplication::focusWidget(), field);

    viewer::PdfViewerWindow window;
    window.setAnchor(&main);
    const auto focusStays = [&] {
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(100); // an activation, had one been asked for, arrives by now
        QCOMPARE(QApplication::activeWindow(), &main);
        QCOMPARE(QApplication::focusWidget(), field);
    };

    window.showDocument("Forms Automation", m_threePages, 0);
    focusStays();
    // A failed check inside the lambda returns only from the lambda, so the test has to stop
    // itself here.
    if (QTest::currentTestFailed()) {
        return;
    }
    window.hideWindow();
    window.raiseWindow();
    focusStays();
}

// Provides main() with a QApplication, which the widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(tst_PdfViewerWindow)
#include "tst_pdfviewerwindow.moc"
