#include "viewer/PdfViewerWindow.h"

#include <QAction>
#include <QBuffer>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolBar>
#include <algorithm>
#include <stdexcept>

namespace viewer {

namespace {

// Documents up to this many pages are shown as one continuous column of pages.
constexpr int ContinuousPageLimit = 500;

constexpr qreal ZoomStep = 1.25;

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
    resize(800, 900);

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
        m_view->setZoomFactor(m_view->zoomFactor() * ZoomStep);
    });
    connect(m_zoomOut, &QAction::triggered, this, [this] {
        m_view->setZoomMode(QPdfView::ZoomMode::Custom);
        m_view->setZoomFactor(m_view->zoomFactor() / ZoomStep);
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
    // Qt PDF fails a document whose page tree is empty without naming an error.
    if (document->pageCount() == 0 && document->error() == QPdfDocument::Error::None) {
        throw std::runtime_error("\"" + title + "\" has no pages");
    }
    if (document->status() != QPdfDocument::Status::Ready) {
        throw std::runtime_error("\"" + title +
                                 "\" cannot be displayed: " + describe(document->error()));
    }

    // A continuous view lays out every page, which means loading each one: for a long document
    // that takes longer than the job itself, so it is shown a page at a time instead.
    m_view->setPageMode(document->pageCount() > ContinuousPageLimit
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
    show();
    showCurrentPage();
}

void PdfViewerWindow::hideWindow()
{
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
    showNormal();
    raise();
    activateWindow();
    showCurrentPage();
}

void PdfViewerWindow::closeWindow()
{
    hide();
    m_view->setDocument(nullptr);
    m_document.reset();
    m_buffer.reset();
    m_pageIndex = 0;
    setWindowTitle(QString());
    updatePageControls();
}

bool PdfViewerWindow::isShown() const
{
    return isVisible();
}

int PdfViewerWindow::pageCount() const
{
    return m_document ? m_document->pageCount() : 0;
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
