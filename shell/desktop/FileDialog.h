#pragma once
// The file-open dialog of the sound and picture imports.

#include <QString>
#include <QStringList>

class QFileDialog;

namespace FileIO {

// The dialog's filter entry: "Images (*.wav)" in WAV mode, the picture types otherwise.
QString OpenDialogFilter(bool wavMode);

// The folder the dialog opens in: the per-user setting defdir/defd, by default (or when that
// folder does not exist) the program folder.
QString OpenDialogStartFolder();

// Sets the dialog up as ShowOpenDialog shows it: title, filter (extensions matched without regard
// to case), start folder, several existing files at once.
void ConfigureOpenDialog(QFileDialog& dialog, const QString& title, bool wavMode);

// The result text for the chosen files: empty for none, the full path for one, else the folder
// followed by each file name, each preceded by a NUL character.
QString OpenDialogResult(const QStringList& chosenPaths);

// Shows the dialog modally and returns the result text above (empty when cancelled).
QString ShowOpenDialog(const QString& title, bool wavMode);

}  // namespace FileIO
