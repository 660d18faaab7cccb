// Meadowlight: the player.
#include <QApplication>
#include <QMainWindow>

#include "version.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Meadowlight"));
    QApplication::setApplicationVersion(QStringLiteral(MEADOWLIGHT_VERSION_TEXT));
    QMainWindow window;
    window.setObjectName(QStringLiteral("frmMain"));
    window.setWindowTitle(QStringLiteral("Meadowlight"));
    window.resize(800, 600);
    window.show();
    return app.exec();
}
