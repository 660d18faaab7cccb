// Meadowlight: the player.
#include <QApplication>

#include "app/frmMain.h"
#include "version.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Meadowlight"));
    QApplication::setApplicationVersion(QStringLiteral(MEADOWLIGHT_VERSION_TEXT));
    ml::frmMain window;
    window.show();
    return app.exec();
}
