// The window's composition root: the only place that sees both the window and the engine.

#include "engine/QpdfObjectFactory.h"
#include "ui/QtPrompts.h"
#include "ui/frmMain.h"
#include "viewer/PdfViewerWindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessarn"));

    // Declared in the order they depend on each other, so that each is destroyed after
    // everything holding it: the factory's objects show documents in the viewer window, and
    // the main window holds those objects.
    viewer::PdfViewerWindow viewerWindow;
    engine::QpdfObjectFactory factory(&viewerWindow);
    ui::QtPrompts prompts;
    ui::frmMain window(prompts, &factory);
    window.show();
    return QApplication::exec();
}
