#pragma once
// Updates > "Meadowlight Application": asks the update server which version of the player it
// offers and, when that is not the running version, fetches the new player _Meadowlight with its
// signed manifest, hands it to the downloader (MeadowlightFetch APPLICATION), which puts it in
// place of the player and starts it, and ends the player.
//
// A new player is handed on only when its manifest verifies against the public key setting, names
// the role "player" and the file's digest, and its version is newer than the installed player's
// (updates/CheckedFetch.h, FetchProgram). A file that fails is deleted and never run; the
// downloader checks the same again before it installs anything.

#include <QString>

#include <functional>

class QWidget;

namespace ml::updates {

// The running program's version text: major, minor and revision joined by "." (1.8.14).
QString RunningVersionText();

// The version text of a version file's content: its first line up to the first comma, with the
// blanks at both ends removed. Empty for an empty file.
QString VersionField(const QByteArray& content);

// Whether the server's version text names the running program: equal character for character (no
// numeric order: "1.08.14" and "1.8.13" both differ from "1.8.14", and so does an empty text).
bool IsRunningVersion(const QString& serverVersion, const QString& runningVersion);

// The files of the program update in the program folder.
inline constexpr const char* kVersionFileName = "CurrentVersion.txt";
inline constexpr const char* kDownloadedVersionFileName = "_CurrentVersion.txt";
inline constexpr const char* kNewProgramName = "_Meadowlight";
inline constexpr const char* kProgramName = "Meadowlight";

// The texts of the command.
inline constexpr const char* kMostCurrentVersion = "You have the most current version of Meadowlight.   Version ";
inline constexpr const char* kDownloadingNewVersion = "Downloading new version of Meadowlight ";
inline constexpr const char* kNotInstalled = "The new version of Meadowlight was not installed.  ";
inline constexpr const char* kCannotConnect = "Meadowlight can not connect to Vendomar Server.";

// What the command needs of the main window.
struct ProgramUpdateWindow {
    QWidget* window = nullptr;            // the main window: its caption shows the download
    std::function<void()> unload;         // the main window's ordinary unload, which ends the program
};

// The handler of Updates > "Meadowlight Application" (mnuGetLatest). Sets bAppUpdateRunning, so
// that the player's exit from now on leaves a running downloader alone. A call made while the
// command runs (its downloads keep the windows answering) does nothing.
void GetLatestVersion(const ProgramUpdateWindow& main);

}  // namespace ml::updates
