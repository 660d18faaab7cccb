#pragma once
// The play rules: the one entry through which any part of the player asks for a sound of the
// current environment to be heard, and the time and date windows of a sound.

#include <QDate>
#include <QString>
#include <QTime>
#include <cstdint>
#include <optional>
#include <string>

namespace ml::engine {

// frmMain.PlaySoundFromFile: admits the request (mute, list refresh, never-play, presence, a
// running loop, time and date windows), settles volume, pan, loop flag and frequency and hands
// the sound to DX8Sound::PlaySound. Returns true when a sound started; the caption ("Last
// Played"), the title label's later state and the counters change only then.
bool PlaySoundFromFile(const std::string& sItem, std::int32_t bLoopit, bool bTestSound, std::int32_t ival, bool bMaxVol);

// A time of day as the rule editor writes it ("HH:MM", also "H:MM" and with seconds).
std::optional<QTime> ParseTimeOfDay(const QString& text);
// A date in the user's short-date form (four-digit years), also yyyy-MM-dd.
std::optional<QDate> ParseShortDate(const QString& text);
// The form ParseShortDate reads back: the user's short-date form with a four-digit year when it
// is numeric and fits ten characters, else yyyy-MM-dd.
QString FormatShortDate(const QDate& date);

// Whether a sound may play at `now` by its time window: minutes strictly after the start and
// strictly before the end; a window whose start is later than its end runs across midnight; a
// window with equal ends never lets it play.
bool TimeWindowAllows(const QTime& start, const QTime& end, const QTime& now);
// Whether a sound may play on `today`: strictly after the start day and strictly before the end.
bool DateWindowAllows(const QDate& start, const QDate& end, const QDate& today);

}  // namespace ml::engine
