#include "viewer/PdfViewerWindow.h"

#include <QBuffer>
#include <QLabel>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QPdfWriter>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>

namespace {

// A PDF of pageCount A5 pages, each with a black square in its top left quarter.
std::string makePdf(int pageCount)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A5));
        writer.setResolution(72);
        QPainter painter(&writer);
        for (int page = 0; page < pageCount; ++page) {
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
        offsets.push_back(pdf.size());
        pdf += std::to_string(offsets.size()) + " 0 obj\n" + object + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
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

private:
    static QPdfView* view(viewer::PdfViewerWindow& window)
    {
        return window.findChild<QPdfView*>("pdfView");
    }
    static QSpinBox* pageNumber(viewer::PdfViewerWindow& window)
    {
        return window.findChild<QSpinBox*>("pageNumber");
    }

    std::string m_threePages;
};

void tst_PdfViewerWindow::initTestCase()
{
    m_threePages = makePdf(3);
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
    QCOMPARE(pageNumber(window)->value(), 2);
    QCOMPARE(window.findChild<QLabel*>("pageTotal")->text(), " of 3");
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
    window.showDocument("Long", makePdf(501), 400);
    QCOMPARE(view(window)->pageMode(), QPdfView::PageMode::SinglePage);
    QCOMPARE(view(window)->pageNavigator()->currentPage(), 400);
    window.goToPage(500);
    QCOMPARE(view(window)->pageNavigator()->currentPage(), 500);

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

    pageNumber(window)->setValue(3);
    QCOMPARE(view(window)->pageNavigator()->currentPage(), 2);
    QCOMPARE(window.currentPage(), 2);
}

void tst_PdfViewerWindow::closedByUser()
{
    viewer::PdfViewerWindow window;
    window.showDocument("Forms Automation", m_threePages, 1);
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

    const QString cannot = "\"bad.pdf\" cannot be displayed: ";
    QTest::newRow("empty") << QByteArray() << cannot;
    QTest::newRow("text") << QByteArray("this is not a PDF document") << cannot;
    QTest::newRow("header only") << QByteArray("%PDF-1.7\n") << cannot;
    QTest::newRow("first bytes of a PDF")
        << QByteArray::fromStdString(m_threePages.substr(0, m_threePages.size() / 4)) << cannot;
    QTest::newRow("no pages") << QByteArray::fromStdString(makeEmptyPdf())
                              << "\"bad.pdf\" has no pages";
}

void tst_PdfViewerWindow::badBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);

    viewer::PdfViewerWindow window;
    window.showDocument("Good", m_threePages, 1);
    try {
        window.showDocument("bad.pdf", bytes.toStdString(), 0);
        QFAIL("bad bytes were displayed");
    } catch (const std::runtime_error& error) {
        QVERIFY2(QString(error.what()).startsWith(message), error.what());
        QVERIFY2(!QString(error.what()).contains("no error"), error.what());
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
    QTRY_VERIFY(drawsBlack());
}

QTEST_MAIN(tst_PdfViewerWindow)
#include "tst_pdfviewerwindow.moc"
