/*
 * Builds and runs the open dialog and packs the chosen files into one string. ShowOpenDialog
 * creates the dialog, has ConfigureOpenDialog set it up from the WAV flag and the stored folder,
 * and passes the selection to OpenDialogResult.
 */
#include "shell/desktop/FileDialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "state/Registry.h"
#include "platform/settings/ProgramFolder.h"

namespace FileIO {

QString OpenDialogFilter(bool wavMode) {
    return wavMode ? QStringLiteral("Images (*.wav)")
                   : QStringLiteral("Images (*.bmp *.jpg *.jpeg *.gif *.wmf)");
}

QString OpenDialogStartFolder() {
    const QString programFolder = platform::ProgramFolder() + QLatin1Char('/');
    const QString folder = ml::registry::Read(ml::registry::kFileDialogFolder);
    // A stored folder that has since been removed or replaced by a file is passed over.
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    return programFolder;
}

void ConfigureOpenDialog(QFileDialog& dialog, const QString& title, bool wavMode) {
    // Qt's own dialog: its filter matches extensions without regard to case ("BIRD.WAV" is offered),
    // which the desktops' dialogs do not all do.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setWindowTitle(title);
    // AllDirs lists folders whatever the name filter says, so the user can still move through
    // them.
    dialog.setFilter((dialog.filter() | QDir::AllEntries | QDir::AllDirs | QDir::NoDotAndDotDot) & ~QDir::CaseSensitive);
    dialog.setNameFilter(OpenDialogFilter(wavMode));
    dialog.setDirectory(OpenDialogStartFolder());
}

QString OpenDialogResult(const QStringList& chosenPaths) {
    if (chosenPaths.isEmpty()) return {};
    if (chosenPaths.size() == 1) return QDir::toNativeSeparators(chosenPaths.first());
    // The folder comes from the first path alone: /a/x.wav and /a/y.wav give "/a", NUL, "x.wav",
    // NUL, "y.wav".
    QString result = QDir::toNativeSeparators(QFileInfo(chosenPaths.first()).absolutePath());
    for (const QString& path : chosenPaths) {
        result += QChar(u'\0');
        result += QFileInfo(path).fileName();
    }
    return result;
}

QString ShowOpenDialog(const QString& title, bool wavMode) {
    // An open modal window is preferred as parent, so that the dialog belongs to the window that
    // holds the input.
    QWidget* parent = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
    QFileDialog dialog(parent);
    ConfigureOpenDialog(dialog, title, wavMode);
    if (dialog.exec() != QDialog::Accepted) return {};
    return OpenDialogResult(dialog.selectedFiles());
}

}  // namespace FileIO
