#pragma once
// The commands of the "Sounds" menu that change the sound library: Import, Clone, Rename,
// Remove and Categories > Rename, and the installation identifier that new sound keys carry.
// Every command applies its change to every environment's sound table, so the library stays the
// same set of sounds in every environment; a change made of several statements is written in one
// transaction, and a command that copies a file undoes the copy when its rows cannot be written.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace ml::library {

// What the commands need of the main window; an empty hook does nothing.
struct SoundCommandServices {
    std::function<void()> PopulateSounds;  // refills the sound list (and the in-memory table)
    std::function<void()> LoadSoundTable;  // reloads the in-memory sound table
    std::function<void(const QString&)> SetCaption;
    QWidget* parent = nullptr;             // owner of the dialogs
};

// The installation identifier: 20 capital consonants and digits with an "X" at one of the
// positions 2 to 18, made on first request and kept in master.WavHashSecondary. A stored value
// that is not empty is returned as it is.
QString GetInstallationId();
// A code of the identifier's form, drawn from the program's random source.
QString MakeInstallationCode();

// A key for a new sound made now: the day number of the current time followed by the
// installation identifier. Keys have a resolution of one second; when the key of this second
// names a file or a row already, the time moves on by a second until it names none, so keys made
// in one batch are distinct without waiting.
QString NewSoundKey(const QString& suffix);
// True when snd/<key>.msf exists or the catalogue table has a row with that key.
bool SoundKeyInUse(const QString& key);

// The sample rate of a WAVE file as the sound layer reads it (chunks in any order, the extensible
// format), or nothing when the sound layer cannot decode the file.
std::optional<int> SoundFileRate(const QString& path);

// Sounds > Import: the file-open dialog, the import dialog for the first file, then one new sound
// per chosen file.
void ImportSounds(const SoundCommandServices& services);
// The import of files already chosen (the dialog's answers come from frmImport, shown for the
// first file). Returns the keys of the sounds made.
QStringList ImportFiles(const QStringList& paths, const SoundCommandServices& services);

void CloneSound(const SoundCommandServices& services);
void RenameSound(const SoundCommandServices& services);
void RemoveSound(const SoundCommandServices& services);
void RenameCategory(const SoundCommandServices& services);

}  // namespace ml::library
