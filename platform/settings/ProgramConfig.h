#pragma once
// Meadowlight.conf in the program folder: the settings both programs share that are not kept in the
// database — the database password, the update server's base address, the name of its file script
// and the public key that signs downloaded programs and databases. The file is created with mode
// 0600 when it is missing. Its values are never logged or shown.

#include <QString>

namespace platform {

struct ProgramConfig {
    QString databasePassword;
    QString updateServer;     // base address, without a trailing '/'
    QString fileScript;       // name of the server's file script (below a numbered folder)
    QString publicKey;        // Ed25519 public key, 32 bytes as 64 hex digits
};

// The defaults written into a new Meadowlight.conf.
ProgramConfig DefaultProgramConfig();

// Reads <folder>/Meadowlight.conf, creating it with the defaults (mode 0600) when it is missing.
// Keys that are absent keep their defaults. When the file cannot be created the defaults are used.
ProgramConfig LoadProgramConfig(const QString& programFolder);

// Reads the program folder's configuration (cached after the first call in this process).
const ProgramConfig& Config();
// Drops the cached configuration (tests, or after the program folder changed).
void ReloadConfig();

}  // namespace platform
