// SPDX-License-Identifier: Apache-2.0
#include "WindowDriver.h"
#include "batch/Operation.h"
#include "ui/frmMain.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTest>

#include <cmath>
#include <memory>
#include <stdexcept>

using batch::BatchOperation;

// Checks the main window's layout, captions, focus order, lists and page fields by driving the
// real window with simulated clicks and keys. Each test function builds its own WindowDriver, so
// that every data row starts from a fresh window and no state passes between rows. The driver gets
// no automation factory and no prompt answers are queued, so a prompt that appears fails the test.
// Expected positions are kept in twips and turned into pixels by the same helper for the window
// and its controls.
Q_DECLARE_METATYPE(BatchOperation)

namespace {

// Pixels of a length in twips at the screen's logical resolution.
int pixels(int twips, qreal dotsPerInch)
{
    // An inch has 1440 twips. At 96 dots per inch the window's width of 5415 twips gives 5415 * 96
    // / 1440 = 361 pixels, and its height of 4455 gives 297.
    return static_cast<int>(std::lround(twips * dotsPerInch / 1440.0));
}

// The text a control shows: its caption, or the edit part of a list.
QString shownText(const QWidget* control)
{
    // QAbstractButton covers both the push buttons and the radio buttons.
    if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
        return button->text();
    }
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        return label->text();
    }
    if (const auto* field = qobject_cast<const QLineEdit*>(control)) {
        return field->text();
    }
    // For an editable list currentText is the text of the edit part, so this also returns the
    // prompt shown while no row is selected.
    if (const auto* list = qobject_cast<const QComboBox*>(control)) {
        return list->currentText();
    }
    // Anything else, such as the progress bar, counts as showing nothing; the row for pBar1
    // expects this empty text.
    return QString();
}

QString pageRange(int first, int last)
{
    // pageRange(2, 5) gives "2,3,4,5"; when first is greater than last the result is empty.
    QStringList pages;
    for (int page = first; page <= last; ++page) {
        pages << QString::number(page);
    }
    return pages.join(QLatin1Char(','));
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data is not a test itself:
// it fills the table for the slot of the same name, which then runs once per row and reads its
// values with QFETCH.
class tst_frmMain : public QObject {
    Q_OBJECT

private slots:
    void stateAfterStart();
    void controls_data();
    void controls();
    void captionsFit();
    void focusOrder();
    void listRows_data();
    void listRows();
    void fromCorrection_data();
    void fromCorrection();
    void chooseOperation_data();
    void chooseOperation();
    void switchOption();
};

void tst_frmMain::stateAfterStart()
{
    WindowDriver window;

    QCOMPARE(window.window.windowTitle(), QStringLiteral("Tessarn Automation"));
    const QScreen* screen = window.window.screen();
    QCOMPARE(window.window.size(), QSize(pixels(5415, screen->logicalDotsPerInchX()),
                                         pixels(4455, screen->logicalDotsPerInchY())));
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    QCOMPARE(window.window.minimumSize(), window.window.maximumSize());

    QVERIFY(window.option(0)->isChecked());
    QVERIFY(!window.option(1)->isChecked());
    for (const char* name :
         {"txtPages0", "labels1", "txtPages1", "labels2", "labels0", "optPage0", "optPage1"}) {
        // isVisible is true only if the control and all its parents are shown, so these checks
        // depend on the driver having shown the window.
        QVERIFY2(window.find<QWidget>(name)->isVisible(), name);
    }
    for (const char* name : {"txtPages2", "labels3"}) {
        QVERIFY2(!window.find<QWidget>(name)->isVisible(), name);
    }
    // The page list has its starting text although the field is hidden, so the text can be read
    // whichever option is selected.
    QCOMPARE(window.pageList()->text(), QStringLiteral("0"));

    for (const char* name :
         {"cmbBatchProcess", "cmbXUnits", "cmbYUnits", "cmbXDirection", "cmbYDirection"}) {
        const auto* list = window.find<QComboBox>(name);
        QVERIFY2(list->isEditable(), name);
        // No row is selected at the start: the prompt text in the edit part is not one of the
        // rows, so code that reads the index must be ready for -1.
        QCOMPARE(list->currentIndex(), -1);
        // The prompt is real text in the edit part, where the user sees it.
        QCOMPARE(list->lineEdit()->text(), list->currentText());
        QVERIFY2(list->lineEdit()->isVisible(), name);
    }

    const auto* bar = window.find<QProgressBar>("pBar1");
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 0);

    QCOMPARE(QApplication::focusWidget(), window.find<QWidget>("cmdOpen"));
}

void tst_frmMain::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<int>("alignment"); // of a label's text, horizontally

    // The control's name serves as the row's name too, so a failure names the control. The four
    // numbers of a rectangle are left, top, width and height. The alignment matters for labels
    // only; the other controls leave it at 0 and controls() does not compare it.
    const auto row = [](const char* name, const char* text, QRect twips, int alignment = 0) {
        QTest::newRow(name) << QString::fromUtf8(name) << QString::fromUtf8(text) << twips
                            << alignment;
    };
    const int centred = Qt::AlignHCenter;
    const int right = Qt::AlignRight;
    const int left = Qt::AlignLeft;
    row("cmdOpen", "Open PDF", {120, 120, 2295, 375});
    row("cmdShowHide", "Show PDF/Acrobat", {2520, 120, 1935, 375});
    row("cmbBatchProcess", "Please Select an Option", {120, 720, 2295, 315});
    row("cmdAutomate", "Perform Automation", {2760, 720, 1695, 375});
    row("labels0", "Pages Selection", {120, 1200, 2295, 255}, centred);
    row("Xlabels", "Location X (Left/Right)", {2880, 1440, 2415, 255}, centred);
    row("optPage0", "From/To", {120, 1560, 1335, 255});
    row("txtXAmount", ".25", {2880, 1800, 975, 285});
    row("cmbXUnits", "Select Units", {3960, 1800, 1335, 315});
    row("labels1", "From:", {120, 1920, 735, 255}, right);
    row("txtPages0", "1", {960, 1920, 1455, 285});
    row("cmbXDirection", "Select From Direction", {2880, 2160, 2415, 315});
    row("labels2", "To:", {120, 2280, 735, 255}, right);
    row("txtPages1", "1", {960, 2280, 1455, 285});
    row("labelsY", "Location Y (Top/Bottom)", {2880, 2640, 2415, 255}, centred);
    row("optPage1", "Pages (Comma Separated)", {120, 2880, 2415, 255});
    row("txtYAmount", ".25", {2880, 2880, 975, 285});
    row("cmbYUnits", "Select Units", {3960, 2880, 1335, 315});
    row("labels3", "Pages:", {120, 3240, 735, 255}, right);
    row("txtPages2", "0", {960, 3240, 1455, 285});
    row("cmbYDirection", "Select From Direction", {2880, 3240, 2415, 315});
    row("lblStatus", "Status:", {240, 3840, 4935, 255}, left);
    row("pBar1", "", {0, 4080, 5415, 375});
}

// Every control at its place, converted from twips at the screen's resolution, with its text
// at start; labels with their alignment and no background of their own.
void tst_frmMain::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QRect, twips);
    QFETCH(int, alignment);

    WindowDriver window;
    const auto* control = window.find<QWidget>(name);
    const qreal dpiX = control->screen()->logicalDotsPerInchX();
    const qreal dpiY = control->screen()->logicalDotsPerInchY();
    const int left = pixels(twips.left(), dpiX);
    const int top = pixels(twips.top(), dpiY);
    // Each edge is rounded by itself and the size is the difference, so controls that share an
    // edge in twips share it in pixels. Rounding the width directly can differ: at 100 dots per
    // inch cmdOpen runs from 8 to 168, 160 pixels wide, while its 2295 twips alone round to 159.
    // The edge is left() + width() because QRect::right() is one less.
    QCOMPARE(control->geometry(),
             QRect(left, top, pixels(twips.left() + twips.width(), dpiX) - left,
                   pixels(twips.top() + twips.height(), dpiY) - top));
    QCOMPARE(shownText(control), text);

    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        // The mask drops the vertical flags, which the table does not state.
        QCOMPARE(int(label->alignment() & Qt::AlignHorizontal_Mask), alignment);
        QVERIFY(!label->autoFillBackground());
    }
}

// Every caption shows whole in its control at the window's font: the text and the style's
// margins fit the control's width, and a line of text fits its height.
void tst_frmMain::captionsFit()
{
    WindowDriver window;
    window.chooseOption(1); // shows the page list's caption too

    for (const auto* control : window.window.findChildren<QWidget*>()) {
        // Only the window's direct children are measured. Inner parts, such as the edit field
        // inside a list, are reached through the control that owns them.
        if (control->parentWidget() != &window.window) {
            continue;
        }
        const QStyle* style = control->style();
        const QFontMetrics metrics(control->font());
        const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, control);
        QStringList texts = {shownText(control)};
        // room starts as the full width, which is what labels and the progress bar keep; the
        // branches below take off what the style needs for a button's frame or a radio button's
        // indicator.
        int room = control->width();
        if (qobject_cast<const QPushButton*>(control)) {
            room -= 2 * frame + style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, control);
        } else if (qobject_cast<const QRadioButton*>(control)) {
            room -= style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, control) +
                    style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, control);
        } else if (const auto* list = qobject_cast<const QComboBox*>(control)) {
            room = list->lineEdit()->width() - 4; // a line edit's text margins
            // Any row can become the shown text, so each must fit beside the arrow, not only the
            // prompt that texts already holds.
            for (int row = 0; row < list->count(); ++row) {
                texts << list->itemText(row);
            }
        } else if (qobject_cast<const QLineEdit*>(control)) {
            // A line edit scrolls text that is too long, so only its height is checked, less the
            // frame above and below.
            QVERIFY2(metrics.height() <= control->height() - 2 * frame,
                     qPrintable(control->objectName()));
            continue;
        }
        for (const QString& text : texts) {
            QVERIFY2(metrics.horizontalAdvance(text) <= room,
                     qPrintable(control->objectName() + ": " + text));
        }
        QVERIFY2(metrics.height() <= control->height(), qPrintable(control->objectName()));
    }
}

void tst_frmMain::focusOrder()
{
    WindowDriver window;
    // The last name repeats the first: after a full round Tab must come back to cmdOpen. optPage1,
    // which is not selected at the start, and txtPages2, which is hidden, are not stops in this
    // round.
    const QStringList expected = {"cmdOpen",    "cmbBatchProcess", "optPage0",      "txtPages0",
                                  "txtPages1",  "cmdShowHide",     "cmdAutomate",   "cmbXDirection",
                                  "txtXAmount", "cmbXUnits",       "cmbYDirection", "txtYAmount",
                                  "cmbYUnits",  "cmdOptions",      "cmdOpen"};
    QStringList visited = {QApplication::focusWidget()->objectName()};
    for (qsizetype step = 1; step < expected.size(); ++step) {
        // The key goes to whichever control has the focus at that moment, so each press carries on
        // from where the last one led. The lists are compared only after the round, so a failure
        // concerns the whole path.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, expected);
}

void tst_frmMain::listRows_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<int>>("data");

    const QStringList units = {"Twips",  "Points",      "Pixels",      "Characters",
                               "Inches", "Millimeters", "Centimeters", "HiMetric"};
    // An empty data list says that the rows carry no item data at all, which listRows checks
    // separately.
    QTest::newRow("operations") << "cmbBatchProcess"
                                << QStringList{"Insert Page Numbers", "Insert Main Link",
                                               "Insert Print Link"}
                                << QList<int>{};
    // The data of the units starts at 1, so it is one more than the row's index.
    QTest::newRow("X units") << "cmbXUnits" << units << QList<int>{1, 2, 3, 4, 5, 6, 7, 8};
    QTest::newRow("Y units") << "cmbYUnits" << units << QList<int>{1, 2, 3, 4, 5, 6, 7, 8};
    QTest::newRow("X direction") << "cmbXDirection" << QStringList{"Left", "Right", "Center"}
                                 << QList<int>{0, 1, 2};
    // Here the data does not follow the row order: Top is row 0 with data 1, and Bottom is row 1
    // with data 0. Code that used the index in place of the data would swap the two.
    QTest::newRow("Y direction") << "cmbYDirection" << QStringList{"Top", "Bottom", "Center"}
                                 << QList<int>{1, 0, 2};
}

// The rows in their order with their item data, as the code reads them: the selected index and
// the data of that row; picking a row selects exactly it, and typing adds none.
void tst_frmMain::listRows()
{
    QFETCH(QString, name);
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, data);

    WindowDriver window;
    auto* list = window.find<QComboBox>(name);
    QCOMPARE(list->count(), texts.size());
    for (int row = 0; row < list->count(); ++row) {
        QCOMPARE(list->itemText(row), texts[row]);
        const QVariant item = list->itemData(row);
        if (data.isEmpty()) {
            QVERIFY(!item.isValid());
        } else {
            // The stored type is compared first, because value() would convert, for instance, a
            // number held as text and hide the difference.
            QCOMPARE(item.metaType(), QMetaType::fromType<qint32>());
            QCOMPARE(item.value<qint32>(), data[row]);
        }
    }

    // The last row is picked because it can be mistaken neither for the starting index -1 nor for
    // a default of 0.
    const int last = static_cast<int>(texts.size()) - 1;
    window.pick(name, last);
    QCOMPARE(list->currentIndex(), last);
    QCOMPARE(list->currentText(), texts.last());

    list->setFocus();
    // With everything selected the typed text replaces the old text. Return is the key that
    // matters: by default an editable QComboBox adds the entered text as a new row at that point,
    // and the count below would grow by one.
    list->lineEdit()->selectAll();
    QTest::keyClicks(list, QStringLiteral("typed"));
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(list->count(), texts.size());
}

void tst_frmMain::fromCorrection_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("leaving");
    QTest::addColumn<QString>("expected");

    // "2abc" stays as it is: its leading 2 is not less than 1, and an accepted text is not tidied
    // up. "abc" and the empty text have no leading number and are corrected like 0. The eight
    // texts for three fields make 24 rows.
    const QList<std::pair<const char*, const char*>> cases = {
        {"0", "1"}, {"-2", "1"}, {"0.5", "1"}, {"abc", "1"},
        {"", "1"},  {"1", "1"},  {"3", "3"},   {"2abc", "2abc"}};
    for (int leaving = 0; leaving < 3; ++leaving) {
        for (const auto& [from, expected] : cases) {
            QTest::addRow("From \"%s\", leaving txtPages%d", from, leaving)
                << QString::fromUtf8(from) << leaving << QString::fromUtf8(expected);
        }
    }
}

// Whichever page field the focus leaves, From is corrected to 1 when it reads less than 1;
// To and the page list are left as they are.
void tst_frmMain::fromCorrection()
{
    QFETCH(QString, from);
    QFETCH(int, leaving);
    QFETCH(QString, expected);

    WindowDriver window;
    // The page list can take the focus only while it is visible, which needs option 1; the From
    // and To fields need option 0.
    const int option = leaving == 2 ? 1 : 0;
    window.chooseOption(option);
    // Both texts would be wrong as a From value, so a correction applied to the wrong field would
    // show.
    window.to()->setText(QStringLiteral("-5"));
    window.pageList()->setText(QStringLiteral("0,x"));

    auto* field = window.find<QLineEdit>("txtPages" + QString::number(leaving));
    field->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), field);
    // When From itself is left, its text is typed as a user would. Otherwise it is set after the
    // other field has the focus, so that the bad value is in place at the moment the focus leaves.
    if (leaving == 0) {
        field->clear();
        QTest::keyClicks(field, from);
    } else {
        window.from()->setText(from);
    }
    // A click on the selected option moves the focus and changes nothing else.
    window.chooseOption(option);
    // Makes sure that the focus really moved; otherwise rows whose text stays the same, such as
    // "3", would pass without testing anything.
    QCOMPARE(QApplication::focusWidget(), window.option(option));

    QCOMPARE(window.from()->text(), expected);
    QCOMPARE(window.to()->text(), QStringLiteral("-5"));
    QCOMPARE(window.pageList()->text(), QStringLiteral("0,x"));
}

void tst_frmMain::chooseOperation_data()
{
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("option");
    QTest::addColumn<BatchOperation>("operation");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("pageList");

    const auto numbers = BatchOperation::InsertPageNumbers;
    const auto mainLink = BatchOperation::InsertMainLink;
    const auto print = BatchOperation::InsertPrintLink;
    // Both options expect the same result, so the page list must be rebuilt even while it is
    // hidden behind From/To.
    for (int option = 0; option < 2; ++option) {
        QTest::addRow("page numbers, To 7, option %d", option) << "7" << option << numbers << "1"
                                                               << "1,2,3,4,5,6,7";
        QTest::addRow("main link, To 7, option %d", option) << "7" << option << mainLink << "2"
                                                            << "2,3,4,5,6,7";
        QTest::addRow("print link, To 7, option %d", option) << "7" << option << print << "1"
                                                             << "1,2,3,4,5,6,7";
    }
    // From becomes 2 while To is 1, so the range holds no page and the list is empty.
    QTest::newRow("main link, To 1") << "1" << 0 << mainLink << "2"
                                     << "";
    // The fraction is cut off, not rounded: 5.7 ends the list at page 5, where rounding would add
    // page 6.
    QTest::newRow("To 5.7") << "5.7" << 0 << numbers << "1"
                            << "1,2,3,4,5";
    QTest::newRow("To abc") << "abc" << 0 << numbers << "1"
                            << "";
    QTest::newRow("To empty") << "" << 0 << numbers << "1"
                              << "";
    QTest::newRow("To negative") << "-3" << 0 << print << "1"
                                 << "";
    QTest::newRow("To the largest page") << "32767" << 1 << mainLink << "2" << pageRange(2, 32767);
    // Beyond the largest page number the list stops there.
    QTest::newRow("To 1e9") << "1e9" << 0 << numbers << "1" << pageRange(1, 32767);
    // 1e999 is too large for a double, yet it must end at the same last page as 1e9 does, and not
    // count as unreadable text, which gives an empty list.
    QTest::newRow("To beyond the double range")
        << "1e999" << 0 << mainLink << "2" << pageRange(2, 32767);
}

// Choosing an operation sets From to 2 for the main link and 1 otherwise and rebuilds the page
// list from From to To; To and the selected option stay.
void tst_frmMain::chooseOperation()
{
    QFETCH(QString, to);
    QFETCH(int, option);
    QFETCH(BatchOperation, operation);
    QFETCH(QString, from);
    QFETCH(QString, pageList);

    WindowDriver window;
    window.chooseOption(option);
    // 9 is neither of the values that an operation sets, so a From that was not reset shows. It
    // also tests the order: with To at 7, a list built before the reset would run from 9 to 7 and
    // be empty.
    window.from()->setText(QStringLiteral("9"));
    window.to()->setText(to);

    window.pick(operation);

    QCOMPARE(window.find<QComboBox>("cmbBatchProcess")->currentIndex(),
             batch::operation(operation).row());
    QCOMPARE(window.from()->text(), from);
    QCOMPARE(window.to()->text(), to);
    QCOMPARE(window.pageList()->text(), pageList);
    QVERIFY(window.option(option)->isChecked());
}

// Switching to the page list and back shows each pair again with its text unchanged.
void tst_frmMain::switchOption()
{
    WindowDriver window;
    window.from()->setText(QStringLiteral("3"));
    window.to()->setText(QStringLiteral("8"));
    // The list differs on purpose from the range 3 to 8: if switching rebuilt it, the text would
    // become "3,4,5,6,7,8" and the comparison below would fail.
    window.pageList()->setText(QStringLiteral("3,4,5"));
    const QStringList fromTo = {"txtPages0", "labels1", "txtPages1", "labels2"};
    const QStringList list = {"txtPages2", "labels3"};

    // The window starts on option 0, so the first click is a real change. The second round shows
    // that controls hidden once can be shown and hidden again.
    for (int option : {1, 0, 1, 0}) {
        window.chooseOption(option);
        QVERIFY(window.option(option)->isChecked());
        QVERIFY(!window.option(1 - option)->isChecked());
        for (const QString& name : fromTo) {
            QCOMPARE(window.find<QWidget>(name)->isVisible(), option == 0);
        }
        for (const QString& name : list) {
            QCOMPARE(window.find<QWidget>(name)->isVisible(), option == 1);
        }
        // The heading and the two option buttons belong to both choices and stay visible
        // throughout.
        for (const char* name : {"labels0", "optPage0", "optPage1"}) {
            QVERIFY(window.find<QWidget>(name)->isVisible());
        }
        QCOMPARE(window.from()->text(), QStringLiteral("3"));
        QCOMPARE(window.to()->text(), QStringLiteral("8"));
        QCOMPARE(window.pageList()->text(), QStringLiteral("3,4,5"));
    }
}

// Supplies main() with the QApplication that widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(tst_frmMain)
#include "tst_frmmain.moc"
