#pragma once
// Launch at logon: the player's entry in this user's autostart folder
// ($XDG_CONFIG_HOME/autostart/Meadowlight.desktop), which the desktop runs at the user's next
// log-on. Arming writes the entry, disarming removes it.

#include <QString>

namespace mod_regapi {

// The file of the entry.
QString StartupEntryPath();

// The text of the entry that starts the executable at executablePath. False (error set) when the
// path cannot stand in an entry (it is not absolute or holds a control character).
bool StartupEntryText(const QString& executablePath, QString* text, QString* error = nullptr);

// One argument of an Exec line, quoted and escaped as the Desktop Entry rules require (the
// quoting of the Exec key, "%" doubled, then the escapes of a string value).
QString QuoteExecArgument(const QString& argument);

// Arms the start at log-on: writes the entry for executablePath (replacing an older one). False,
// with the reason in error, when the entry could not be written.
bool SetStartupStub(const QString& executablePath, QString* error = nullptr);

// Disarms it: removes the entry. An entry that does not exist is no failure. False, with the reason
// in error, when an existing entry could not be removed.
bool RemoveStartupStub(QString* error = nullptr);

// Whether the entry exists.
bool StartupStubExists();

}  // namespace mod_regapi
