// The window's composition root: the only place that sees both the window and the engine.

#include "engine/qpdf/QpdfObjectFactory.h"
#include "tessarn/Version.h"
#include "ui/QtPrompts.h"
#include "ui/frmMain.h"
#include "viewer/PdfViewerWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QSettings>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string_view>

int main(int argc, char* argv[])
{
    // Answered before the application exists, so that it needs no display.
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--version") {
            std::printf("tessarn %s\n", tessarn::kVersion);
            return 0;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessarn"));
    // The installed desktop entry and icon: Wayland matches the window to the entry by this name.
    QApplication::setDesktopFileName(QStringLiteral("tessarn"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("tessarn")));

    // Declared in the order they depend on each other, so that each is destroyed after
    // everything holding it: the factory's objects show documents in the viewer window, and
    // the main window holds those objects.
    viewer::PdfViewerWindow viewerWindow;
    engine::QpdfObjectFactory factory(&viewerWindow);
    ui::QtPrompts prompts;
    // The choices of "Options…", kept in ~/.config/Tessarn/Tessarn.conf between starts.
    QSettings settings(QStringLiteral("Tessarn"), QStringLiteral("Tessarn"));
    ui::frmMain window(prompts, &factory);
    window.leaveDocumentToExit();
    window.setSettings(&settings);
    // The viewer places itself beside the main window and leaves it the keyboard focus.
    viewerWindow.setAnchor(&window);
    window.show();

    // "tessarn report.pdf", as the desktop entry's "Exec=tessarn %f" passes a file: opened as
    // "Open PDF" opens it, once the window is up (Qt's own options are gone by now).
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The PDF to open"));
    parser.parse(QApplication::arguments());
    if (const QStringList files = parser.positionalArguments(); !files.isEmpty()) {
        QTimer::singleShot(0, &window,
                           [&window, file = files.constFirst()] { window.openDocument(file); });
    }
    const int status = QApplication::exec();
    // The window's unload closed the document, saved where the user chose, so nothing is left to
    // write. What is still allocated (the document's objects, which the window left to the exit)
    // goes back to the system at once instead of one object after another.
    std::fflush(nullptr);
    std::_Exit(status);
}
