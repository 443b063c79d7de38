// SPDX-License-Identifier: Apache-2.0
#include "viewer/PdfViewerWindow.h"

#include <QAction>
#include <QBuffer>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolBar>
#include <QWindow>
#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <utility>

namespace viewer {

namespace {

// Documents up to this many pages are shown as one continuous column of pages.
constexpr int kContinuousPageLimit = 500;

constexpr qreal kZoomStep = 1.25;

// The frame the window would like: wide enough for a page at a readable zoom, high enough for
// most of it. The screen may allow less.
constexpr QSize kPreferredSize(800, 900);
// Beside the anchor, a narrower window is not worth the place.
constexpr int kMinimumBesideWidth = 400;
// Elsewhere the window must be at least this large both ways to leave the anchor clear.
constexpr int kSmallestSide = 200;

// The side of the anchor a room lies on.
enum class Side { Left, Right, Above, Below };

// A rectangle no larger than wanted within room, against the edge of room that meets the
// anchor, lined up with the anchor's top (left, above or below it) as far as room allows.
QRect fitInto(const QRect& room, Side side, const QRect& anchor, const QSize& wanted)
{
    const QSize size = wanted.boundedTo(room.size());
    QRect placed(QPoint(), size);
    switch (side) {
    case Side::Left:
        placed.moveRight(room.right());
        break;
    case Side::Right:
        placed.moveLeft(room.left());
        break;
    case Side::Above:
        placed.moveBottom(room.bottom());
        break;
    case Side::Below:
        placed.moveTop(room.top());
        break;
    }
    if (side == Side::Left || side == Side::Right) {
        placed.moveTop(std::clamp(anchor.top(), room.top(), room.bottom() - size.height() + 1));
    } else {
        placed.moveLeft(std::clamp(anchor.left(), room.left(), room.right() - size.width() + 1));
    }
    return placed;
}

qint64 area(const QRect& rect)
{
    return qint64{rect.width()} * rect.height();
}

// The room a window manager's frame takes around the window's contents; none before the window
// has first been shown.
QMargins frameMargins(const QWidget& window)
{
    const QRect frame = window.frameGeometry();
    const QRect contents = window.geometry();
    return QMargins(contents.left() - frame.left(), contents.top() - frame.top(),
                    frame.right() - contents.right(), frame.bottom() - contents.bottom());
}

std::string describe(QPdfDocument::Error error)
{
    switch (error) {
    case QPdfDocument::Error::None:
        return "no error";
    case QPdfDocument::Error::DataNotYetAvailable:
        return "the data is incomplete";
    case QPdfDocument::Error::FileNotFound:
        return "the data was not found";
    case QPdfDocument::Error::InvalidFileFormat:
        return "the data is not a PDF document, or is damaged";
    case QPdfDocument::Error::IncorrectPassword:
        return "the document is protected by a password";
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        return "the document's encryption is not supported";
    case QPdfDocument::Error::Unknown:
        break;
    }
    return "unknown error";
}

} // namespace

PdfViewerWindow::PdfViewerWindow(QWidget* parent) : QMainWindow(parent)
{
    // A secondary window: the application ends with its main window, whether this one is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    // The user works in the main window: showing the document must not take the keyboard there.
    setAttribute(Qt::WA_ShowWithoutActivating);

    m_view = new QPdfView(this);
    m_view->setObjectName("pdfView");
    m_view->setPageMode(QPdfView::PageMode::MultiPage);
    m_view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    setCentralWidget(m_view);

    auto* toolBar = addToolBar(tr("Navigation"));
    toolBar->setObjectName("navigationToolBar");
    toolBar->setMovable(false);
    toolBar->addWidget(new QLabel(tr("Page "), toolBar));
    m_pageNumber = new QSpinBox(toolBar);
    m_pageNumber->setObjectName("pageNumber");
    m_pageNumber->setKeyboardTracking(false);
    toolBar->addWidget(m_pageNumber);
    m_pageTotal = new QLabel(toolBar);
    m_pageTotal->setObjectName("pageTotal");
    toolBar->addWidget(m_pageTotal);
    toolBar->addSeparator();
    m_fitWidth = toolBar->addAction(tr("Fit Width"));
    m_fitWidth->setObjectName("fitWidth");
    m_zoomOut = toolBar->addAction(tr("Zoom Out"));
    m_zoomOut->setObjectName("zoomOut");
    m_zoomOut->setShortcut(QKeySequence::ZoomOut);
    m_zoomIn = toolBar->addAction(tr("Zoom In"));
    m_zoomIn->setObjectName("zoomIn");
    m_zoomIn->setShortcut(QKeySequence::ZoomIn);

    connect(m_pageNumber, &QSpinBox::valueChanged, this, &PdfViewerWindow::pageNumberChanged);
    connect(m_view->pageNavigator(), &QPdfPageNavigator::currentPageChanged, this,
            &PdfViewerWindow::viewPageChanged);
    connect(m_fitWidth, &QAction::triggered, this,
            [this] { m_view->setZoomMode(QPdfView::ZoomMode::FitToWidth); });
    connect(m_zoomIn, &QAction::triggered, this, [this] {
        m_view->setZoomMode(QPdfView::ZoomMode::Custom);
        m_view->setZoomFactor(m_view->zoomFactor() * kZoomStep);
    });
    connect(m_zoomOut, &QAction::triggered, this, [this] {
        m_view->setZoomMode(QPdfView::ZoomMode::Custom);
        m_view->setZoomFactor(m_view->zoomFactor() / kZoomStep);
    });

    updatePageControls();
}

PdfViewerWindow::~PdfViewerWindow()
{
    // The view outlives these members (it is a child widget): let it forget the document first.
    m_view->setDocument(nullptr);
}

void PdfViewerWindow::showDocument(const std::string& title, const std::string& pdfBytes,
                                   int pageIndex)
{
    // Load into fresh objects so that a failure leaves the document already shown untouched.
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(pdfBytes.data(), static_cast<qsizetype>(pdfBytes.size()));
    buffer->open(QIODevice::ReadOnly);
    auto document = std::make_unique<QPdfDocument>();
    document->load(buffer.get());
    // Qt PDF fails a document whose page tree is empty without naming an error. The title is
    // the view's, not the document's name: the caller says which document it is.
    if (document->pageCount() == 0 && document->error() == QPdfDocument::Error::None) {
        throw std::runtime_error("it has no pages");
    }
    if (document->status() != QPdfDocument::Status::Ready) {
        throw std::runtime_error("it cannot be displayed: " + describe(document->error()));
    }

    // A continuous view lays out every page, which means loading each one: for a long document
    // that takes longer than the job itself, so it is shown a page at a time instead.
    m_view->setPageMode(document->pageCount() > kContinuousPageLimit
                            ? QPdfView::PageMode::SinglePage
                            : QPdfView::PageMode::MultiPage);
    m_view->setDocument(document.get());
    std::swap(m_document, document);
    std::swap(m_buffer, buffer);
    document.reset(); // the previous document goes before its buffer
    buffer.reset();

    setWindowTitle(QString::fromStdString(title));
    m_pageIndex = clampedPage(pageIndex);
    updatePageControls();
    if (isVisible()) {
        showCurrentPage();
    } else if (!m_showPending) {
        showBesideAnchor();
    }
}

void PdfViewerWindow::hideWindow()
{
    m_showPending = false;
    m_fitPending = false;
    hide();
}

void PdfViewerWindow::goToPage(int pageIndex)
{
    m_pageIndex = clampedPage(pageIndex);
    if (isVisible()) {
        showCurrentPage();
    }
}

void PdfViewerWindow::raiseWindow()
{
    if (!isShown()) {
        showBesideAnchor();
    }
    if (!isVisible()) {
        return; // shown once the anchor is
    }
    // Raised above the other windows but not activated, so the focus stays where it was.
    showNormal();
    raise();
    showCurrentPage();
}

void PdfViewerWindow::closeWindow()
{
    hideWindow();
    m_view->setDocument(nullptr);
    m_document.reset();
    m_buffer.reset();
    m_pageIndex = 0;
    setWindowTitle(QString());
    updatePageControls();
}

bool PdfViewerWindow::isShown() const
{
    return isVisible() || m_showPending;
}

int PdfViewerWindow::pageCount() const
{
    return m_document ? m_document->pageCount() : 0;
}

void PdfViewerWindow::setAnchor(QWidget* anchor)
{
    if (m_anchor) {
        m_anchor->removeEventFilter(this);
    }
    m_anchor = anchor;
    if (m_anchor) {
        m_anchor->installEventFilter(this);
    }
}

bool PdfViewerWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Expose) {
        QWindow* own = windowHandle();
        if (m_awaitedAnchor && watched == m_awaitedAnchor.data() && m_awaitedAnchor->isExposed()) {
            m_awaitedAnchor->removeEventFilter(this);
            m_awaitedAnchor.clear();
            if (m_showPending) {
                m_showPending = false;
                showPlaced();
            }
        } else if (own != nullptr && watched == own && own->isExposed() && m_fitPending) {
            m_fitPending = false;
            fitPlacedFrame();
        }
    } else if (event->type() == QEvent::Hide && watched == m_anchor && m_showPending) {
        // The anchor went before it was exposed: shown on its own, as without an anchor.
        m_showPending = false;
        showPlaced();
    }
    return QMainWindow::eventFilter(watched, event);
}

void PdfViewerWindow::showBesideAnchor()
{
    QWidget* anchor = m_anchor.data();
    QWindow* anchorWindow = anchor != nullptr ? anchor->windowHandle() : nullptr;
    if (anchor != nullptr && anchor->isVisible() && anchorWindow != nullptr &&
        !anchorWindow->isExposed()) {
        // Placed now, the window would go beside where the anchor was asked to be, not where the
        // window manager puts it.
        m_showPending = true;
        if (m_awaitedAnchor != anchorWindow) {
            m_awaitedAnchor = anchorWindow;
            anchorWindow->installEventFilter(this);
        }
        return;
    }
    showPlaced();
}

void PdfViewerWindow::showPlaced()
{
    placeForShow();
    show();
    showCurrentPage();
    if (QWindow* window = windowHandle(); window != nullptr && m_fitPending) {
        // Installed again after each show; installing an installed filter only moves it first.
        window->installEventFilter(this);
    }
}

QRect PdfViewerWindow::placementFor(const QRect& available, const QRect& anchorFrame,
                                    const QSize& wanted)
{
    const QSize size = wanted.boundedTo(available.size());
    const QRect anchor = anchorFrame & available;
    if (anchor.isEmpty()) {
        QRect centred(QPoint(), size);
        centred.moveCenter(available.center());
        return centred;
    }

    // The four rooms of the screen that leave the anchor clear, each as long as the screen.
    const QRect left(available.left(), available.top(), anchor.left() - available.left(),
                     available.height());
    const QRect right(anchor.right() + 1, available.top(), available.right() - anchor.right(),
                      available.height());
    const QRect above(available.left(), available.top(), available.width(),
                      anchor.top() - available.top());
    const QRect below(available.left(), anchor.bottom() + 1, available.width(),
                      available.bottom() - anchor.bottom());

    const bool rightIsRoomier = right.width() >= left.width();
    if (std::max(left.width(), right.width()) >= kMinimumBesideWidth) {
        return rightIsRoomier ? fitInto(right, Side::Right, anchor, size)
                              : fitInto(left, Side::Left, anchor, size);
    }

    QRect largest;
    for (const auto& [room, side] :
         {std::pair{left, Side::Left}, std::pair{right, Side::Right}, std::pair{above, Side::Above},
          std::pair{below, Side::Below}}) {
        const QRect placed = fitInto(room, side, anchor, size);
        if (placed.width() >= kSmallestSide && placed.height() >= kSmallestSide &&
            area(placed) > area(largest)) {
            largest = placed;
        }
    }
    if (!largest.isEmpty()) {
        return largest;
    }

    // Nowhere clear: a usable width at the screen's edge, where it covers the least.
    QRect placed(0, 0, std::min(size.width(), kMinimumBesideWidth), size.height());
    if (rightIsRoomier) {
        placed.moveRight(available.right());
    } else {
        placed.moveLeft(available.left());
    }
    placed.moveTop(
        std::clamp(anchor.top(), available.top(), available.bottom() - size.height() + 1));
    return placed;
}

void PdfViewerWindow::placeForShow()
{
    const QWidget* anchor = m_anchor.data();
    const bool besideAnchor = anchor != nullptr && anchor->isVisible();
    const QScreen* screen = besideAnchor ? anchor->screen() : this->screen();
    if (screen == nullptr) {
        return;
    }
    m_placedFrame = placementFor(screen->availableGeometry(),
                                 besideAnchor ? anchor->frameGeometry() : QRect(), kPreferredSize);
    // The window manager's frame is known once the window has been shown; until then the
    // anchor's, drawn by the same window manager, stands in for it, and the frame is checked
    // once the window is exposed.
    QMargins margins = frameMargins(*this);
    if (margins.isNull() && besideAnchor) {
        margins = frameMargins(*anchor);
    }
    resize(m_placedFrame.size().shrunkBy(margins));
    move(m_placedFrame.topLeft()); // a window's position is that of its frame
    m_fitPending = true;
}

void PdfViewerWindow::fitPlacedFrame()
{
    const QMargins margins = frameMargins(*this);
    if (margins.isNull() || frameGeometry() == m_placedFrame) {
        return;
    }
    resize(m_placedFrame.size().shrunkBy(margins));
    move(m_placedFrame.topLeft());
}

int PdfViewerWindow::clampedPage(int pageIndex) const
{
    return std::clamp(pageIndex, 0, std::max(pageCount() - 1, 0));
}

void PdfViewerWindow::showCurrentPage()
{
    if (!m_document) {
        return;
    }
    // The navigator's page changes as the view scrolls, so keep the wanted page aside.
    int pageIndex = m_pageIndex;
    m_view->pageNavigator()->jump(pageIndex, QPointF(), m_view->zoomFactor());
    m_pageIndex = pageIndex;
    updatePageControls();
}

void PdfViewerWindow::updatePageControls()
{
    QSignalBlocker blocker(m_pageNumber);
    int count = pageCount();
    m_pageNumber->setEnabled(count > 0);
    m_pageNumber->setRange(count > 0 ? 1 : 0, count);
    m_pageNumber->setValue(count > 0 ? m_pageIndex + 1 : 0);
    m_pageTotal->setText(tr(" of %1").arg(count));
}

void PdfViewerWindow::pageNumberChanged(int pageNumber)
{
    goToPage(pageNumber - 1);
}

void PdfViewerWindow::viewPageChanged(int pageIndex)
{
    // Follow the user's scrolling, so that hiding and showing again returns to the same page.
    if (isVisible() && m_document) {
        m_pageIndex = clampedPage(pageIndex);
        updatePageControls();
    }
}

} // namespace viewer
