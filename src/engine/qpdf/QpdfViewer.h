// SPDX-License-Identifier: Apache-2.0
#pragma once

// The viewer automation interface over qpdf: one application state shared by every object a
// factory creates, holding the open documents (one per file), the views on them and the window.

#include "automation/Viewer.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace automation {
class Display;
}

namespace engine {

class EditedDocument;

// One open of a document, by Document::Open or by a view. A document stays open, and a new open
// of its file finds it, while any lease on it lives; when the last one goes it is closed and
// forgotten (unsaved changes are dropped, and fields or pages still pointing to it fail).
class DocumentLease {
public:
    explicit DocumentLease(std::shared_ptr<EditedDocument> document);
    ~DocumentLease();
    DocumentLease(const DocumentLease&) = delete;
    DocumentLease& operator=(const DocumentLease&) = delete;

    const std::shared_ptr<EditedDocument>& document() const { return m_document; }

private:
    std::shared_ptr<EditedDocument> m_document;
};

// One view of a document: which document, under which title, at which page. Views and their
// page navigators share it; the view's lease is dropped when the view is closed.
struct ViewState {
    std::shared_ptr<DocumentLease> lease; // null once the view is closed
    std::string title;
    int page = 0;
};

// What one viewer application holds. A document stays in memory while any document object or
// view holds it; opening the same file again (by any path that leads to it) reaches it.
class ViewerApplication {
public:
    explicit ViewerApplication(automation::Display* display) : m_display(display) {}

    // The open document of the file at path, opened from disk when it is not open. Throws
    // EngineError when it cannot be opened.
    std::shared_ptr<DocumentLease> open(const std::string& path);

    void documentOpened(const std::shared_ptr<DocumentLease>& lease);
    void viewOpened(const std::shared_ptr<ViewState>& view);
    // The view opened last while it is still open; null otherwise.
    std::shared_ptr<ViewState> lastView() const;
    // What ShowViewer shows: the view opened last, else the document opened last, as a view.
    std::shared_ptr<ViewState> viewToShow() const;
    void closeAllViews();

    automation::Display* display() const { return m_display; }
    // Whether documents are saved as an incremental update where that is sound (the default),
    // or always written whole.
    bool incrementalSaves() const { return m_incrementalSaves; }
    void setIncrementalSaves(bool allowed) { m_incrementalSaves = allowed; }
    void setShown(const std::shared_ptr<ViewState>& view) { m_shown = view; }
    bool isShown(const std::shared_ptr<ViewState>& view) const;

private:
    automation::Display* m_display;
    bool m_incrementalSaves = true;
    std::map<std::string, std::weak_ptr<DocumentLease>> m_documents; // by canonical path
    std::vector<std::weak_ptr<ViewState>> m_views;
    std::weak_ptr<ViewState> m_lastView;
    std::weak_ptr<DocumentLease> m_lastDocument;
    std::weak_ptr<ViewState> m_shown;
};

class QpdfViewer : public automation::Viewer {
public:
    explicit QpdfViewer(std::shared_ptr<ViewerApplication> application);

    // automation::Viewer
    void ExitViewer() override;
    void HideViewer() override;
    void ShowViewer() override;
    void ViewerWindowState(int state) override;

private:
    std::shared_ptr<ViewerApplication> m_application;
};

class QpdfDocumentView : public automation::DocumentView {
public:
    explicit QpdfDocumentView(std::shared_ptr<ViewerApplication> application);

    // automation::DocumentView
    int OpenView(const std::string& path, const std::string& title) override;
    std::shared_ptr<automation::Document> GetDocument() override;
    std::shared_ptr<automation::PageNavigator> GetPageView() override;
    // Every mode closes the view without saving: the engine never saves on its own.
    void CloseView(int mode) override;
    std::string lastError() const override;

private:
    std::shared_ptr<ViewState> openView() const;

    std::shared_ptr<ViewerApplication> m_application;
    std::shared_ptr<ViewState> m_view;
    std::string m_lastError;
};

class QpdfPageNavigator : public automation::PageNavigator {
public:
    QpdfPageNavigator(std::shared_ptr<ViewerApplication> application,
                      std::shared_ptr<ViewState> view);

    // automation::PageNavigator
    void GoToPage(short pageIndex) override;
    std::shared_ptr<automation::Page> GetPage() override;

private:
    std::shared_ptr<EditedDocument> document() const;

    std::shared_ptr<ViewerApplication> m_application;
    std::shared_ptr<ViewState> m_view;
};

class QpdfPage : public automation::Page {
public:
    QpdfPage(std::shared_ptr<EditedDocument> document, int pageIndex);

    // automation::Page
    std::shared_ptr<automation::PageExtent> GetPageSize() override;

private:
    std::shared_ptr<EditedDocument> m_document;
    int m_pageIndex;
};

class QpdfPageExtent : public automation::PageExtent {
public:
    QpdfPageExtent(double width, double height) : m_width(width), m_height(height) {}

    // automation::PageExtent
    double x() const override { return m_width; }
    double y() const override { return m_height; }

private:
    double m_width;
    double m_height;
};

class QpdfDocument : public automation::Document {
public:
    explicit QpdfDocument(std::shared_ptr<ViewerApplication> application,
                          std::shared_ptr<DocumentLease> lease = nullptr);

    // automation::Document
    void Open(const std::string& path) override;
    long GetNumPages() override;
    std::string GetPageLabel(long pageIndex) override;
    // Every flag value saves the same way (33 is the one the system passes): an incremental
    // update of the original file where that is sound, else the whole document.
    void Save(int flags, const std::string& path) override;
    void Close() override;
    std::vector<std::string> warnings() const override;
    std::vector<std::string> documentWarnings(bool javaScript, const std::string& fieldType,
                                              const std::optional<std::string>& caption) override;

private:
    EditedDocument& document() const;

    std::shared_ptr<ViewerApplication> m_application;
    std::shared_ptr<DocumentLease> m_lease;
};

} // namespace engine
