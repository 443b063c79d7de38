// SPDX-License-Identifier: Apache-2.0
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
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// The window's command line: an optional file to open, --help and --version. Qt's own options
// (-platform, -style, ...) are QApplication's.
void describeCommandLine(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Adds form fields to many pages of a PDF at once, in a window: page numbers,\n"
        "a button to the table of contents, or a button that prints the page.\n"
        "tessarn-batch does the same job without a window."));
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("The PDF to open at start, as Open PDF opens it."),
                                 QStringLiteral("[FILE]"));
}

} // namespace

int main(int argc, char* argv[])
{
    // --help and --version are answered before the application exists, so that they need no
    // display. Qt's own options are not known yet and are checked once the application has taken
    // them.
    QCommandLineParser early;
    describeCommandLine(early);
    const QCommandLineOption help = early.addHelpOption();
    const QCommandLineOption version = early.addVersionOption();
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    static_cast<void>(early.parse(arguments));
    if (early.isSet(version)) {
        std::printf("tessarn %s\n", tessarn::kVersion);
        return 0;
    }
    if (early.isSet(help)) {
        // Without an application the parser cannot know the program's name.
        QString text = early.helpText();
        text.replace(QStringLiteral("<executable_name>"), arguments.constFirst());
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessarn"));
    QApplication::setApplicationVersion(QString::fromLatin1(tessarn::kVersion));
    // What Qt left of the command line: anything but a file is refused with a message on
    // standard error and exit status 1, before any window is shown.
    QCommandLineParser parser;
    describeCommandLine(parser);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(QApplication::arguments());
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
    // "Open PDF" opens it, once the window is up.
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
