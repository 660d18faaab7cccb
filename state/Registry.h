#pragma once
// The player's per-user settings, each with its application, section, key and default.
// Values are text: true/false as "True" and "False", numbers as decimal text.

#include <QString>

namespace ml::registry {

struct Key {
    const char* application;
    const char* section;
    const char* key;
};

inline constexpr Key kStartupItem{"Meadowlight Player", "startup", "item"};           // last toolbar button
inline constexpr Key kTipsAtStart{"Meadowlight Player", "didyouknow", "1"};           // "True"/"False"
inline constexpr Key kPictureImportFolder{"Meadowlight Player", "tempKey", "defdir"};  // last picture folder
inline constexpr Key kFileDialogFolder{"Meadowlight Player", "defdir", "defd"};       // file-open start folder
inline constexpr Key kPicturePathsRebuilt{"Meadowlight Player", "key5dae", "f25gdev"}; // "X" once rebuilt
inline constexpr Key kSamplerCount{"Meadowlight Player", "rvtgr", "grt1"};             // sampler timer count
inline constexpr Key kOwnerName{"Meadowlight Player", "owner", "owner"};
inline constexpr Key kRecorderChannels{"Meadowlight", "StartUp", "Channels"};
inline constexpr Key kWaveAutomaticSave{"Meadowlight", "StartUp", "WaveAutomaticSave"};

// The default of a key when it was never saved (some depend on the program folder).
QString DefaultOf(const Key& key);

QString Read(const Key& key);                 // the value, or the key's default
bool Save(const Key& key, const QString& value);

inline QString BoolText(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }
// "True" (any case) is true; every other text is false.
bool IsTrueText(const QString& text);

}  // namespace ml::registry
