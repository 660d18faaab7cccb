#pragma once
// The commands of the "Sounds" menu that change the sound library: Import, Clone, Rename,
// Remove and Categories > Rename, and the installation identifier that new sound keys carry.
// Every command applies its change to every environment's sound table, so the library stays the
// same set of sounds in every environment; a change made of several statements is written in one
// transaction, and a command that copies a file undoes the copy when its rows cannot be written.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace platform::db {
class Connection;
}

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

// The sample rate of a WAVE file as the sound layer reads its header (chunks in any order, the
// extensible format), without reading the samples; nothing when the sound layer cannot play the
// file. Files too long to keep decoded are played from disk, so their length is no reason to refuse.
std::optional<int> SoundFileRate(const QString& path);

// ---- what a command leaves in snd/ when the program dies in the middle of it -------------------
//
// A command that makes a sound file (import, clone, the recorder) or removes one (remove) first
// writes a marker beside it, snd/.<key>.msf.making or snd/.<key>.msf.removing, and deletes the
// marker when it is done. Copies are written under the hidden name snd/.<key>.msf.part-<pid> and
// renamed into place. A program killed in between leaves the marker (and maybe a hidden copy); the
// next start sweeps them with SweepInterruptedSoundFiles.

class SoundFileMarker {
public:
    enum class Kind { Making, Removing };
    // Writes the marker of the sound file of key; the marker goes when the object does.
    SoundFileMarker(const QString& key, Kind kind);
    ~SoundFileMarker();
    SoundFileMarker(const SoundFileMarker&) = delete;
    SoundFileMarker& operator=(const SoundFileMarker&) = delete;
    QString path() const { return path_; }

private:
    QString path_;
};

// What the sweep of the start removed.
struct SweepResult {
    int hiddenCopies = 0;  // snd/.<key>.msf.part-<pid> of this program
    int soundFiles = 0;    // snd/<key>.msf of a command that was cut short, named by no row
    int markers = 0;
};

// Removes from snd/ what a command cut short left behind, when it is older than startedAt (so
// nothing that another running copy of the program is writing now): hidden copies of this
// program's naming, and for each marker the sound file it names unless a row of an environment
// table names that file (a made sound whose rows were written stays; a removed sound whose rows
// were deleted goes). Every other file of snd/ stays, also one that no row names: it is not known
// to be this program's. When the tables cannot be read, no sound file is touched.
SweepResult SweepInterruptedSoundFiles(platform::db::Connection& conn, const QDateTime& startedAt);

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
