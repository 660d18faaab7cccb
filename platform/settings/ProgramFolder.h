#pragma once
// The program folder: where both programs, main.mdb, snd/, Images/, tmp/ and help_files/ lie.
// It is the folder of the running executable unless MEADOWLIGHT_HOME names another one.

#include <QString>

namespace platform {

// The program folder, without a trailing separator.
QString ProgramFolder();
// Overrides the program folder for this process (tests); an empty text restores the default.
void SetProgramFolderForTesting(const QString& folder);
// A path inside the program folder ("snd/buffer.msf" -> "<folder>/snd/buffer.msf").
QString ProgramPath(const QString& relative);

}  // namespace platform
