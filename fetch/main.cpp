// MeadowlightFetch: the downloader. It serves the one request named by its command line and ends.
#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>

#include <memory>

#include "fetch/Form1.h"

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const QStringList words = ml::fetch::SplitCommandLine(arguments);

    // Only the finishing step of a program update shows a window (its one message box); every other
    // request runs without a display.
    const bool programUpdate = !words.isEmpty() && words.first() == QLatin1String("APPLICATION");
    std::unique_ptr<QCoreApplication> app;
    if (programUpdate)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);

    ml::fetch::Form1 form([](const QString& text) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Meadowlight"), text, QMessageBox::Ok);
        box.exec();
    });
    form.RunDownload(words);
    return 0;
}
