// SPDX-License-Identifier: Apache-2.0
// tessarn-window-bench: the window's run for the benchmark. Opens INPUT in the real main window
// over the real engine and viewer window, answers every prompt by script, runs "Insert Page
// Numbers" over all pages, and closes the window, which offers the save and writes OUTPUT.
//
//     QT_QPA_PLATFORM=offscreen tessarn-window-bench [--show] INPUT OUTPUT
//
// Driven as a user drives it: the rows chosen in the lists (with the activation a user's choice
// sends), then clicks on "Open PDF" and "Perform Automation", then the window closed. With
// --show, "Show PDF/Acrobat" is clicked after the run, and the run counts only once the viewer
// shows the document with its new fields. Exit status 0 when OUTPUT was written and the status
// line reads "Status: 100% Completed" (and, with --show, the viewer shows every page of the
// document), 1 on any failure or unexpected prompt.

#include "engine/qpdf/QpdfObjectFactory.h"
#include "ui/Prompts.h"
#include "ui/frmMain.h"
#include "viewer/PdfViewerWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// Open gives INPUT, the save question Yes, the save dialog OUTPUT, input boxes "", the options
// dialog Cancel. A message box means something went wrong: it is printed and makes the run fail.
class BenchPrompts : public ui::Prompts {
public:
    BenchPrompts(QString input, QString output)
        : m_input(std::move(input)), m_output(std::move(output))
    {
    }

    std::optional<QString> openFileName(QWidget*, const QString&) override { return m_input; }
    std::optional<QString> saveFileName(QWidget*, const QString&, const QString&) override
    {
        // One save: a second request means the first failed; cancelling ends the offer.
        if (m_saveAsked++ > 0) {
            failed = true;
            return std::nullopt;
        }
        return m_output;
    }
    bool askYesNo(QWidget*, const QString&, const QString&) override { return true; }
    QString inputBox(QWidget*, const QString&, const QString&, const QString&) override
    {
        return QString();
    }
    void message(QWidget*, const QString& text) override
    {
        std::fprintf(stderr, "tessarn-window-bench: message: %s\n", qPrintable(text));
        failed = true;
    }
    std::optional<batch::RunOptions>
    runOptions(QWidget*, const batch::RunOptions&,
                const std::function<QString(const batch::RunOptions&)>&) override
    {
        return std::nullopt;
    }

    bool failed = false;

private:
    QString m_input;
    QString m_output;
    int m_saveAsked = 0;
};

template <class T> T* control(QWidget& window, const char* name)
{
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found) {
        std::fprintf(stderr, "tessarn-window-bench: the window has no %s\n", name);
    }
    return found;
}

// Selects the row of list whose text is text, as a user's choice does.
bool choose(QWidget& window, const char* name, const QString& text)
{
    auto* list = control<QComboBox>(window, name);
    int row = list ? list->findText(text) : -1;
    if (row < 0) {
        std::fprintf(stderr, "tessarn-window-bench: %s has no row %s\n", name, qPrintable(text));
        return false;
    }
    list->setCurrentIndex(row);
    emit list->activated(row);
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const bool show = argc == 4 && std::strcmp(argv[1], "--show") == 0;
    if (argc != 3 + (show ? 1 : 0)) {
        std::fprintf(stderr, "usage: tessarn-window-bench [--show] INPUT OUTPUT\n");
        return 1;
    }
    const QString input = QFileInfo(QString::fromLocal8Bit(argv[argc - 2])).absoluteFilePath();
    const QString output = QFileInfo(QString::fromLocal8Bit(argv[argc - 1])).absoluteFilePath();
    QFile::remove(output);

    // As in the window's composition root: each is destroyed after everything holding it.
    viewer::PdfViewerWindow viewerWindow;
    engine::QpdfObjectFactory factory(&viewerWindow);
    BenchPrompts prompts(input, output);
    ui::frmMain window(prompts, &factory);
    window.leaveDocumentToExit();
    window.show();
    QApplication::processEvents();

    bool ok = choose(window, "cmbBatchProcess", QStringLiteral("Insert Page Numbers")) &&
              choose(window, "cmbXUnits", QStringLiteral("Inches")) &&
              choose(window, "cmbYUnits", QStringLiteral("Inches")) &&
              choose(window, "cmbXDirection", QStringLiteral("Left")) &&
              choose(window, "cmbYDirection", QStringLiteral("Bottom"));
    auto* open = control<QPushButton>(window, "cmdOpen");
    auto* automate = control<QPushButton>(window, "cmdAutomate");
    auto* showHide = control<QPushButton>(window, "cmdShowHide");
    auto* status = control<QLabel>(window, "lblStatus");
    if (!ok || !open || !automate || !showHide || !status) {
        return 1;
    }
    open->click();
    QApplication::processEvents();
    automate->click();
    QApplication::processEvents();
    const QString finished = status->text();
    int pagesShown = 0;
    if (show) {
        showHide->click();
        QApplication::processEvents();
        pagesShown = viewerWindow.isShown() ? viewerWindow.pageCount() : 0;
    }
    const int pages = window.findChild<QLineEdit*>(QStringLiteral("txtPages1"))->text().toInt();
    window.close(); // the unload: the offer to save, answered Yes, then OUTPUT
    QApplication::processEvents();

    if (finished != QLatin1String("Status: 100% Completed")) {
        std::fprintf(stderr, "tessarn-window-bench: the run ended with \"%s\"\n",
                     qPrintable(finished));
        return 1;
    }
    if (show && pagesShown != pages) {
        std::fprintf(stderr, "tessarn-window-bench: the viewer shows %d pages, not %d\n",
                     pagesShown, pages);
        return 1;
    }
    if (prompts.failed || !QFileInfo::exists(output)) {
        std::fprintf(stderr, "tessarn-window-bench: %s was not written\n", qPrintable(output));
        return 1;
    }
    // As the window's composition root ends: the objects are left to the process's exit.
    std::fflush(nullptr);
    std::_Exit(0);
}
