#include "shell/desktop/LaunchAtLogon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace mod_regapi {
namespace {

bool HasControlCharacter(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return true;
    }
    return false;
}

// The escapes of a string value: a backslash is written as two.
QString EscapeStringValue(const QString& value) {
    QString out = value;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return out;
}

}  // namespace

QString StartupEntryPath() {
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty()) config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/Meadowlight.desktop");
}

QString QuoteExecArgument(const QString& argument) {
    QString quoted;
    quoted.reserve(argument.size() + 8);
    quoted += QLatin1Char('"');
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%')) quoted += QLatin1Char('%');  // "%%" is a literal percent sign
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return EscapeStringValue(quoted);
}

bool StartupEntryText(const QString& executablePath, QString* text, QString* error) {
    if (!QDir::isAbsolutePath(executablePath) || HasControlCharacter(executablePath)) {
        if (error) *error = QStringLiteral("The program's path cannot be used for the start at log-on.");
        return false;
    }
    // A literal "%" stands as "%%" in the Exec line. The desktop's loader (GLib) looks for the
    // program named by the Exec line's first word before it expands "%%", so a path that holds "%"
    // is not found there and the entry is never loaded. Such a path is therefore started through
    // env(1), which the loader finds; at launch "%%" becomes "%" again and env starts the program
    // with its argument vector (no shell).
    QString exec = QuoteExecArgument(executablePath);
    if (executablePath.contains(QLatin1Char('%'))) exec = QStringLiteral("/usr/bin/env ") + exec;
    *text = QStringLiteral(
                "[Desktop Entry]\n"
                "Type=Application\n"
                "Name=Meadowlight\n"
                "Comment=Start Meadowlight when you log on\n"
                "Exec=") +
            exec +
            QStringLiteral(
                "\n"
                "Terminal=false\n"
                "X-GNOME-Autostart-enabled=true\n");
    return true;
}

bool SetStartupStub(const QString& executablePath, QString* error) {
    QString text;
    if (!StartupEntryText(executablePath, &text, error)) return false;
    const QString path = StartupEntryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error) *error = QStringLiteral("The folder %1 cannot be created.").arg(QFileInfo(path).absolutePath());
        return false;
    }
    QSaveFile file(path);
    const QByteArray data = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

bool RemoveStartupStub(QString* error) {
    const QString path = StartupEntryPath();
    QFile file(path);
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) return true;
    if (!file.remove()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

bool StartupStubExists() { return QFileInfo::exists(StartupEntryPath()); }

}  // namespace mod_regapi
