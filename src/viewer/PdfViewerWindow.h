// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "automation/Display.h"

#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <memory>
#include <string>

class QAction;
class QBuffer;
class QLabel;
class QPdfDocument;
class QPdfView;
class QSpinBox;
class QWindow;

namespace viewer {

// The window in which the user sees the document being worked on: its pages in one scrolling
// column (a page at a time for a long document), zoomed to the window's width, with a
// page-number box. It shows PDF bytes that it holds in memory, so the file on disk is never
// opened by it.
//
// Closing it from its title bar only hides it, as hideWindow does; the document stays loaded and
// raiseWindow brings it back. It never keeps the application running on its own.
//
// Each time it goes from hidden to shown it takes the size and place that placementFor gives
// beside its anchor window, on the anchor's screen, and it never takes the keyboard focus: the
// user goes on typing in the window they were in. A window manager gives the anchor its place
// only when it maps it, so while the anchor is shown but not yet on the screen (the program
// started on a file) the show waits until it is; and once the window manager has framed this
// window, a frame that came out other than placed (its frame differs from the anchor's, which
// stood in for it) is put right once.
class PdfViewerWindow : public QMainWindow, public automation::Display {
    Q_OBJECT

public:
    explicit PdfViewerWindow(QWidget* parent = nullptr);
    ~PdfViewerWindow() override;

    // automation::Display
    // Loads a copy of pdfBytes and shows it under title at pageIndex (brought into the document's
    // pages). Throws std::runtime_error saying why when the bytes are not a PDF that can be
    // displayed (the caller names the document); the window then keeps the document and state
    // it had.
    void showDocument(const std::string& title, const std::string& pdfBytes,
                      int pageIndex) override;
    void hideWindow() override;
    // An index outside the document goes to the nearest page. While the window is hidden the
    // page is remembered, and raiseWindow shows it.
    void goToPage(int pageIndex) override;
    void raiseWindow() override;
    void closeWindow() override;
    // Whether the window is shown, or waits to be shown beside an anchor not yet on the screen.
    bool isShown() const override;

    // The page shown, or to be shown on the next show, 0-based; 0 without a document.
    int currentPage() const { return m_pageIndex; }
    // The loaded document's number of pages, 0 without one.
    int pageCount() const;

    // The window to be shown beside, usually the main window; nullptr for none (the window then
    // only keeps itself on its screen). It is not owned, and may be destroyed first.
    void setAnchor(QWidget* anchor);

    // Where a window frame that would like to be wanted large goes on a screen whose available
    // area is available, next to a window whose frame is anchorFrame. The result lies within
    // available, no larger than wanted. Beside the anchor, on the side with more room, when
    // that room is at least 400 pixels wide; otherwise the largest rectangle that leaves the
    // anchor clear, to its side, above or below it, when one is at least 200 pixels both ways;
    // otherwise 400 pixels wide (or as wide as there is room) at the screen's edge on the
    // roomier side, covering as little of the anchor as that allows. Beside the anchor it
    // lines up with its top as far as the screen allows. With no anchor on that screen (an
    // empty anchorFrame, or one outside available) it is centred.
    static QRect placementFor(const QRect& available, const QRect& anchorFrame,
                              const QSize& wanted);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Shows the hidden window beside its anchor: at once, or once an anchor that is shown but
    // not yet exposed is exposed.
    void showBesideAnchor();
    // Places the hidden window by placeForShow and shows it.
    void showPlaced();
    // Sizes and places the hidden window for its next show, by placementFor, and keeps the frame
    // chosen in m_placedFrame.
    void placeForShow();
    // Gives the frame the window manager drew the size and place chosen for it, where they differ.
    void fitPlacedFrame();
    int clampedPage(int pageIndex) const;
    // Scrolls the view to m_pageIndex. Only meaningful once the window is shown and laid out.
    void showCurrentPage();
    void updatePageControls();
    void pageNumberChanged(int pageNumber);
    void viewPageChanged(int pageIndex);

    QPdfView* m_view = nullptr;
    QSpinBox* m_pageNumber = nullptr;
    QLabel* m_pageTotal = nullptr;
    QAction* m_fitWidth = nullptr;
    QAction* m_zoomIn = nullptr;
    QAction* m_zoomOut = nullptr;

    // The document reads its bytes from the buffer for as long as it is open, so the buffer is
    // declared first and destroyed last.
    std::unique_ptr<QBuffer> m_buffer;
    std::unique_ptr<QPdfDocument> m_document;
    int m_pageIndex = 0;
    QPointer<QWidget> m_anchor;
    // The anchor's window while a show waits for it to be exposed.
    QPointer<QWindow> m_awaitedAnchor;
    bool m_showPending = false;
    // The frame chosen at the last show, and whether it is still to be checked against the frame
    // the window manager draws once the window is exposed.
    QRect m_placedFrame;
    bool m_fitPending = false;
};

} // namespace viewer
