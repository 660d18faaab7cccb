#pragma once
// The per-user settings store: application, section and key, each value a text. Names are compared
// without regard to case. The values live in an INI file under the user's XDG config folder
// ($XDG_CONFIG_HOME/Meadowlight/settings.ini, by default ~/.config/Meadowlight/settings.ini).

#include <QString>

namespace platform {

// The value of application/section/key, or def when it was never saved.
QString GetSetting(const QString& application, const QString& section, const QString& key, const QString& def = QString());
// Saves the text value. Returns false when the store could not be written.
bool SaveSetting(const QString& application, const QString& section, const QString& key, const QString& value);

// The file the store uses.
QString UserSettingsFile();
// Uses another file (tests); an empty text restores the default.
void SetUserSettingsFileForTesting(const QString& path);

// The application names the player uses.
inline const QString kAppTitle = QStringLiteral("Meadowlight Player");
inline const QString kRecorderApp = QStringLiteral("Meadowlight");

}  // namespace platform
