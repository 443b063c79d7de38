// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace automation {

// The window that shows documents, as an engine sees it: the engine calls it, the viewer window
// implements it, and neither needs the other. The engine runs without one (command line, tests);
// the window's composition root gives it the viewer window. The engine hands over
// a copy of the document made for display, with its form fields drawn into the page content,
// because the display does not draw widget annotations itself.
class Display {
public:
    Display() = default;
    virtual ~Display() = default;
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // Shows the window with the given PDF bytes under title, at the 0-based page index.
    // Throws std::runtime_error when the bytes cannot be displayed.
    virtual void showDocument(const std::string& title, const std::string& pdfBytes,
                              int pageIndex) = 0;
    // Hides the window; the document stays loaded.
    virtual void hideWindow() = 0;
    // Moves to the 0-based page index (kept for the next show while hidden).
    virtual void goToPage(int pageIndex) = 0;
    // Shows the window normally and raises it.
    virtual void raiseWindow() = 0;
    // Closes the window and drops the document.
    virtual void closeWindow() = 0;
    virtual bool isShown() const = 0;
};

} // namespace automation
