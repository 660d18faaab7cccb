/*
 * Supplies the program's settings from an INI file in the program folder, and creates that file
 * with the defaults when it does not exist. The first call of Config() loads them into a cache
 * that later calls share, until ReloadConfig() empties it.
 */
#include "platform/settings/ProgramConfig.h"

#include <QFile>
#include <QSettings>

#include <optional>
#include <sys/stat.h>

#include "platform/settings/ProgramFolder.h"

namespace platform {
namespace {
const char* kSection = "Meadowlight";

std::optional<ProgramConfig>& cached() {
    static std::optional<ProgramConfig> config;
    return config;
}

bool writeDefaults(const QString& path, const ProgramConfig& d) {
    // Create the file empty with mode 0600 before any secret is written to it.
    const QByteArray native = QFile::encodeName(path);
    // The mask belongs to the whole process, so it is put back right after the file is created.
    const mode_t old = ::umask(077);
    QFile file(path);
    // NewOnly makes the call fail when the file already exists, so an existing configuration is
    // not overwritten.
    const bool created = file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    ::umask(old);
    if (!created) return false;
    file.close();
    ::chmod(native.constData(), 0600);
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(kSection);
    ini.setValue("DatabasePassword", d.databasePassword);
    ini.setValue("UpdateServer", d.updateServer);
    ini.setValue("FileScript", d.fileScript);
    ini.setValue("PublicKey", d.publicKey);
    ini.endGroup();
    // Writes now and not in the destructor, so that status() can report a failure.
    ini.sync();
    ::chmod(native.constData(), 0600);
    return ini.status() == QSettings::NoError;
}
}  // namespace

ProgramConfig DefaultProgramConfig() {
    ProgramConfig d;
    d.databasePassword = QStringLiteral("Ploverkintashmedgo");
    d.updateServer = QStringLiteral("http://127.0.0.1:8642");
    d.fileScript = QStringLiteral("getfile.asp");
    d.publicKey = QString();
    return d;
}

ProgramConfig LoadProgramConfig(const QString& programFolder) {
    ProgramConfig config = DefaultProgramConfig();
    const QString path = programFolder + QStringLiteral("/Meadowlight.conf");
    if (!QFile::exists(path)) {
        // The result is not needed: where the folder cannot be written, the program still runs
        // with the defaults.
        writeDefaults(path, config);
        return config;
    }
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(kSection);
    // The current value serves as the fallback, so a key missing from the file keeps its default.
    config.databasePassword = ini.value("DatabasePassword", config.databasePassword).toString();
    config.updateServer = ini.value("UpdateServer", config.updateServer).toString();
    while (config.updateServer.endsWith(QLatin1Char('/'))) config.updateServer.chop(1);
    config.fileScript = ini.value("FileScript", config.fileScript).toString();
    config.publicKey = ini.value("PublicKey", config.publicKey).toString().trimmed();
    ini.endGroup();
    return config;
}

// The reference points into the cache and is valid only until ReloadConfig(); do not keep it
// across that call.
const ProgramConfig& Config() {
    if (!cached()) cached() = LoadProgramConfig(ProgramFolder());
    return *cached();
}

// Reads nothing itself; the next Config() loads the file again.
void ReloadConfig() { cached().reset(); }

}  // namespace platform
