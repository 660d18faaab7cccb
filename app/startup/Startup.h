#pragma once
// The start-up of the player: the sequence InitForm that the main window's Load handler runs
// behind the splash window (and that a change of the sound output device runs again), and the
// small routines it relies on: the status line, the folder test, the database check and the
// sound-file check.

#include <QString>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace ml {

class frmMain;
namespace preferences {
class PreferencesPanel;
}

namespace Module1 {

// Writes a progress text into the splash window's status line while the splash is shown
// (bSplashVisible); drops it otherwise. Never opens the splash; ignores every failure.
void SetSplashStatus(const QString& text);
// True when the path names an existing folder (false for a file, a missing path, a path that
// cannot be read).
bool IsDirectory(const QString& path);
// Makes sure main.mdb exists in the program folder: when it is missing it is fetched from the
// update server (checked: signature, password, master table) and put in place. Throws
// StartupFetchError when the fetch fails; nothing is left at the target then.
void CheckDatabase();

}  // namespace Module1

// A file the start-up had to fetch could not be fetched; what() is safe to show.
class StartupFetchError : public std::runtime_error {
public:
    explicit StartupFetchError(const std::string& what) : std::runtime_error(what) {}
};
// The user closed the splash while the start-up fetched a file: the program ends.
class StartupFetchStopped : public StartupFetchError {
public:
    using StartupFetchError::StartupFetchError;
};

namespace FileIO {

// Recomputes Loaded of every environment sound table from the files in snd/: a row is loaded when
// snd/<pk>.msf is a readable file of FileLen bytes (or FileLen is Null). A server sound
// (Private = 0) whose file has another length has its file deleted; the user's own sound keeps
// its file. A file that cannot be read counts as missing. Stops before the next environment once
// bSplashEscape is set. Returns the valid-file count of the last environment walked (0 when none
// was walked). Statement failures reach the caller.
std::int32_t ValidateSoundFiles();

}  // namespace FileIO

namespace startup {

// The texts of the start-up that the user sees (tests compare them).
inline constexpr const char* kNoSoundOutputTitle = "Sound output";
// The message when no channel can be created on the chosen output device.
QString NoSoundOutputMessage();
// The first-time download question and its title.
QString FirstTimeDownloadPrompt();
inline constexpr const char* kFirstTimeDownloadTitle = "First time setup recommendation";
// The notice of server sounds of the environment still to download (count > 0).
QString NewSoundsNotice(std::int64_t count);
// The question before the placeholder sound is fetched.
QString MissingPlaceholderPrompt();
// The page that helps with the sound output: at the root of the update server's site.
QString SoundHelpAddress();

// The Preferences panel of the main window (made and bound on first use): its device list, its
// option boxes and the device-change hook that runs InitForm.
preferences::PreferencesPanel& Preferences(frmMain& f);

// How the start-up ends the program when it must (the sound output cannot be opened, a failure
// that the sequence does not absorb): by default the main window's exit. Tests replace it.
void SetEndProgram(std::function<void(frmMain&)> end);

// Called with every progress text that the splash window shows (tests; empty: none).
void SetStatusObserver(std::function<void(const QString&)> observer);

// Result of a run of the sequence.
enum class InitResult {
    Completed,      // the first page shows
    ProgramEnded,   // the sequence ended the program (no sound output, a failed fetch)
    AlreadyRunning  // a run was under way: nothing was done
};

}  // namespace startup

// frmMain.InitForm: the whole start-up sequence in order. Throws what it does not absorb (the
// callers report the error's text and end the program).
startup::InitResult InitForm(frmMain& f);

}  // namespace ml
