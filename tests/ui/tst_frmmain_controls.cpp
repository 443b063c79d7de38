// SPDX-License-Identifier: Apache-2.0
// The window's controls as a user meets them: the progress bar seen part way through a long run,
// at every step of one, and at the screen's pace where it must be up to date,
// the status line with a message longer than one line and after each change to it, buttons worked
// from the keyboard, and text typed into a list's edit part.

#include "FakeAutomation.h"
#include "ScriptedPrompts.h"
#include "WindowDriver.h"
#include "batch/Operation.h"
#include "ui/StatusLine.h"
#include "ui/WindowReporter.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

using batch::BatchOperation;

// What the window shows of widget on the screen now: the pixels last painted, not a fresh
// rendering.
QImage onScreen(QWidget* widget)
{
    QWidget* window = widget->window();
    const QPoint at = widget->mapTo(window, QPoint(0, 0));
    return window->screen()
        ->grabWindow(window->winId(), at.x(), at.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// widget rendered afresh, as it should look in its state now.
QImage rendered(QWidget* widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Counts the paint events widget receives that reach into area (by default the whole widget).
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget, QRect area = {})
        : m_area(area.isNull() ? widget->rect() : area)
    {
        widget->installEventFilter(this);
    }

    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint &&
            static_cast<QPaintEvent*>(event)->region().intersects(m_area)) {
            ++count;
        }
        return false;
    }

private:
    QRect m_area;
};

// An interval no test outlasts: the bar is painted at once only where it must be.
constexpr std::chrono::nanoseconds kLongInterval = std::chrono::hours(1);

// In a list of bar values: the event loop runs here.
constexpr int kEventLoop = -1;

} // namespace

class tst_frmMainControls : public QObject {
    Q_OBJECT

private slots:
    void barMovesDuringTheRun();
    void barShownAtEveryStep_data();
    void barShownAtEveryStep();
    void barUpToDateWhereItMustBe_data();
    void barUpToDateWhereItMustBe();
    void barPaintedAtTheScreensPace();
    void longRunPaintsTheBarSeldom();
    void longStatusShownWhole();
    void statusLineFollowsChanges_data();
    void statusLineFollowsChanges();
    void enterClicksButtons_data();
    void enterClicksButtons();
    void typedListText_data();
    void typedListText();
};

void tst_frmMainControls::barMovesDuringTheRun()
{
    // A run over 400 pages fails on page 201: while its message is up the bar must show the
    // run's progress, half full, as painted during the run.
    fakes::FakeObjectFactory factory;
    factory.state().setPages(400);
    factory.state().failCall = "SetTextSize";
    factory.state().failPage = 200;
    WindowDriver window(&factory);
    window.open("/docs/report.pdf");
    window.placement(".25", "inches", "left", ".25", "inches", "bottom");
    QProgressBar* bar = window.bar();
    QTest::qWait(1);
    const QImage empty = onScreen(bar);
    QCOMPARE(empty, rendered(bar));

    QImage shown;
    QImage expected;
    int value = -1;
    window.prompts.expectMessage([&] {
        shown = onScreen(bar);
        expected = rendered(bar);
        value = bar->value();
    });
    window.run(BatchOperation::InsertPageNumbers, "1", "400");
    QVERIFY2(window.status().startsWith("Status: Err: Page 201: "), qPrintable(window.status()));
    QCOMPARE(value, 200);
    QVERIFY(expected != empty);
    QVERIFY(shown == expected);
}

void tst_frmMainControls::barShownAtEveryStep_data()
{
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QList<int>>("values"); // the values shown in turn, from an empty bar

    QList<int> up;
    for (int value = 1; value <= 1000; ++value) {
        up.append(value);
    }
    // Several values to a pixel: most steps move nothing, the others a pixel.
    QTest::newRow("a long run") << 1000 << up;
    // Far fewer values than pixels: every step moves the end by many pixels.
    QTest::newRow("a short run") << 7 << QList<int>{1, 2, 3, 4, 5, 6, 7};
    // A second run starts from the first one's full bar.
    QTest::newRow("full, then empty again") << 40 << QList<int>{40, 0, 1, 20};
    QTest::newRow("jumps both ways") << 300 << QList<int>{150, 149, 300, 3, 151, 299};
}

void tst_frmMainControls::barShownAtEveryStep()
{
    // What the bar shows after every change the run makes is what it looks like afresh: no part
    // of an earlier state is left on the screen, whichever part of it was painted.
    QFETCH(int, maximum);
    QFETCH(QList<int>, values);

    fakes::FakeObjectFactory factory;
    WindowDriver window(&factory);
    QProgressBar* bar = window.bar();
    // Without an interval between paints: every change is painted as it comes.
    ui::WindowReporter reporter(*window.find<QLabel>("lblStatus"), *bar, {},
                                std::chrono::nanoseconds(0));
    reporter.showProgress(0, float(maximum), 0);
    QTest::qWait(1);
    QCOMPARE(onScreen(bar), rendered(bar));
    for (int value : values) {
        reporter.showProgress(0, float(maximum), float(value));
        QCOMPARE(bar->value(), value);
        const QImage shown = onScreen(bar);
        if (shown != rendered(bar)) {
            QFAIL(qPrintable(
                QString("the bar at %1 of %2 is not shown as it looks").arg(value).arg(maximum)));
        }
    }
}

void tst_frmMainControls::barUpToDateWhereItMustBe_data()
{
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QList<int>>("values"); // from an empty bar, each step within the interval
    QTest::addColumn<QString>("then");      // what must show the bar as it is now

    QList<int> up;
    for (int value = 1; value <= 700; ++value) {
        up.append(value);
    }
    QTest::newRow("the last step") << 1000 << up << "maximum";
    QTest::newRow("leaving the start") << 100 << QList<int>{} << "start";
    // Back from a bar painted part full, not from the step off the start.
    QTest::newRow("back to the start") << 1000 << (up + QList<int>{kEventLoop, 350}) << "minimum";
    QTest::newRow("a status change") << 1000 << up << "status";
    QTest::newRow("the event loop") << 1000 << up << "events";
    // Parts of the bar painted by the event loop in between, at other ends than the last one
    // painted at once or shown now.
    const QList<int> toAndFro{1, 280, kEventLoop, 40, 150, kEventLoop, 20, 60};
    QTest::newRow("to and fro, then a status change") << 300 << toAndFro << "status";
    QTest::newRow("to and fro, then the last step") << 300 << toAndFro << "maximum";
    QTest::newRow("to and fro, then the event loop") << 300 << toAndFro << "events";
}

void tst_frmMainControls::barUpToDateWhereItMustBe()
{
    // Moves within the interval wait for the event loop, so the bar lags behind them; then the
    // run's last step, a step off or back to the start, a new status or the event loop shows it
    // exactly as it looks afresh.
    QFETCH(int, maximum);
    QFETCH(QList<int>, values);
    QFETCH(QString, then);

    fakes::FakeObjectFactory factory;
    WindowDriver window(&factory);
    QProgressBar* bar = window.bar();
    auto* status = window.find<QLabel>("lblStatus");
    ui::WindowReporter reporter(*status, *bar, {}, kLongInterval);
    reporter.showProgress(0, float(maximum), 0);
    QTest::qWait(1);
    const PaintCounter paints(bar);
    for (int value : values) {
        if (value == kEventLoop) {
            QCoreApplication::processEvents();
        } else {
            reporter.showProgress(0, float(maximum), float(value));
            QCOMPARE(bar->value(), value);
        }
    }
    // Leaving the start paints at once, and so may each run of the event loop. Counted before
    // the fresh rendering, which paints too.
    const int paintedDuringSteps = paints.count;
    QVERIFY2(paintedDuringSteps <= 1 + values.count(kEventLoop),
             qPrintable(QString::number(paintedDuringSteps)));
    if (!values.isEmpty() && values.last() != kEventLoop) {
        QVERIFY(onScreen(bar) != rendered(bar));
    }

    const int paintedBefore = paints.count;
    if (then == "maximum") {
        reporter.showProgress(0, float(maximum), float(maximum));
    } else if (then == "minimum") {
        reporter.showProgress(0, float(maximum), 0);
    } else if (then == "start") {
        reporter.showProgress(0, float(maximum), 1);
    } else if (then == "status") {
        reporter.showStatus("Status: 70% Completed");
    } else {
        QCoreApplication::processEvents();
    }
    QVERIFY(paints.count > paintedBefore);
    QCOMPARE(onScreen(bar), rendered(bar));
    if (then == "status") {
        // The status line as shown above the bar, which covers its lowest row.
        const QRect above(0, 0, status->width(),
                          std::min(status->height(), bar->y() - status->y()));
        QCOMPARE(onScreen(status).copy(above), rendered(status).copy(above));
    }
}

void tst_frmMainControls::barPaintedAtTheScreensPace()
{
    // Many steps in quick succession, with the default interval: the bar is painted no more
    // often than once a frame, besides leaving the start and reaching the end, and shows the end.
    constexpr int steps = 10000;
    fakes::FakeObjectFactory factory;
    WindowDriver window(&factory);
    QProgressBar* bar = window.bar();
    ui::WindowReporter reporter(*window.find<QLabel>("lblStatus"), *bar);
    reporter.showProgress(0, steps, 0);
    QTest::qWait(1);
    const PaintCounter paints(bar);
    QElapsedTimer clock;
    clock.start();
    for (int value = 1; value <= steps; ++value) {
        reporter.showProgress(0, steps, float(value));
    }
    const auto elapsed = std::chrono::nanoseconds(clock.nsecsElapsed());
    const QString counted = QString("%1 paints in %2 ms")
                                .arg(paints.count)
                                .arg(std::chrono::duration<double, std::milli>(elapsed).count());
    QVERIFY2(paints.count <= 2 + elapsed / ui::WindowReporter::kFrameInterval, qPrintable(counted));
    QVERIFY2(paints.count < steps / 100, qPrintable(counted));
    QCOMPARE(onScreen(bar), rendered(bar));
}

void tst_frmMainControls::longRunPaintsTheBarSeldom()
{
    // The window's own run over many pages paints its bar far fewer times than it has pages:
    // at each new percentage in the status line, and otherwise at most once a frame. It ends
    // with the bar as it looks afresh.
    constexpr int pages = 3000;
    constexpr int percentages = 100;
    fakes::FakeObjectFactory factory;
    factory.state().setPages(pages);
    WindowDriver window(&factory);
    window.open("/docs/report.pdf");
    window.placement(".25", "inches", "left", ".25", "inches", "bottom");
    QProgressBar* bar = window.bar();
    QTest::qWait(1);
    // The status line overlaps the bar's top row, which its own paints take in: only paints of
    // the bar below that row count.
    const PaintCounter paints(bar, QRect(0, bar->height() / 2, bar->width(), bar->height() / 2));
    QElapsedTimer clock;
    clock.start();
    window.run(BatchOperation::InsertPageNumbers, "1", QString::number(pages));
    const auto elapsed = std::chrono::nanoseconds(clock.nsecsElapsed());
    const int painted = paints.count;
    QCOMPARE(window.status(), QStringLiteral("Status: 100% Completed"));
    QCOMPARE(bar->value(), bar->maximum());
    const QString counted = QString("%1 paints in %2 ms")
                                .arg(painted)
                                .arg(std::chrono::duration<double, std::milli>(elapsed).count());
    // Besides: the empty bar at the start, leaving it, and the full bar.
    QVERIFY2(painted <= 3 + percentages + elapsed / ui::WindowReporter::kFrameInterval,
             qPrintable(counted));
    QVERIFY2(painted < pages / 10, qPrintable(counted));
    QCOMPARE(onScreen(bar), rendered(bar));
}

void tst_frmMainControls::longStatusShownWhole()
{
    fakes::FakeObjectFactory factory;
    WindowDriver window(&factory);
    auto* status = window.find<QLabel>("lblStatus");
    QProgressBar* bar = window.bar();
    const QSize designSize = window.window.size();
    const QRect designStatus = status->geometry();
    const QRect designBar = bar->geometry();

    // A reason with a long path in it, which no word boundary breaks.
    const QString reason = "/srv/archive/" + QString(120, 'x') +
                           "/report.pdf is damaged beyond repair: unable to find trailer "
                           "dictionary while recovering damaged file";
    factory.state().openError = reason.toStdString();
    window.open("/docs/report.pdf");
    const QString text = "Status: Err: " + reason;
    QCOMPARE(window.status(), text);

    // Room for the whole text: at least the lines its width fills, on a wrapping line that
    // stays inside the window, the bar below it and the window grown to hold both.
    const QFontMetrics metrics(status->font());
    const int lines =
        static_cast<int>(std::ceil(metrics.horizontalAdvance(text) / double(status->width())));
    QVERIFY(lines >= 3);
    QVERIFY2(status->height() >= lines * metrics.height(), qPrintable(QString::number(lines)));
    QCOMPARE(status->geometry().topLeft(), designStatus.topLeft());
    QCOMPARE(status->width(), designStatus.width());
    QCOMPARE(bar->y() - status->geometry().bottom(), designBar.y() - designStatus.bottom());
    QCOMPARE(bar->geometry().bottom() + 1, window.window.height());
    QVERIFY(window.window.height() > designSize.height());
    QVERIFY(status->toolTip().isEmpty());

    // A short text again: everything back in its usual place.
    factory.state().openError.clear();
    window.open("/docs/report.pdf");
    QCOMPARE(window.status(), QStringLiteral("Status: PDF Opened"));
    QCOMPARE(status->geometry(), designStatus);
    QCOMPARE(bar->geometry(), designBar);
    QCOMPARE(window.window.size(), designSize);
}

void tst_frmMainControls::statusLineFollowsChanges_data()
{
    QTest::addColumn<QString>("change");

    QTest::newRow("text") << "text";
    QTest::newRow("font") << "font";
    QTest::newRow("width") << "width";
    QTest::newRow("alignment") << "alignment";
}

void tst_frmMainControls::statusLineFollowsChanges()
{
    // A line drawn and measured once, then changed, looks and measures as a line given the
    // changed state from the start.
    QFETCH(QString, change);

    const auto setUp = [&](ui::StatusLine& line, bool changed) {
        QFont font = line.font();
        font.setPointSize(changed && change == "font" ? 14 : 9);
        line.setFont(font);
        line.setText(changed && change == "text" ? "Status: 50% Completed"
                                                 : "Status: Err: Check Page Number");
        line.setAlignment((changed && change == "alignment" ? Qt::AlignRight : Qt::AlignLeft) |
                          Qt::AlignVCenter);
        line.resize(changed && change == "width" ? 90 : 300, 40);
    };
    ui::StatusLine line;
    setUp(line, false);
    const QImage before = rendered(&line);
    const int heightBefore = line.heightForWidth(line.width());
    setUp(line, true);
    ui::StatusLine fresh;
    setUp(fresh, true);

    QCOMPARE(line.heightForWidth(line.width()), fresh.heightForWidth(fresh.width()));
    const QImage after = rendered(&line);
    QCOMPARE(after, rendered(&fresh));
    QVERIFY(after != before || line.heightForWidth(line.width()) != heightBefore);
}

void tst_frmMainControls::enterClicksButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");

    QTest::newRow("Open PDF, Return") << "cmdOpen" << int(Qt::Key_Return);
    QTest::newRow("Open PDF, Enter") << "cmdOpen" << int(Qt::Key_Enter);
    QTest::newRow("Perform Automation, Return") << "cmdAutomate" << int(Qt::Key_Return);
    QTest::newRow("Show PDF/Acrobat, Enter") << "cmdShowHide" << int(Qt::Key_Enter);
}

void tst_frmMainControls::enterClicksButtons()
{
    QFETCH(QString, button);
    QFETCH(int, key);

    fakes::FakeObjectFactory factory;
    WindowDriver window(&factory);
    if (button == "cmdOpen") {
        window.prompts.setNextOpenFileName("/docs/report.pdf");
    } else {
        window.open("/docs/report.pdf");
        window.placement(".25", "inches", "left", ".25", "inches", "bottom");
        window.pick(BatchOperation::InsertPageNumbers);
    }
    factory.state().takeLog();

    auto* control = window.find<QPushButton>(button);
    control->setFocus();
    QCOMPARE(QApplication::focusWidget(), control);
    QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key));

    const std::vector<std::string> log = factory.state().takeLog();
    QVERIFY(!log.empty());
    if (button == "cmdOpen") {
        QCOMPARE(window.openCaption(), QStringLiteral("Close PDF"));
    } else if (button == "cmdAutomate") {
        QCOMPARE(window.status(), QStringLiteral("Status: 100% Completed"));
    } else {
        QCOMPARE(log.front(), std::string("Create document view"));
    }
}

void tst_frmMainControls::typedListText_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("pickedFirst"); // the row picked before typing, -1 for none
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("from"); // From afterwards: the operation's Click sets it

    QTest::newRow("an operation's text, in another case")
        << "cmbBatchProcess" << -1 << "insert main link" << 1 << "Insert Main Link"
        << "2";
    QTest::newRow("a unit's text with blanks") << "cmbXUnits" << -1 << "  points " << 1 << "Points"
                                               << "1";
    QTest::newRow("another row than the one picked")
        << "cmbYDirection" << 0 << "center" << 2 << "Center"
        << "1";
    QTest::newRow("no row's text, none picked")
        << "cmbXUnits" << -1 << "furlongs" << -1 << "Select Units"
        << "1";
    QTest::newRow("no row's text, a row picked") << "cmbYDirection" << 0 << "sideways" << 0 << "Top"
                                                 << "1";
    QTest::newRow("emptied") << "cmbBatchProcess" << 2 << "" << 2 << "Insert Print Link"
                             << "1";
}

void tst_frmMainControls::typedListText()
{
    QFETCH(QString, list);
    QFETCH(int, pickedFirst);
    QFETCH(QString, typed);
    QFETCH(int, row);
    QFETCH(QString, shown);
    QFETCH(QString, from);

    WindowDriver window;
    if (pickedFirst >= 0) {
        window.pick(list, pickedFirst);
    }
    auto* control = window.find<QComboBox>(list);
    control->setFocus();
    control->lineEdit()->selectAll();
    QTest::keyClick(control, Qt::Key_Backspace);
    QTest::keyClicks(control, typed);
    // Tab moves on to the next control: the list loses the focus.
    QTest::keyClick(control, Qt::Key_Tab);
    QVERIFY(!control->hasFocus());

    QCOMPARE(control->currentIndex(), row);
    QCOMPARE(control->currentText(), shown);
    QCOMPARE(window.from()->text(), from);
}

QTEST_MAIN(tst_frmMainControls)
#include "tst_frmmain_controls.moc"
