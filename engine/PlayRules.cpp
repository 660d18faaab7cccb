#include "engine/PlayRules.h"
#include "state/Steps.h"

#include <QLocale>
#include <QStringList>
#include <cmath>

#include "state/Clock.h"
#include "state/ProgramState.h"
#include "state/ProgramTimer.h"
#include "state/Random.h"
#include "engine/DX8Sound.h"
#include "engine/EngineHost.h"
#include "engine/EngineState.h"
#include "engine/Guards.h"
#include "engine/SoundMatrix.h"

namespace ml::engine {
namespace {

// A stored value read as a whole number: numbers as they are (reals rounded half to even, as the
// system converts them), numeric text converted; Null or other text: none.
std::optional<std::int64_t> NumberOf(const platform::db::Value& v) {
    const auto& raw = v.raw();
    if (std::holds_alternative<std::int64_t>(raw)) return std::get<std::int64_t>(raw);
    if (std::holds_alternative<double>(raw)) {
        const double d = std::get<double>(raw);
        if (!std::isfinite(d) || std::fabs(d) > 9.0e18) return std::nullopt;
        return static_cast<std::int64_t>(std::nearbyint(d));
    }
    if (std::holds_alternative<std::string>(raw)) {
        bool ok = false;
        const double d = QString::fromStdString(std::get<std::string>(raw)).trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(d) || std::fabs(d) > 9.0e18) return std::nullopt;
        return static_cast<std::int64_t>(std::nearbyint(d));
    }
    return std::nullopt;
}

QString GroupedCount(std::int64_t n) { return QLocale().toString(static_cast<qlonglong>(n)); }

}  // namespace

std::optional<QTime> ParseTimeOfDay(const QString& text) {
    const QString t = text.trimmed();
    for (const char* f : {"H:mm", "HH:mm", "H:mm:ss", "HH:mm:ss", "h:mm AP", "h:mm ap"}) {
        const QTime q = QTime::fromString(t, QString::fromLatin1(f));
        if (q.isValid()) return q;
    }
    return std::nullopt;
}

namespace {
QString NumericShortFormat() {
    QString f = QLocale().dateFormat(QLocale::ShortFormat);
    if (f.contains(QLatin1String("MMM")) || f.contains(QLatin1String("ddd"))) return {};
    if (!f.contains(QLatin1String("yyyy"))) f.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return f;
}
}  // namespace

std::optional<QDate> ParseShortDate(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    // The stored form first (the date editor writes yyyy-MM-dd), then what older rows hold: the
    // user's numeric short form.
    for (const char* g : {"yyyy-MM-dd", "yyyy-M-d"}) {
        const QDate d = QDate::fromString(t, QString::fromLatin1(g));
        if (d.isValid()) return d;
    }
    const QString f = NumericShortFormat();
    if (!f.isEmpty()) {
        const QDate d = QDate::fromString(t, f);
        if (d.isValid()) return d;
    }
    const QDate d = QLocale().toDate(t, QLocale::ShortFormat);
    if (d.isValid()) return d.year() < 1950 ? d.addYears(100) : d;
    return std::nullopt;
}

QString FormatShortDate(const QDate& date) {
    const QString f = NumericShortFormat();
    if (!f.isEmpty()) {
        const QString s = date.toString(f);
        if (s.size() <= 10 && ParseShortDate(s) == date) return s;
    }
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

bool TimeWindowAllows(const QTime& start, const QTime& end, const QTime& now) {
    const int s = start.hour() * 60 + start.minute();
    const int e = end.hour() * 60 + end.minute();
    const int t = now.hour() * 60 + now.minute();
    if (s < e) return t > s && t < e;
    if (s > e) return t > s || t < e;  // across midnight
    return false;
}

bool DateWindowAllows(const QDate& start, const QDate& end, const QDate& today) { return today > start && today < end; }

bool PlaySoundFromFile(const std::string& sItem, std::int32_t bLoopit, bool bTestSound, std::int32_t ival, bool bMaxVol) {
    EngineHost& host = Host();
    try {
        Randomize();
        // Nothing plays while muted (unless asked), while the sound list fills or a sound is being selected.
        if (host.Check7.Ticked() && !bPlayWhileMuted) return false;
        if (bFillingSoundList) return false;
        if (bSelectingSound) return false;
        // The first play of the run reads the sound table.
        if (!bFirstPlayDone) {
            if (!bLoadingSelectedSound) modX::LoadSoundTable();
            bFirstPlayDone = true;
            DoEvents();
        }
        if (!vSoundMatrix) return false;

        // The row; after every event pump and reload it is found again by its key.
        int row = -1;
        std::string key;
        if (ival != -1 && bLoopit != 1) {
            if (!vSoundMatrix->hasRow(ival)) return false;
            row = ival;
            if (vSoundMatrix->at(colNeverPlay, row).toInt(0) == 1) return false;
            key = vSoundMatrix->key(row);
        } else {
            if (bNoLoadedSounds) return false;
            row = vSoundMatrix->findKey(sItem, true);
            if (row < 0) return false;
            key = TrimBlanks(sItem);
        }
        auto refind = [&] {
            row = vSoundMatrix ? vSoundMatrix->findKey(key, true) : -1;
            return row >= 0;
        };
        auto cell = [&](int col) -> const platform::db::Value& { return vSoundMatrix->at(col, row); };

        // Only a sound whose file is there.
        if (cell(colLoaded).toInt(0) == 0) return false;
        DoEvents();
        if (!refind()) return false;
        const std::string title = cell(colTitle).toText("");
        host.Label29 = title;
        // A loop that plays already does not start twice.
        const std::string category = cell(colCategory).toText("");
        if (IsLoopCategory(category) && cell(colLoopPlaying).toInt(0) == 1) return false;
        // Volume and frequency of the row.
        DoEvents();
        if (!refind()) return false;
        std::int64_t volume = 100;
        if (!bMaxVol) {
            const auto v = NumberOf(cell(colVolume));
            if (!v || *v < -32768 || *v > 32767) return false;
            volume = *v;
        }
        // A Null frequency is the default rate.
        std::int64_t frequency = 0;
        if (!cell(colFrequency).isNull()) {
            const auto f = NumberOf(cell(colFrequency));
            if (!f || *f < INT32_MIN || *f > INT32_MAX) return false;
            frequency = *f;
        }
        modX::LoadSoundTable();
        if (!refind()) return false;
        // Pan of the row; Pandomania picks one at random.
        const auto p = NumberOf(cell(colPan));
        if (!p || *p < 0 || *p > 255) return false;
        std::int64_t pan = *p;
        if (host.Check13.Ticked()) pan = RndInt(100) + 2;
        vSoundMatrix->at(colPan, row) = platform::db::Value(pan);
        // A loop plays looped when its switch is on.
        if (IsLoopCategory(category) && !bTestSound) {
            DoEvents();
            if (!refind()) return false;
            bLoopit = host.Slider1.Value() == 1 ? 1 : 0;
        }
        DoEvents();
        if (!refind()) return false;
        sSoundExt = ".msf";
        // Time window.
        if (cell(colUseTime).toInt(0) == 1) {
            const QString st = QString::fromStdString(cell(colStartTime).toText("")).trimmed();
            const QString et = QString::fromStdString(cell(colEndTime).toText("")).trimmed();
            if (!st.isEmpty() && !et.isEmpty()) {
                const auto s = ParseTimeOfDay(st);
                const auto e = ParseTimeOfDay(et);
                if (!s || !e) return false;
                if (!TimeWindowAllows(*s, *e, TimeOfDay())) return false;
            }
        }
        // Date window.
        if (cell(colUseDate).toInt(0) == 1) {
            const QString sd = QString::fromStdString(cell(colStartDate).toText("")).trimmed();
            const QString ed = QString::fromStdString(cell(colEndDate).toText("")).trimmed();
            if (!sd.isEmpty() && !ed.isEmpty()) {
                const auto s = ParseShortDate(sd);
                const auto e = ParseShortDate(ed);
                if (!s || !e) return false;
                if (!DateWindowAllows(*s, *e, Today())) return false;
            }
        }
        // The sound plays.
        const std::string storedKey = cell(colKey).toText("");
        std::int32_t loop = bLoopit;
        const bool started = DX8Sound::PlaySound(storedKey, static_cast<std::int32_t>(volume), static_cast<std::int32_t>(pan),
                                                 loop, TrimBlanks(title), static_cast<std::int32_t>(frequency), row);
        if (!started) return false;
        // The caption names the sound played last.
        host.caption = TrimBlanks(title).empty() ? sMainCaption : sMainCaption + "     Last Played:  " + title;
        DoEvents();
        host.mousePointer = 0;
        // The counters of processed sounds.
        DoEvents();
        dblProcessedSinceStart += 1;
        bUpdatingPlayCounters = true;
        host.Label23 = GroupedCount(static_cast<std::int64_t>(std::llround(dblProcessedSinceStart))).toStdString();
        curTotalProcessed += 1;
        host.Label33 = GroupedCount(curTotalProcessed).toStdString();
        bUpdatingPlayCounters = false;
        DoEvents();
        return true;
    } catch (const std::exception&) {
        bUpdatingPlayCounters = false;
        return false;
    }
}

}  // namespace ml::engine
