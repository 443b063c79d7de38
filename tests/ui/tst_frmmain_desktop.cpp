// SPDX-License-Identifier: Apache-2.0
// The window and its viewer on a desktop whose window manager places windows and draws their
// frames: where the viewer goes beside the main window and who keeps the focus. It needs an X
// display; ctest runs it under xvfb-run, at several screen sizes, and the test starts openbox on
// that display itself.

#include "PdfFixtures.h"
#include "WindowDriver.h"
#include "batch/Operation.h"
#include "engine/qpdf/QpdfObjectFactory.h"
#include "viewer/PdfViewerWindow.h"

#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <memory>

using batch::BatchOperation;

namespace {

// The size the viewer asks for; the screen may allow less.
constexpr QSize kViewerWanted(800, 900);

// The window, its viewer and the engine between them, composed as the program composes them.
// The window is not shown yet.
struct Desktop {
    Desktop() : factory(&viewer), job(&factory, WindowDriver::Start::NotShown)
    {
        viewer.setAnchor(&job.window);
    }

    viewer::PdfViewerWindow viewer;
    engine::QpdfObjectFactory factory;
    WindowDriver job;
};

QString describe(const QRect& rect)
{
    return QDebug::toString(rect);
}

} // namespace

class tst_frmMainDesktop : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void viewerBesideWindow_data();
    void viewerBesideWindow();
    void showAfterRun();

private:
    QString makePdf(const QString& name, int count);
    // Fails unless the viewer is shown where placementFor puts it beside the main window, both
    // frames inside the screen's available area, apart wherever the screen leaves room, and the
    // main window keeps the focus.
    static void verifyBesideWindow(Desktop& desktop);

    QProcess m_windowManager;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_frmMainDesktop::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        QSKIP("needs an X display (ctest runs it under xvfb-run with a window manager)");
    }
    m_windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_windowManager.start(QStringLiteral(TESSARN_OPENBOX), {QStringLiteral("--sm-disable")});
    QVERIFY2(m_windowManager.waitForStarted(), "openbox could not be started");
    // The window manager is at work once it has framed a window.
    QWidget probe;
    probe.resize(100, 100);
    probe.show();
    QVERIFY(QTest::qWaitForWindowExposed(&probe));
    QTRY_VERIFY_WITH_TIMEOUT(!probe.windowHandle()->frameMargins().isNull(), 20000);
}

void tst_frmMainDesktop::cleanupTestCase()
{
    if (m_windowManager.state() != QProcess::NotRunning) {
        m_windowManager.terminate();
        m_windowManager.waitForFinished();
    }
}

void tst_frmMainDesktop::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString tst_frmMainDesktop::makePdf(const QString& name, int count)
{
    fixtures::Document doc;
    for (int i = 0; i < count; ++i) {
        doc.pages.push_back(fixtures::page(612, 792));
    }
    const QString file = m_dir->filePath(name);
    fixtures::write(file.toStdString(), doc);
    return file;
}

void tst_frmMainDesktop::verifyBesideWindow(Desktop& desktop)
{
    viewer::PdfViewerWindow& viewer = desktop.viewer;
    ui::frmMain& window = desktop.job.window;
    QTRY_VERIFY(viewer.isVisible() && viewer.windowHandle()->isExposed());
    const QRect available = window.screen()->availableGeometry();
    const QRect main = window.frameGeometry();
    const QRect expected = viewer::PdfViewerWindow::placementFor(available, main, kViewerWanted);
    QTRY_VERIFY2(viewer.frameGeometry() == expected,
                 qPrintable(describe(viewer.frameGeometry()) + " instead of " + describe(expected) +
                            " beside " + describe(main)));
    QVERIFY2(available.contains(main), qPrintable(describe(main)));
    QVERIFY(available.contains(viewer.frameGeometry()));
    if (available.width() - main.width() >= 400) {
        QVERIFY(!viewer.frameGeometry().intersects(main));
    }
    QTRY_COMPARE(QApplication::activeWindow(), &window);
}

void tst_frmMainDesktop::viewerBesideWindow_data()
{
    QTest::addColumn<bool>("atStart");
    // As the desktop entry starts the program on a file (main.cpp): the window shown and the
    // file opened as soon as the event loop runs, before the window manager has placed it.
    QTest::newRow("file given at start") << true;
    QTest::newRow("Open PDF") << false;
}

void tst_frmMainDesktop::viewerBesideWindow()
{
    QFETCH(bool, atStart);

    const QString file = makePdf("report.pdf", 4);
    Desktop desktop;
    ui::frmMain& window = desktop.job.window;
    window.show();
    if (atStart) {
        QTimer::singleShot(0, &window, [&] { window.openDocument(file); });
    } else {
        QVERIFY(QTest::qWaitForWindowActive(&window));
        desktop.job.open(file);
    }
    verifyBesideWindow(desktop);
    QCOMPARE(desktop.job.status(), QStringLiteral("Status: PDF Opened"));
}

void tst_frmMainDesktop::showAfterRun()
{
    const QString file = makePdf("report.pdf", 4);
    Desktop desktop;
    WindowDriver& job = desktop.job;
    job.window.show();
    QTimer::singleShot(0, &job.window, [&] { job.window.openDocument(file); });
    QTRY_VERIFY(desktop.viewer.isVisible() && desktop.viewer.windowHandle()->isExposed());
    QVERIFY(QTest::qWaitForWindowActive(&job.window));

    // The run hides the viewer; Show brings it back beside the window, title bar and all.
    job.placement(".25", "inches", "left", ".25", "inches", "bottom");
    job.run(BatchOperation::InsertPageNumbers, "1", "4");
    QCOMPARE(job.status(), QStringLiteral("Status: 100% Completed"));
    QVERIFY(!desktop.viewer.isVisible());
    job.click("cmdShowHide");
    verifyBesideWindow(desktop);
    if (QTest::currentTestFailed()) {
        return;
    }
    const QRect available = job.window.screen()->availableGeometry();
    QVERIFY(desktop.viewer.frameGeometry().height() <= available.height());
    QVERIFY2(desktop.viewer.geometry().top() > available.top(),
             qPrintable(describe(desktop.viewer.geometry())));

    // Shown again after another run, it goes back to the same place.
    const QRect shown = desktop.viewer.frameGeometry();
    job.run(BatchOperation::InsertPageNumbers, "1", "4");
    job.click("cmdShowHide");
    verifyBesideWindow(desktop);
    QCOMPARE(desktop.viewer.frameGeometry(), shown);
}

QTEST_MAIN(tst_frmMainDesktop)
#include "tst_frmmain_desktop.moc"
