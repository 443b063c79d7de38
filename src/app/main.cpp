#include "ui/QtPrompts.h"
#include "ui/frmMain.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessarn"));

    QtPrompts prompts;
    frmMain window(prompts);
    window.show();
    return QApplication::exec();
}
