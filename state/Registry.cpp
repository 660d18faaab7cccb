/*
 * Reads and writes text settings through the platform layer, with the defaults gathered in
 * DefaultOf(). Read() works out the default on each call and passes it as the fallback, so the
 * folder defaults follow the current program folder.
 */
#include "state/Registry.h"

#include "platform/settings/ProgramFolder.h"
#include "platform/settings/UserSettings.h"

namespace ml::registry {

QString DefaultOf(const Key& key) {
    // Compares the three names, not addresses, and ignores case, so a Key built elsewhere with the
    // same names gets the same default.
    const auto same = [&key](const Key& other) {
        return QString::fromLatin1(key.application).compare(QLatin1String(other.application), Qt::CaseInsensitive) == 0 &&
               QString::fromLatin1(key.section).compare(QLatin1String(other.section), Qt::CaseInsensitive) == 0 &&
               QString::fromLatin1(key.key).compare(QLatin1String(other.key), Qt::CaseInsensitive) == 0;
    };
    if (same(kStartupItem)) return QStringLiteral("Scenery");
    if (same(kTipsAtStart)) return QStringLiteral("True");
    if (same(kPictureImportFolder)) return platform::ProgramFolder() + QStringLiteral("/Images/");
    if (same(kFileDialogFolder)) return platform::ProgramFolder() + QStringLiteral("/");
    if (same(kSamplerCount)) return QStringLiteral("0");
    if (same(kRecorderChannels)) return QStringLiteral("1");
    if (same(kWaveAutomaticSave)) return QStringLiteral("True");
    // Keys without a listed default, such as kOwnerName, get a null QString, which counts as
    // empty.
    return QString();
}

QString Read(const Key& key) {
    return platform::GetSetting(QString::fromLatin1(key.application), QString::fromLatin1(key.section),
                                QString::fromLatin1(key.key), DefaultOf(key));
}

bool Save(const Key& key, const QString& value) {
    return platform::SaveSetting(QString::fromLatin1(key.application), QString::fromLatin1(key.section),
                                 QString::fromLatin1(key.key), value);
}

// Blanks around the word are ignored: " true " is true, while "1" is false.
bool IsTrueText(const QString& text) { return text.trimmed().compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0; }

}  // namespace ml::registry
