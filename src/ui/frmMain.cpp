// SPDX-License-Identifier: Apache-2.0
#include "ui/frmMain.h"

#include "batch/BatchRun.h"
#include "batch/Decoration.h"
#include "batch/Operation.h"
#include "batch/RunInputs.h"
#include "batch/Session.h"
#include "ui/OptionsDialog.h"
#include "ui/Prompts.h"
#include "ui/ScreenResolution.h"
#include "ui/StatusLine.h"
#include "ui/WindowReporter.h"
#include "units/Numbers.h"
#include "units/ScaleNumeric.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui {

namespace {

// Page numbers are 16-bit signed integers wherever they are used.
constexpr double kSmallestPage = -32768;
constexpr double kLargestPage = 32767;

// The one filter of the open and save dialogs.
const QString kAcrobatFiles = QStringLiteral("Acrobat Files (*.pdf)");

// The status line while "Show PDF/Acrobat" makes the copy the viewer displays, which takes
// seconds for a long document.
const QString kPreparingViewStatus = QStringLiteral("Status: Preparing the view\u2026");

// The busy cursor over the application for as long as it lives.
class BusyCursor {
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// A chosen path as the engine takes it: the file name's bytes, exactly as chosen (a name may
// begin or end with spaces).
std::string filePath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

// A path as the engine took it, for the window to show.
QString fromFilePath(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// Whether a focus change is the user moving to another control of the window, not the window
// losing the activation or a popup (a list's rows, a context menu) opening over the control.
bool focusMovedOn(const QEvent* event)
{
    const Qt::FocusReason reason = static_cast<const QFocusEvent*>(event)->reason();
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

QString fromView(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The close's decisions, asked through the window's prompts.
// The save dialog suggests the document's own folder and name; a file name chosen is saved as
// pdfSaveName makes it.
class WindowClosePrompts final : public batch::ClosePrompts {
public:
    WindowClosePrompts(QWidget* window, Prompts& prompts, QString document)
        : m_window(window), m_prompts(prompts), m_document(std::move(document))
    {
    }

    bool askYesNo(const std::string& title, const std::string& text) override
    {
        return m_prompts.askYesNo(m_window, fromStd(title), fromStd(text));
    }
    std::optional<std::string> saveFileName() override
    {
        const std::optional<QString> path =
            m_prompts.saveFileName(m_window, kAcrobatFiles, m_document);
        if (!path) {
            return std::nullopt;
        }
        m_chosen = pdfSaveName(*path);
        return filePath(m_chosen);
    }
    void message(const std::string& text) override { m_prompts.message(m_window, fromStd(text)); }

    // The path the last save dialog chose, as saved; "" when none was chosen.
    const QString& chosen() const { return m_chosen; }

private:
    QWidget* m_window;
    Prompts& m_prompts;
    QString m_document;
    QString m_chosen;
};

// The run's questions, asked with the window's input boxes and message box.
class WindowQuestions final : public batch::RunQuestions {
public:
    WindowQuestions(QWidget* window, Prompts& prompts) : m_window(window), m_prompts(prompts) {}

    std::string tocPage() override { return ask(batch::kTocPrompt, QStringLiteral("0")); }
    std::string linkText() override
    {
        return ask(batch::kLinkTextPrompt, QString::fromUtf8(batch::kDefaultLinkText));
    }
    bool proceedDespite(const std::string& warning) override
    {
        return m_prompts.askYesNo(m_window, QString::fromUtf8(batch::kWarningTitle),
                                  fromStd(batch::warningQuestion(warning)));
    }
    void message(const std::string& text) override { m_prompts.message(m_window, fromStd(text)); }

private:
    std::string ask(const char* prompt, const QString& initial)
    {
        return m_prompts
            .inputBox(m_window, QString::fromUtf8(prompt), QString::fromUtf8(batch::kPromptTitle),
                      initial)
            .toStdString();
    }

    QWidget* m_window;
    Prompts& m_prompts;
};

// The row of a list and its item data, as the run reads them.
batch::ListChoice choiceOf(const QComboBox* list)
{
    batch::ListChoice choice;
    choice.row = list->currentIndex();
    if (choice.row >= 0) {
        choice.itemData = list->currentData().value<qint32>();
    }
    return choice;
}

// The whole list 1,2,...,32767 has 185,495 characters; QLineEdit would cut it at its default
// limit of 32,767.
constexpr int kPageListMaxLength = 1 << 20;

// The window's client area in twips.
constexpr int kClientWidth = 5415;
constexpr int kClientHeight = 4455;

// The font shrinks in these steps, down to the smallest size, until every caption fits.
constexpr qreal kFontStep = 0.5;
constexpr qreal kSmallestFontSize = 6.0;

// A line edit draws its text this many pixels inside its contents on either side.
constexpr int kLineEditTextMargin = 2;

double leadingNumber(const QLineEdit* field)
{
    return units::leadingNumber(field->text().toStdString());
}

// A rectangle given in twips, in pixels at the converter's resolution. The edges are converted,
// not the width and height, so that controls whose edges meet in twips meet in pixels too.
QRect pixels(const units::ScaleNumeric& scale, int left, int top, int width, int height)
{
    const auto x = [&](int twips) {
        return static_cast<int>(std::lround(scale.DeviceTranslateX(
            twips, units::ScaleNumeric::Twips, units::ScaleNumeric::Pixels)));
    };
    const auto y = [&](int twips) {
        return static_cast<int>(std::lround(scale.DeviceTranslateY(
            twips, units::ScaleNumeric::Twips, units::ScaleNumeric::Pixels)));
    };
    return QRect(x(left), y(top), x(left + width) - x(left), y(top + height) - y(top));
}

void place(QWidget* control, const units::ScaleNumeric& scale, int left, int top, int width,
           int height)
{
    control->setGeometry(pixels(scale, left, top, width, height));
}

// Fills a list with rows and their item data, selects none and shows the prompt text in the
// edit part.
void fillList(QComboBox* list, const std::vector<std::pair<std::string_view, qint32>>& rows,
              const QString& prompt)
{
    for (const auto& [text, data] : rows) {
        list->addItem(fromView(text), QVariant::fromValue<qint32>(data));
    }
    list->setCurrentIndex(-1);
    list->setEditText(prompt);
}

// The rows of a unit list: the unit names, each with its code.
std::vector<std::pair<std::string_view, qint32>> unitRows()
{
    std::vector<std::pair<std::string_view, qint32>> rows;
    for (std::size_t row = 0; row < batch::kUnitNames.size(); ++row) {
        rows.emplace_back(batch::kUnitNames[row], static_cast<qint32>(row + 1));
    }
    return rows;
}

// The rows of a direction list with their direction codes.
std::vector<std::pair<std::string_view, qint32>>
directionRows(const std::array<batch::DirectionRow, 3>& directions)
{
    std::vector<std::pair<std::string_view, qint32>> rows;
    for (const batch::DirectionRow& direction : directions) {
        rows.emplace_back(direction.text, direction.code);
    }
    return rows;
}

// The room for text in the edit part of a list.
int editTextRoom(const QComboBox* list)
{
    QStyleOptionComboBox option;
    option.initFrom(list);
    option.editable = list->isEditable();
    option.frame = list->hasFrame();
    option.rect = list->rect();
    const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                      QStyle::SC_ComboBoxEditField, list);
    return field.width() - 2 * kLineEditTextMargin;
}

// Whether every caption of the window shows whole in its control at the fonts now in effect:
// the texts of buttons, option buttons and labels, the prompt and every row of each list in the
// edit part, and one line of text in the height of each text box.
bool captionsFit(const QWidget& window)
{
    for (const auto* button : window.findChildren<QAbstractButton*>()) {
        if (button->sizeHint().width() > button->width()) {
            return false;
        }
    }
    for (const auto* label : window.findChildren<QLabel*>()) {
        if (label->sizeHint().width() > label->width() ||
            label->sizeHint().height() > label->height()) {
            return false;
        }
    }
    for (const auto* list : window.findChildren<QComboBox*>()) {
        const QFontMetrics metrics(list->font());
        const int room = editTextRoom(list);
        if (metrics.horizontalAdvance(list->currentText()) > room) {
            return false;
        }
        for (int row = 0; row < list->count(); ++row) {
            if (metrics.horizontalAdvance(list->itemText(row)) > room) {
                return false;
            }
        }
    }
    for (const auto* field : window.findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly)) {
        const int frame = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, field);
        if (QFontMetrics(field->font()).height() > field->height() - 2 * frame) {
            return false;
        }
    }
    return true;
}

} // namespace

frmMain::frmMain(Prompts& prompts, automation::ObjectFactory* factory, QWidget* parent)
    : QWidget(parent), m_prompts(prompts), m_factory(factory)
{
    createControls();
    setTabOrders();

    connect(cmdOpen, &QPushButton::clicked, this, &frmMain::cmdOpen_Click);
    connect(cmdShowHide, &QPushButton::clicked, this, &frmMain::cmdShowHide_Click);
    connect(cmdAutomate, &QPushButton::clicked, this, &frmMain::cmdAutomate_Click);
    connect(cmdOptions, &QPushButton::clicked, this, &frmMain::cmdOptions_Click);
    // activated: only when the user picks a row, not when the code selects one.
    connect(cmbBatchProcess, &QComboBox::activated, this, &frmMain::cmbBatchProcess_Click);
    for (short index = 0; index < static_cast<short>(optPage.size()); ++index) {
        // An option's Click comes when it becomes selected, by the user or by the code.
        connect(optPage[index], &QRadioButton::toggled, this, [this, index](bool checked) {
            if (checked) {
                optPage_Click(index);
            }
        });
    }
    for (QLineEdit* field : txtPages) {
        field->installEventFilter(this);
    }
    for (QComboBox* list : findChildren<QComboBox*>()) {
        list->installEventFilter(this);
    }
    // Files dropped anywhere on the window go to takeDrop, also over the text boxes and lists,
    // which would otherwise take a file's address as text.
    setAcceptDrops(true);
    for (QWidget* control : findChildren<QWidget*>()) {
        if (control->acceptDrops()) {
            control->installEventFilter(this);
        }
    }

    Form_Load();
    fitFont();
    cmdOpen->setFocus();

    // The run's view of the status line and the bar starts from what they show now, and keeps
    // the bar's single-precision numbers from one run to the next.
    m_reporter = std::make_unique<WindowReporter>(*lblStatus, *pBar1, [this] { fitStatusLine(); });
    m_progress = std::make_unique<batch::Progress>(
        *m_reporter, lblStatus->text().toStdString(), static_cast<float>(pBar1->minimum()),
        static_cast<float>(pBar1->maximum()), static_cast<float>(pBar1->value()));
    if (m_factory != nullptr) {
        // "Pixels" in the placement are the screen's: its logical resolution.
        m_session = std::make_unique<batch::Session>(*m_factory, [] {
            return std::make_unique<units::ScaleNumeric>(std::make_shared<ScreenResolution>());
        });
    }
}

frmMain::~frmMain() = default;

void frmMain::createControls()
{
    const units::ScaleNumeric scale(std::make_shared<ScreenResolution>());

    setWindowTitle(QStringLiteral("Tessarn Automation"));

    const auto button = [this](const char* name, const QString& text) {
        auto* control = new QPushButton(text, this);
        control->setObjectName(QString::fromUtf8(name));
        // Enter and Return click the focused button, as Space does.
        control->setAutoDefault(true);
        return control;
    };
    // Labels keep QLabel's transparent background: the window shows through.
    const auto label = [this](const QString& name, const QString& text, Qt::Alignment alignment) {
        auto* control = new QLabel(text, this);
        control->setObjectName(name);
        control->setAlignment(alignment | Qt::AlignVCenter);
        return control;
    };
    const auto textBox = [this](const QString& name, const QString& text) {
        auto* control = new QLineEdit(text, this);
        control->setObjectName(name);
        return control;
    };
    const auto list = [this](const char* name) {
        auto* control = new QComboBox(this);
        control->setObjectName(QString::fromUtf8(name));
        control->setEditable(true);
        // What the user types never becomes a row: the code reads rows and their data only.
        control->setInsertPolicy(QComboBox::NoInsert);
        return control;
    };
    const auto arrayName = [](const char* name, int index) {
        return QString::fromUtf8(name) + QString::number(index);
    };

    cmdOpen = button("cmdOpen", QStringLiteral("Open PDF"));
    place(cmdOpen, scale, 120, 120, 2295, 375);
    cmdShowHide = button("cmdShowHide", QStringLiteral("Show PDF/Acrobat"));
    place(cmdShowHide, scale, 2520, 120, 1935, 375);
    cmbBatchProcess = list("cmbBatchProcess");
    place(cmbBatchProcess, scale, 120, 720, 2295, 315);
    cmdAutomate = button("cmdAutomate", QStringLiteral("Perform Automation"));
    place(cmdAutomate, scale, 2760, 720, 1695, 375);
    // In the free corner right of "Perform Automation", in a smaller font of its own so that it
    // fits there without making the design's controls shrink theirs.
    cmdOptions = button("cmdOptions", QStringLiteral("Options…"));
    place(cmdOptions, scale, 4560, 720, 735, 375);

    labels[0] = label(arrayName("labels", 0), QStringLiteral("Pages Selection"), Qt::AlignHCenter);
    place(labels[0], scale, 120, 1200, 2295, 255);
    Xlabels = label(QStringLiteral("Xlabels"), QStringLiteral("Location X (Left/Right)"),
                    Qt::AlignHCenter);
    place(Xlabels, scale, 2880, 1440, 2415, 255);

    auto* optionGroup = new QButtonGroup(this);
    optPage[0] = new QRadioButton(QStringLiteral("From/To"), this);
    place(optPage[0], scale, 120, 1560, 1335, 255);
    optPage[1] = new QRadioButton(QStringLiteral("Pages (Comma Separated)"), this);
    place(optPage[1], scale, 120, 2880, 2415, 255);
    for (int index = 0; index < static_cast<int>(optPage.size()); ++index) {
        optPage[index]->setObjectName(arrayName("optPage", index));
        optionGroup->addButton(optPage[index], index);
    }

    txtXAmount = textBox(QStringLiteral("txtXAmount"), QStringLiteral(".25"));
    place(txtXAmount, scale, 2880, 1800, 975, 285);
    cmbXUnits = list("cmbXUnits");
    place(cmbXUnits, scale, 3960, 1800, 1335, 315);

    labels[1] = label(arrayName("labels", 1), QStringLiteral("From:"), Qt::AlignRight);
    place(labels[1], scale, 120, 1920, 735, 255);
    txtPages[0] = textBox(arrayName("txtPages", 0), QStringLiteral("1"));
    place(txtPages[0], scale, 960, 1920, 1455, 285);
    cmbXDirection = list("cmbXDirection");
    place(cmbXDirection, scale, 2880, 2160, 2415, 315);

    labels[2] = label(arrayName("labels", 2), QStringLiteral("To:"), Qt::AlignRight);
    place(labels[2], scale, 120, 2280, 735, 255);
    txtPages[1] = textBox(arrayName("txtPages", 1), QStringLiteral("1"));
    place(txtPages[1], scale, 960, 2280, 1455, 285);

    labelsY = label(QStringLiteral("labelsY"), QStringLiteral("Location Y (Top/Bottom)"),
                    Qt::AlignHCenter);
    place(labelsY, scale, 2880, 2640, 2415, 255);
    txtYAmount = textBox(QStringLiteral("txtYAmount"), QStringLiteral(".25"));
    place(txtYAmount, scale, 2880, 2880, 975, 285);
    cmbYUnits = list("cmbYUnits");
    place(cmbYUnits, scale, 3960, 2880, 1335, 315);

    labels[3] = label(arrayName("labels", 3), QStringLiteral("Pages:"), Qt::AlignRight);
    place(labels[3], scale, 120, 3240, 735, 255);
    txtPages[2] = textBox(arrayName("txtPages", 2), QStringLiteral("0"));
    txtPages[2]->setMaxLength(kPageListMaxLength);
    place(txtPages[2], scale, 960, 3240, 1455, 285);
    cmbYDirection = list("cmbYDirection");
    place(cmbYDirection, scale, 2880, 3240, 2415, 315);

    lblStatus = new StatusLine(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setText(QStringLiteral("Status:"));
    lblStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    place(lblStatus, scale, 240, 3840, 4935, 255);
    m_statusPlace = lblStatus->geometry();
    pBar1 = new QProgressBar(this);
    pBar1->setObjectName(QStringLiteral("pBar1"));
    pBar1->setRange(0, 100);
    pBar1->setValue(0);
    // The status line carries the percentage in words; the bar shows no text of its own.
    pBar1->setTextVisible(false);
    place(pBar1, scale, 0, 4080, 5415, 375);
    m_barPlace = pBar1->geometry();

    m_clientSize = pixels(scale, 0, 0, kClientWidth, kClientHeight).size();
    setFixedSize(m_clientSize);
}

void frmMain::setTabOrders()
{
    // The design's order, then the options button, which it does not have.
    const std::array<QWidget*, 16> order = {
        cmdOpen,     cmbBatchProcess, optPage[0],    optPage[1],  txtPages[0],
        txtPages[1], txtPages[2],     cmdShowHide,   cmdAutomate, cmbXDirection,
        txtXAmount,  cmbXUnits,       cmbYDirection, txtYAmount,  cmbYUnits,
        cmdOptions};
    for (std::size_t i = 1; i < order.size(); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
}

void frmMain::fitFont()
{
    QFont font = this->font();
    if (font.pointSizeF() <= 0) {
        font.setPointSizeF(QFontInfo(font).pointSizeF());
    }
    // The options button's corner is narrower than the design's buttons: its own font shrinks
    // until its caption fits, so that it never makes the design's controls shrink theirs.
    QFont optionsFont = font;
    while (cmdOptions->sizeHint().width() > cmdOptions->width() &&
           optionsFont.pointSizeF() - kFontStep >= kSmallestFontSize) {
        optionsFont.setPointSizeF(optionsFont.pointSizeF() - kFontStep);
        cmdOptions->setFont(optionsFont);
    }
    while (!captionsFit(*this) && font.pointSizeF() - kFontStep >= kSmallestFontSize) {
        font.setPointSizeF(font.pointSizeF() - kFontStep);
        setFont(font);
    }
}

bool frmMain::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut && focusMovedOn(event)) {
        for (short index = 0; index < static_cast<short>(txtPages.size()); ++index) {
            if (watched == txtPages[index]) {
                txtPages_LostFocus(index);
            }
        }
        if (auto* list = qobject_cast<QComboBox*>(watched); list && m_listPrompts.contains(list)) {
            list_LostFocus(list);
        }
    }
    if (takeDrop(event)) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void frmMain::dragEnterEvent(QDragEnterEvent* event)
{
    takeDrop(event);
}

void frmMain::dropEvent(QDropEvent* event)
{
    takeDrop(event);
}

QString frmMain::droppedPdf(const QMimeData* data)
{
    if (data == nullptr) {
        return {};
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile() &&
            url.toLocalFile().endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
            return url.toLocalFile();
        }
    }
    return {};
}

QString frmMain::dropRefusal(const QMimeData* data)
{
    const QUrl url = data->urls().constFirst();
    if (!url.isLocalFile()) {
        return QStringLiteral("%1 was not opened: it is not a file on this computer. Save it as a "
                              "file first, then drop that file or choose it with Open PDF.")
            .arg(url.toDisplayString());
    }
    return QStringLiteral("%1 was not opened: it is not a PDF file. Drop a file whose name ends "
                          "in .pdf, or choose one with Open PDF.")
        .arg(QFileInfo(url.toLocalFile()).fileName());
}

bool frmMain::takeDrop(QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) {
        return false;
    }
    // A drag of files or addresses is the window's wherever it is over, so that no text box or
    // list takes an address as text; a drag of plain text goes to the control as usual.
    auto* drop = static_cast<QDropEvent*>(event);
    const QMimeData* data = drop->mimeData();
    if (data == nullptr || !data->hasUrls() || data->urls().isEmpty()) {
        return false;
    }
    if (!m_session) {
        drop->ignore();
        return true;
    }
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (type == QEvent::Drop) {
        // Answered once the drop is over: the drag's source waits for the drop to end, and the
        // open may ask about saving the document open now.
        const QString path = droppedPdf(data);
        const QString refusal = path.isEmpty() ? dropRefusal(data) : QString();
        QTimer::singleShot(0, this, [this, path, refusal] {
            if (path.isEmpty()) {
                m_prompts.message(this, refusal);
            } else {
                openDocument(path);
            }
        });
    }
    return true;
}

void frmMain::Form_Load()
{
    optPage[0]->setChecked(true);

    // The operation is the row index itself: these rows carry no item data.
    for (const batch::Operation& operation : batch::operations()) {
        cmbBatchProcess->addItem(fromView(operation.rowText));
    }
    cmbBatchProcess->setCurrentIndex(-1);
    cmbBatchProcess->setEditText(QStringLiteral("Please Select an Option"));

    pBar1->setValue(0);

    fillList(cmbXUnits, unitRows(), QStringLiteral("Select Units"));
    fillList(cmbYUnits, unitRows(), QStringLiteral("Select Units"));

    // "Top" carries 1 and "Bottom" 0, the reverse of "Left" and "Right".
    fillList(cmbXDirection, directionRows(batch::kXDirections),
             QStringLiteral("Select From Direction"));
    fillList(cmbYDirection, directionRows(batch::kYDirections),
             QStringLiteral("Select From Direction"));

    for (QComboBox* list : {cmbBatchProcess, cmbXUnits, cmbYUnits, cmbXDirection, cmbYDirection}) {
        m_listPrompts.insert(list, list->currentText());
    }
}

void frmMain::closeEvent(QCloseEvent* event)
{
    if (m_session) {
        // A copy that outlives the close and is deliberately never freed: see
        // leaveDocumentToExit.
        auto leftToExit = m_documentLeftToExit
                              ? std::make_unique<batch::AutomationObjects>(m_session->objects())
                              : nullptr;
        if (!CloseDocument(true)) {
            // Yes to saving, then the save dialog cancelled: back to the window, the document
            // still open and unsaved.
            event->ignore();
            return;
        }
        static_cast<void>(leftToExit.release());
        m_session->placement().releaseConverter();
        m_session->objects().ViewerApp.reset();
    }
    event->accept();
}

void frmMain::cmdOpen_Click()
{
    if (!m_session) {
        return;
    }
    if (cmdOpen->text() == QLatin1String("Close PDF")) {
        cmdOpen->setText(QStringLiteral("Open PDF"));
        CloseDocument();
        return;
    }
    if (cmdOpen->text() != QLatin1String("Open PDF")) {
        return;
    }
    if (const std::optional<QString> path = m_prompts.openFileName(this, kAcrobatFiles)) {
        openChosen(*path);
    }
}

void frmMain::openDocument(const QString& path)
{
    if (!m_session) {
        return;
    }
    if (cmdOpen->text() == QLatin1String("Close PDF")) {
        cmdOpen->setText(QStringLiteral("Open PDF"));
        CloseDocument();
    }
    // A file manager passes the path it shows; a shell may pass one relative to its folder.
    openChosen(QFileInfo(path).absoluteFilePath());
}

void frmMain::openChosen(const QString& path)
{
    // The bar of the last run is not this document's.
    m_progress->setValue(m_progress->minimum());
    const batch::OpenResult opened = m_session->open(filePath(path));
    if (!opened.opened) {
        setStatus(fromStd(batch::errorStatus(opened.error)));
        return;
    }

    txtPages[0]->setText(QStringLiteral("1"));
    txtPages[1]->setText(QString::number(m_session->record().PageCount));
    RebuildPageList();

    QString status = QString::fromUtf8(batch::kOpenedStatus);
    if (!opened.warnings.empty()) {
        // One line however much qpdf found: qpdf's own texts say nothing a user can act on.
        status +=
            QStringLiteral(": ") + fromStd(batch::repairedMessage(m_session->record().FileName,
                                                                  opened.warnings.size(), ""));
    }
    if (!opened.error.empty()) {
        // Opened all the same: only the viewer could not show it.
        status += QStringLiteral(" (%1)").arg(fromStd(opened.error));
    }
    setStatus(status);
    cmdOpen->setText(QStringLiteral("Close PDF"));
}

void frmMain::cmdShowHide_Click()
{
    if (!m_session || !m_session->documentOpen()) {
        return;
    }
    // The view shows a copy of the document made now, which takes seconds for a long one: the
    // busy cursor and the status line say so meanwhile, then the status line is as it was.
    const std::string before = m_progress->status();
    std::optional<std::string> failed;
    {
        const BusyCursor busy;
        setStatus(kPreparingViewStatus);
        failed = m_session->show();
    }
    setStatus(failed ? fromStd(batch::errorStatus(*failed)) : fromStd(before));
}

void frmMain::cmdAutomate_Click()
{
    if (!m_session) {
        return;
    }
    batch::RunInputs inputs;
    inputs.operation = cmbBatchProcess->currentIndex();
    inputs.fromToSelected = optPage[0]->isChecked();
    inputs.fromText = txtPages[0]->text().toStdString();
    inputs.toText = txtPages[1]->text().toStdString();
    inputs.pagesText = txtPages[2]->text().toStdString();
    inputs.xAmountText = txtXAmount->text().toStdString();
    inputs.xUnits = choiceOf(cmbXUnits);
    inputs.xDirection = choiceOf(cmbXDirection);
    inputs.yAmountText = txtYAmount->text().toStdString();
    inputs.yUnits = choiceOf(cmbYUnits);
    inputs.yDirection = choiceOf(cmbYDirection);
    inputs.options = m_options;

    WindowQuestions questions(this, m_prompts);
    const batch::RunOutcome outcome = m_session->run(inputs, *m_progress, questions);
    if (outcome.result == batch::RunResult::ChecksFailed ||
        outcome.result == batch::RunResult::Stopped) {
        // The run never started: a bar left full by the last one would say it had done its work.
        m_progress->setValue(m_progress->minimum());
    } else if (outcome.result == batch::RunResult::Completed &&
               m_progress->maximum() <= m_progress->minimum()) {
        // A run of one page counts no steps, so its bar stays empty: full once the page is done.
        m_progress->setRange(m_progress->minimum(), m_progress->minimum() + 1);
        m_progress->setValue(m_progress->maximum());
    }
    if (outcome.result == batch::RunResult::ViewFailed) {
        // The message box has been shown and the document is as it was; the status line says
        // why instead of keeping "Status: Ready".
        std::string why = "the PDF could not be opened for the run";
        if (!outcome.message.empty()) {
            why += ": " + outcome.message;
        }
        setStatus(fromStd(batch::errorStatus(why)));
    }
}

void frmMain::setSettings(QSettings* settings)
{
    m_settings = settings;
    if (m_settings) {
        m_options = loadRunOptions(*m_settings);
    }
}

void frmMain::cmdOptions_Click()
{
    // The preview is the run's first page as From (or the list) gives it, under the document's
    // page count; a label shows as the page's number, the window asking the document nothing.
    const long pageCount = m_session && m_session->documentOpen() ? m_session->record().PageCount : 1;
    const auto firstPage = static_cast<short>(std::clamp(
        units::leadingNumber(txtPages[0]->text().toStdString()), 1.0, 32767.0));
    const auto preview = [pageCount, firstPage](const batch::RunOptions& options) {
        const long long number = options.numbering.numberOf(static_cast<short>(firstPage - 1), firstPage);
        return QString::fromStdString(options.numbering.format.text(
            number, options.numbering.total.value_or(pageCount), std::to_string(firstPage)));
    };
    if (std::optional<batch::RunOptions> chosen = m_prompts.runOptions(this, m_options, preview)) {
        m_options = std::move(*chosen);
        if (m_settings) {
            saveRunOptions(*m_settings, m_options);
        }
    }
}

bool frmMain::CloseDocument(bool keepOpenOnCancel)
{
    WindowClosePrompts prompts(this, m_prompts, fromFilePath(m_session->record().FullPath));
    const bool open = m_session->documentOpen() && m_session->record().DocState != "Closed";
    if (m_session->CloseDocument(prompts, keepOpenOnCancel
                                              ? batch::Session::CancelledSave::KeepsOpen
                                              : batch::Session::CancelledSave::Closes)) {
        setStatus(QStringLiteral("Status: Saved ") + QFileInfo(prompts.chosen()).fileName());
    } else if (open && m_session->documentOpen()) {
        return false;
    } else if (open) {
        // The last run's "100% Completed" would still stand, as if the fields had been kept.
        setStatus(QStringLiteral("Status: Closed without saving"));
    }
    return true;
}

void frmMain::setStatus(const QString& text)
{
    m_progress->setStatus(text.toStdString());
}

void frmMain::cmbBatchProcess_Click()
{
    const batch::Operation& operation = batch::operationForRow(cmbBatchProcess->currentIndex());
    txtPages[0]->setText(QString::number(operation.firstPage));
    RebuildPageList();
}

void frmMain::optPage_Click(short index)
{
    if (index != 0 && index != 1) {
        return;
    }
    const bool fromTo = index == 0;
    txtPages[0]->setVisible(fromTo);
    labels[1]->setVisible(fromTo);
    txtPages[1]->setVisible(fromTo);
    labels[2]->setVisible(fromTo);
    txtPages[2]->setVisible(!fromTo);
    labels[3]->setVisible(!fromTo);
}

void frmMain::txtPages_LostFocus(short /*index*/)
{
    // Whichever page field the focus left, only From is corrected.
    if (leadingNumber(txtPages[0]) < 1) {
        txtPages[0]->setText(QStringLiteral("1"));
    }
}

void frmMain::list_LostFocus(QComboBox* list)
{
    const int row = list->findText(list->currentText().trimmed(), Qt::MatchFixedString);
    if (row >= 0 && row != list->currentIndex()) {
        list->setCurrentIndex(row);
        // As when the row is picked from the list, or Enter is pressed on its text.
        emit list->activated(row);
    }
    const QString shown = list->currentIndex() >= 0 ? list->itemText(list->currentIndex())
                                                    : m_listPrompts.value(list);
    if (list->currentText() != shown) {
        list->setEditText(shown);
    }
}

void frmMain::fitStatusLine()
{
    const int extra =
        std::max(0, lblStatus->heightForWidth(m_statusPlace.width()) - m_statusPlace.height());
    const QRect status = m_statusPlace.adjusted(0, 0, 0, extra);
    if (status == lblStatus->geometry()) {
        return;
    }
    lblStatus->setGeometry(status);
    pBar1->setGeometry(m_barPlace.translated(0, extra));
    setFixedSize(m_clientSize + QSize(0, extra));
    // A run does not give way to the event loop: the bar is shown at its new place at once.
    if (isVisible()) {
        repaint();
    }
}

void frmMain::RebuildPageList()
{
    txtPages[2]->clear();
    double page = leadingNumber(txtPages[0]);
    // No page lies beyond the 16-bit range, so neither does the list: a To of 1e9 gives pages
    // up to 32767 and not a billion numbers, and the loop always ends.
    const double last = std::min(leadingNumber(txtPages[1]), kLargestPage);
    if (!std::isfinite(page)) {
        return;
    }
    if (page < kSmallestPage) {
        page += std::ceil(kSmallestPage - page);
    }
    QString list;
    for (; page <= last; page += 1) {
        if (!list.isEmpty()) {
            list += QLatin1Char(',');
        }
        list += page == std::floor(page) ? QString::number(static_cast<qint64>(page))
                                         : QString::number(page, 'g', 15);
    }
    txtPages[2]->setText(list);
}

} // namespace ui
