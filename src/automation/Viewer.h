// SPDX-License-Identifier: Apache-2.0
#pragma once

// The viewer automation interface: the application that holds the open documents, the views on
// them, the documents themselves, and the pages a view goes to. Every operation throws
// automation::Error when it fails; an index out of range or a value of the wrong kind is a
// failure too. Objects are shared: whoever holds a pointer keeps the object alive, and storing
// a new object in a holder releases the one it held before.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace automation {

class Document;
class PageNavigator;
class Page;
class PageExtent;

// The viewer application. One application holds every open document: a document opened by
// Document::Open and a view opened on the same file reach the one document held in memory.
class Viewer {
public:
    Viewer() = default;
    virtual ~Viewer() = default;
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    // Closes every view and the viewer's window; documents still held by callers stay usable.
    virtual void ExitViewer() = 0;
    // Hides the viewer's window, if it is shown.
    virtual void HideViewer() = 0;
    // Shows the viewer's window with the document of the view opened last, as the application
    // holds it now (fields included). Without a window (command line, tests) it does nothing.
    virtual void ShowViewer() = 0;
    // 1: the window is shown normally and raised. Other values are ignored.
    virtual void ViewerWindowState(int state) = 0;
};

// A document view: one document shown in the viewer under a title.
class DocumentView {
public:
    DocumentView() = default;
    virtual ~DocumentView() = default;
    DocumentView(const DocumentView&) = delete;
    DocumentView& operator=(const DocumentView&) = delete;

    // Opens the file at path in a view titled title. Returns nonzero when the view opened, 0 when
    // the file cannot be opened (the reason is then available from lastError()).
    virtual int OpenView(const std::string& path, const std::string& title) = 0;
    // The document shown in this view. It reaches the one document the application holds for
    // the file, so fields added through it are the ones that a Save of any of its documents writes.
    virtual std::shared_ptr<Document> GetDocument() = 0;
    // The page navigator of this view.
    virtual std::shared_ptr<PageNavigator> GetPageView() = 0;
    // Closes the view; -1 closes it without saving (the only value used).
    virtual void CloseView(int mode) = 0;
    // Why the last OpenView returned 0; empty when it did not.
    virtual std::string lastError() const = 0;
};

// A view's page navigator: which page the view shows.
class PageNavigator {
public:
    PageNavigator() = default;
    virtual ~PageNavigator() = default;
    PageNavigator(const PageNavigator&) = delete;
    PageNavigator& operator=(const PageNavigator&) = delete;

    // Goes to the 0-based page index; out of range throws.
    virtual void GoToPage(short pageIndex) = 0;
    // The page gone to last (the first page when none was).
    virtual std::shared_ptr<Page> GetPage() = 0;
};

// One page of a document.
class Page {
public:
    Page() = default;
    virtual ~Page() = default;
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    virtual std::shared_ptr<PageExtent> GetPageSize() = 0;
};

// The size of a page as a viewer displays it, in points: the visible box, width and height
// swapped for a quarter-turn rotation, times the page's user unit. The caller converts it to
// whole points (a page larger than 32,767 points is the caller's failure to report).
class PageExtent {
public:
    PageExtent() = default;
    virtual ~PageExtent() = default;
    PageExtent(const PageExtent&) = delete;
    PageExtent& operator=(const PageExtent&) = delete;

    virtual double x() const = 0; // width
    virtual double y() const = 0; // height
};

// A PDF document the application holds: opened from a file, saved, closed.
class Document {
public:
    Document() = default;
    virtual ~Document() = default;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Opens the file at path. Throws with a message that says why when it cannot: not a PDF,
    // empty, unreadable, damaged beyond repair, protected by a password, or counted by its page
    // tree as having more than 32,767 pages.
    virtual void Open(const std::string& path) = 0;
    // The number of pages.
    virtual long GetNumPages() = 0;
    // The label the document gives the page at the 0-based index ("iii", "A-2"), as its page
    // labels (/PageLabels) style, prefix and number it; the page's number in decimal ("4") when
    // the document labels no page, and "" for a page that falls in a range without a style or
    // prefix. Throws for an index out of range.
    virtual std::string GetPageLabel(long pageIndex) = 0;
    // Writes the whole document to path (33 is the only flag value used). The target is
    // replaced atomically: a failure leaves it as it was and throws with the reason.
    virtual void Save(int flags, const std::string& path) = 0;
    // Closes the document without saving.
    virtual void Close() = 0;
    // What was repaired when the document was opened (empty for an intact file).
    virtual std::vector<std::string> warnings() const = 0;
    // What the user should know before fields of fieldType ("text" or "button", as AddField
    // takes it) are added that bring JavaScript actions (javaScript); every field draws text, a
    // text field its value and a button its caption, in a font that may or may not be embedded.
    // caption is the caption every button of the run shows, nullopt while the run does not know
    // it yet: a button counts as bringing a font that is not embedded only once its caption is
    // known to be drawn in one, so a run that learns its caption later asks again with it.
    // Each warning is a sentence that names the file, about a promise of the document the fields
    // would break (a PDF/A claim) or that hides them (an XFA form). Empty when none applies.
    // Throws with the reason when the document does not allow adding fields at all, so that a
    // run is refused before it asks anything.
    virtual std::vector<std::string> documentWarnings(bool javaScript, const std::string& fieldType,
                                                      const std::optional<std::string>& caption) = 0;
};

} // namespace automation
