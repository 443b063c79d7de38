// SPDX-License-Identifier: Apache-2.0
#include "engine/qpdf/QpdfViewer.h"

#include "automation/Display.h"
#include "engine/document/DocumentRules.h"
#include "engine/document/PageLabels.h"
#include "engine/forms/FormEditor.h"
#include "engine/pdf/EngineError.h"
#include "engine/pdf/Guard.h"
#include "engine/qpdf/EditedDocument.h"

#include <algorithm>
#include <filesystem>

namespace engine {

// DocumentLease

DocumentLease::DocumentLease(std::shared_ptr<EditedDocument> document)
    : m_document(std::move(document))
{
}

// The document is closed explicitly rather than by destruction, because a QpdfPage holds the
// EditedDocument itself and can keep the object in memory after the last lease has gone.
DocumentLease::~DocumentLease()
{
    m_document->close();
}

// ViewerApplication

std::shared_ptr<DocumentLease> ViewerApplication::open(const std::string& path)
{
    namespace fs = std::filesystem;
    if (path.empty()) {
        throw EngineError({"cannot open a document", {}, {}, {}, "no file name was given"});
    }
    std::error_code ec;
    // Resolves links and relative parts, so that "a/../b.pdf" and "b.pdf" give one key and
    // therefore one shared lease. It fails for a path that does not exist.
    fs::path canonical = fs::canonical(path, ec);
    if (ec) {
        // Let the open itself report why (no such file, no permission).
        canonical = fs::absolute(path, ec).lexically_normal();
    }
    const std::string key = canonical.string();
    // Indexing adds an empty entry for a new key. It locks to null, just as one whose lease has
    // gone does, so both cases go on to open the file. If that throws, the entry stays empty and
    // the next call tries again.
    if (auto lease = m_documents[key].lock()) {
        return lease;
    }
    auto document = guarded({"cannot open {file}", canonical.filename().string()},
                            [&] { return std::make_shared<EditedDocument>(key); });
    auto lease = std::make_shared<DocumentLease>(document);
    // The map keeps only a weak reference: the caller's lease is what holds the document open.
    m_documents[key] = lease;
    return lease;
}

void ViewerApplication::documentOpened(const std::shared_ptr<DocumentLease>& lease)
{
    m_lastDocument = lease;
}

void ViewerApplication::viewOpened(const std::shared_ptr<ViewState>& view)
{
    // Entries are swept only here, so both containers may hold expired ones in between and their
    // readers must lock and test. The new view's document survives the sweep because the view
    // already holds its lease.
    std::erase_if(m_views, [](const auto& weak) { return weak.expired(); });
    std::erase_if(m_documents, [](const auto& entry) { return entry.second.expired(); });
    m_views.push_back(view);
    m_lastView = view;
}

std::shared_ptr<ViewState> ViewerApplication::lastView() const
{
    // A live state is not enough: a page navigator can keep the state of a closed view, so the
    // lease is tested too. Earlier views are not considered: after opening A, then B, and closing
    // B, this gives null although A is open.
    auto view = m_lastView.lock();
    return view && view->lease ? view : nullptr;
}

std::shared_ptr<ViewState> ViewerApplication::viewToShow() const
{
    if (auto view = lastView()) {
        return view;
    }
    if (auto lease = m_lastDocument.lock()) {
        // This view is not registered and its only owner is the caller, so once ShowViewer
        // returns, the weak m_shown expires and isShown matches no open view.
        return std::make_shared<ViewState>(ViewState{lease, lease->document()->fileName(), 0});
    }
    return nullptr;
}

void ViewerApplication::closeAllViews()
{
    for (const auto& weak : m_views) {
        if (auto view = weak.lock()) {
            // Dropping the lease in the shared state closes the view for its navigators as well.
            // Documents that hold a lease of their own stay open.
            view->lease.reset();
        }
    }
    m_views.clear();
    m_shown.reset();
}

bool ViewerApplication::isShown(const std::shared_ptr<ViewState>& view) const
{
    // The view must not be null, since a null one would equal an expired m_shown.
    return m_display && m_display->isShown() && m_shown.lock() == view;
}

// QpdfViewer

QpdfViewer::QpdfViewer(std::shared_ptr<ViewerApplication> application)
    : m_application(std::move(application))
{
}

void QpdfViewer::ExitViewer()
{
    // Views are closed before the window, so they are gone even if closing the window throws.
    m_application->closeAllViews();
    if (auto* display = m_application->display()) {
        guarded({"cannot close the viewer"}, [&] { display->closeWindow(); });
    }
}

void QpdfViewer::HideViewer()
{
    if (auto* display = m_application->display()) {
        guarded({"cannot hide the viewer"}, [&] { display->hideWindow(); });
    }
}

void QpdfViewer::ShowViewer()
{
    auto* display = m_application->display();
    if (!display) {
        return;
    }
    auto view = m_application->viewToShow();
    if (!view) {
        return;
    }
    // The display draws no widget annotations, so it gets a copy with the fields flattened,
    // or the bytes that were read where nothing needs drawing.
    const auto& document = view->lease->document();
    // The document reference points into the view's lease, which the local view keeps alive until
    // the window has been given the bytes.
    const bool asRead = document->showsAsRead();
    const std::string copy = asRead ? std::string() : document->displayBytes();
    guarded({"cannot show {file}", document->fileName()}, [&] {
        display->showDocument(view->title, asRead ? document->original() : copy, view->page);
    });
    // Recorded only after the display took the document; if that throws, the previously shown view
    // stays on record.
    m_application->setShown(view);
}

void QpdfViewer::ViewerWindowState(int state)
{
    auto* display = m_application->display();
    if (display && state == 1) {
        guarded({"cannot raise the viewer"}, [&] { display->raiseWindow(); });
    }
}

// QpdfDocumentView

QpdfDocumentView::QpdfDocumentView(std::shared_ptr<ViewerApplication> application)
    : m_application(std::move(application))
{
}

int QpdfDocumentView::OpenView(const std::string& path, const std::string& title)
{
    try {
        // The new lease is taken before the old one is dropped. Reopening the same file thus finds
        // the document still in memory with its unsaved changes, and a failed open leaves the
        // current view untouched.
        auto lease = m_application->open(path);
        if (m_view) {
            m_view->lease.reset();
        }
        m_view = std::make_shared<ViewState>(ViewState{lease, title, 0});
        m_application->viewOpened(m_view);
        m_lastError.clear();
        return 1;
    } catch (const automation::Error& e) {
        m_lastError = e.what();
        return 0;
    }
}

std::shared_ptr<ViewState> QpdfDocumentView::openView() const
{
    // The state is null before the first OpenView and after CloseView; the lease alone is null
    // after ExitViewer closed all views.
    if (!m_view || !m_view->lease) {
        throw EngineError({"the document view is not open", {}, {}, {}, "call OpenView first"});
    }
    return m_view;
}

std::shared_ptr<automation::Document> QpdfDocumentView::GetDocument()
{
    // The returned document shares the lease, so it keeps the file open after the view is closed.
    return std::make_shared<QpdfDocument>(m_application, openView()->lease);
}

std::shared_ptr<automation::PageNavigator> QpdfDocumentView::GetPageView()
{
    // The navigator shares the view's state, not the lease, so it stops working when the view
    // closes.
    return std::make_shared<QpdfPageNavigator>(m_application, openView());
}

void QpdfDocumentView::CloseView(int /*mode*/)
{
    auto view = openView();
    // The window is closed only if it shows this view. This comes first, so if it throws, the view
    // is still open.
    if (m_application->isShown(view)) {
        guarded({"cannot close the viewer"}, [&] { m_application->display()->closeWindow(); });
    }
    view->lease.reset();
    m_view.reset();
}

std::string QpdfDocumentView::lastError() const
{
    return m_lastError;
}

// QpdfPageNavigator

QpdfPageNavigator::QpdfPageNavigator(std::shared_ptr<ViewerApplication> application,
                                     std::shared_ptr<ViewState> view)
    : m_application(std::move(application)), m_view(std::move(view))
{
}

std::shared_ptr<EditedDocument> QpdfPageNavigator::document() const
{
    if (!m_view->lease) {
        throw EngineError("the document view is closed");
    }
    return m_view->lease->document();
}

void QpdfPageNavigator::GoToPage(short pageIndex)
{
    // Checked before it is stored, so a refused index leaves the current page as it was. A page
    // set while the view is not shown is used by the next ShowViewer.
    document()->checkPageIndex(pageIndex);
    m_view->page = pageIndex;
    if (m_application->isShown(m_view)) {
        guarded({"cannot go to the page", {}, {}, pageIndex},
                [&] { m_application->display()->goToPage(pageIndex); });
    }
}

std::shared_ptr<automation::Page> QpdfPageNavigator::GetPage()
{
    auto held = document();
    held->checkPageIndex(m_view->page);
    // The page keeps the index it was made with; a later GoToPage does not move it.
    return std::make_shared<QpdfPage>(held, m_view->page);
}

// QpdfPage

QpdfPage::QpdfPage(std::shared_ptr<EditedDocument> document, int pageIndex)
    : m_document(std::move(document)), m_pageIndex(pageIndex)
{
}

std::shared_ptr<automation::PageExtent> QpdfPage::GetPageSize()
{
    m_document->requireOpen();
    PageGeometry geometry = guarded({"cannot read the size of page index {page} of {file}",
                                     m_document->fileName(),
                                     {},
                                     m_pageIndex},
                                    [&] { return m_document->geometry(m_pageIndex); });
    return std::make_shared<QpdfPageExtent>(geometry.displayedWidth(), geometry.displayedHeight());
}

// QpdfDocument

QpdfDocument::QpdfDocument(std::shared_ptr<ViewerApplication> application,
                           std::shared_ptr<DocumentLease> lease)
    : m_application(std::move(application)), m_lease(std::move(lease))
{
}

EditedDocument& QpdfDocument::document() const
{
    if (!m_lease) {
        throw EngineError({"no document is open", {}, {}, {}, "call Open first"});
    }
    return *m_lease->document();
}

void QpdfDocument::Open(const std::string& path)
{
    // As in OpenView, the old lease is replaced only once the new open succeeded, but here a
    // failure reaches the caller as an exception.
    m_lease = m_application->open(path);
    m_application->documentOpened(m_lease);
}

long QpdfDocument::GetNumPages()
{
    return document().pageCount();
}

std::string QpdfDocument::GetPageLabel(long pageIndex)
{
    auto& held = document();
    held.checkPageIndex(pageIndex);
    return guarded({"cannot read the label of page {pageNumber} of {file}", held.fileName(), {},
                    pageIndex},
                   [&] { return pageLabel(held.qpdf(), static_cast<int>(pageIndex)); });
}

void QpdfDocument::Save(int /*flags*/, const std::string& path)
{
    auto& held = document();
    // The setting is read at each save, so changing it also affects documents that are already
    // open.
    guarded({"cannot write {file}", path},
            [&] { held.save(path, m_application->incrementalSaves()); });
}

void QpdfDocument::Close()
{
    // Called only for its exception when no document is open.
    document();
    m_lease.reset();
}

std::vector<std::string> QpdfDocument::warnings() const
{
    // Without a document this gives an empty list, where the other calls throw.
    return m_lease ? m_lease->document()->warnings() : std::vector<std::string>{};
}

std::vector<std::string> QpdfDocument::documentWarnings(bool javaScript,
                                                        const std::string& fieldType,
                                                        const std::optional<std::string>& caption)
{
    auto& held = document();
    held.requireOpen();
    // A stamp counts as a change to the page content, every other field type as a change to the
    // fields.
    held.requireFormChanges(fieldType == "stamp" ? ChangeKind::PageContent : ChangeKind::Fields);
    const OperationContent content{javaScript,
                                   held.forms().drawsUnembedded(fieldType, caption)};
    return ruleWarnings(held.fileName(), held.rules(), content);
}

} // namespace engine
