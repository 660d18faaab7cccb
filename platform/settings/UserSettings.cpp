#include "platform/settings/UserSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace platform {
namespace {
QString& overridePath() {
    static QString path;
    return path;
}

// QSettings keys: one group per application and section, all names folded to lower case so that
// "DidYouKnow" and "didyouknow" are one key. Slashes inside a name would open a new group, so
// they are escaped.
QString fold(const QString& name) {
    QString n = name.toLower();
    n.replace(QLatin1Char('%'), QStringLiteral("%25"));
    n.replace(QLatin1Char('/'), QStringLiteral("%2f"));
    n.replace(QLatin1Char('\\'), QStringLiteral("%5c"));
    return n;
}

QString settingsKey(const QString& application, const QString& section, const QString& key) {
    return fold(application) + QLatin1Char('/') + fold(section) + QLatin1Char('/') + fold(key);
}
}  // namespace

QString UserSettingsFile() {
    if (!overridePath().isEmpty()) return overridePath();
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Meadowlight/settings.ini");
}

void SetUserSettingsFileForTesting(const QString& path) { overridePath() = path; }

QString GetSetting(const QString& application, const QString& section, const QString& key, const QString& def) {
    QSettings store(UserSettingsFile(), QSettings::IniFormat);
    const QVariant v = store.value(settingsKey(application, section, key));
    return v.isValid() ? v.toString() : def;
}

bool SaveSetting(const QString& application, const QString& section, const QString& key, const QString& value) {
    const QString file = UserSettingsFile();
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSettings store(file, QSettings::IniFormat);
    store.setValue(settingsKey(application, section, key), value);
    store.sync();
    return store.status() == QSettings::NoError;
}

}  // namespace platform
