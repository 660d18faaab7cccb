/*
 * Does the work that runs by the clock. SecondsTick makes one pass over the caption, the start
 * help, the collection and the slideshow. Within it StepCollection counts lEntryTicks against the
 * entry's length and, when the entry has ended, loads the next environment. StartCollections and
 * StartSampler set the collection id and name that those steps read, and the menu choices write
 * the same globals. StepCollection and StartCollections let errors reach the caller, while
 * SecondsTick catches those of the step so that one bad entry can't end the tick.
 */
#include "environments/Scheduler.h"
#include "state/Steps.h"

#include <charconv>
#include <limits>
#include <optional>
#include <string>

#include "state/FrameState.h"
#include "state/ProgramState.h"
#include "state/ProgramTimer.h"
#include "state/Random.h"
#include "state/Registry.h"
#include "engine/Engine.h"
#include "environments/Collections.h"
#include "environments/EnvironmentSubsystem.h"
#include "environments/Menus.h"

namespace ml {

bool bSamplerStarted = false;

namespace environments {
namespace {

using platform::db::DbError;
using platform::db::ErrorKind;
using platform::db::Recordset;
using platform::db::Value;

constexpr std::string_view kRecordingMark = "* Recording Live *";
constexpr std::int64_t kSamplerRunLimit = 300;

// The whole text must be a number that fits: "47" gives 47, while an empty text, "47a" or an
// overflowing value throws. Inside a tick that exception leads to the retry in SecondsTick.
std::int64_t CollectionIdOf(const std::string& text) {
    std::int64_t id = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw DbError(ErrorKind::Other, "The current collection id is not a number.");
    return id;
}

std::optional<store::EnvironmentRecord> EnvironmentByPk(std::int64_t pk) {
    Recordset rs = Conn().execute("select * from e where pk = ?", {Value(pk)});
    if (rs.eof()) return std::nullopt;
    store::EnvironmentRecord env;
    env.pk = pk;
    env.a = rs.field("a").toText("");
    env.b = rs.field("b").toText("");
    return env;
}

void PopulateSounds() {
    if (engine::Host().PopulateSounds) engine::Host().PopulateSounds();
}

void RefreshListViewItemColor() {
    if (engine::Host().RefreshListViewItemColor) engine::Host().RefreshListViewItemColor();
}

bool Timer4Enabled() {
    ProgramTimer* timer4 = Ctx().frame().SamplerTimer();
    // A missing timer counts as disabled, so the tick then hides the start help.
    return timer4 && timer4->Enabled();
}

void BlinkRecordingMark() {
    if (!bRecordingLive) return;
    std::string& caption = engine::Host().caption;
    // The caption itself holds the blink state: "Rain" becomes "Rain* Recording Live *" on one
    // tick and "Rain" again on the next. The size test comes first because the subtraction would
    // wrap round on a shorter caption.
    if (caption.size() >= kRecordingMark.size() &&
        caption.compare(caption.size() - kRecordingMark.size(), kRecordingMark.size(), kRecordingMark) == 0)
        caption.erase(caption.size() - kRecordingMark.size());
    else
        caption += kRecordingMark;
}

}  // namespace

void StepCollection() {
    platform::db::Connection& conn = Conn();
    const std::int64_t id = CollectionIdOf(sCurrentCollectionId);
    // The entry that plays first rules the collection: its mode (step only for "Play for") and
    // its repeat flag.
    const auto head = CollectionHead(conn, id);
    // Leaves before the count, so a collection that does not step gathers no ticks.
    if (!head || !HeadSteps(*head)) return;
    // Held at the largest value, since overflow of a signed integer is undefined.
    if (lEntryTicks < std::numeric_limits<std::int32_t>::max()) ++lEntryTicks;
    if (!EntryHasEnded(lEntryTicks, lEntryAmount, lEntryUnit)) return;
    const bool repeat = HeadRepeats(*head);
    // The place comes from the database, not from a global, so every switch of collection must
    // store it there.
    const std::int64_t place = store::ReadMasterSettings(conn).currentcollectionorderplace;

    // Where to go, found before anything stops: at the end of a collection that does not repeat
    // (or when the next entry cannot be played) the collection stops stepping and the
    // environment that plays goes on.
    const auto next = NextPlayOrder(conn, id, place, repeat);
    const auto entry = next ? EntryAt(conn, id, *next) : std::nullopt;
    // Each lookup passes an empty result on, so the single test of env covers the end of the
    // collection, a missing entry and a missing environment. Past that test, next and entry both
    // hold values.
    const auto env = entry ? EnvironmentByPk(entry->epk) : std::nullopt;
    if (!env) {
        StopCollectionAdvancing();
        return;
    }

    modX::ResetAllChannels();
    conn.execute("update master set currentcollectionorderplace = ?", {Value(*next)});
    lEntryAmount = EntryAmount(entry->ePlayIterationValue);
    lEntryUnit = static_cast<std::int32_t>(entry->ePlayIterationType);
    // If a later line throws, SecondsTick runs this step again. With the place stored and the
    // count at zero, that second run starts timing the new entry instead of judging it by the old
    // entry's ticks.
    lEntryTicks = 0;
    sCurrentEnvName = env->a;
    sCurrentEnvKey = env->b;
    PopulateSounds();
    engine::LoadEnvironment();
    RefreshListViewItemColor();
    Ctx().pictures().ShowNextImage(1);

    ShowCollectionCaption();
}

void ShowCollectionCaption() {
    std::string& caption = engine::Host().caption;
    // Trimmed for the test alone; the caption shows the name as it is stored.
    if (TrimBlanks(sCurrentCollectionName).empty())
        caption = "Environment: " + sCurrentEnvName;
    else
        caption = "Collection: " + sCurrentCollectionName + "     Environment: " + sCurrentEnvName;
    sMainCaption = caption;
}

void StopCollectionAdvancing() {
    if (!bCollectionPlaying) return;
    bCollectionPlaying = false;
    engine::Host().caption = "Current Environment: " + sCurrentEnvName;
    sMainCaption = engine::Host().caption;
}

void SecondsTick() {
    // Has a try block of its own, so that a failed repaint does not cost the collection its tick.
    try {
        Ctx().pictures().RepaintImageList();
    } catch (...) {
    }
    Randomize();

    // Still true in a handler only when StepCollection itself threw, which is how the inner
    // handler tells its failure from one in the start help or the slideshow.
    bool inCollectionStep = false;
    const auto slideshowAndEvents = [] {
        Ctx().pictures().SlideshowDuties();
        DoEvents();
    };
    // The rest of the pass: start help, collection step, slideshow, events.
    const auto fromStartHelp = [&] {
        if (!Timer4Enabled()) Ctx().frame().HideStartHelp();
        if (bCollectionPlaying) {
            inCollectionStep = true;
            StepCollection();
            inCollectionStep = false;
        }
        slideshowAndEvents();
    };
    try {
        // Kept out of fromStartHelp so that the second pass does not toggle the mark back within
        // the same tick.
        BlinkRecordingMark();
        fromStartHelp();
    } catch (...) {
        // The failed pass is dropped; the tick goes on once more from the start help.
        inCollectionStep = false;
        try {
            // This repeats the collection step as well: if the slideshow threw after a step that
            // took the count from 5 to 6, the second pass takes it to 7.
            fromStartHelp();
        } catch (...) {
            if (inCollectionStep) {
                // A collection whose step fails twice would cut the sound every second: it stops
                // stepping, and the rest of the tick still runs.
                StopCollectionAdvancing();
                try {
                    slideshowAndEvents();
                } catch (...) {
                }
            }
        }
    }
}

void StartCollections() {
    platform::db::Connection& conn = Conn();
    if (!sCurrentCollectionId.empty()) {
        // An id that was set beforehand is kept even when no row has it; only the name becomes
        // empty.
        Recordset rs = conn.execute("select colname from c where colid = ?", {Value(sCurrentCollectionId)});
        sCurrentCollectionName = rs.eof() ? std::string() : rs.field("colname").toText("");
        return;
    }
    Recordset stored = conn.execute("select currentcollection  as mink from master");
    // A missing row and a null column both give a null value here, so one test below covers both.
    Value m = stored.eof() ? Value() : stored.field("mink");
    if (m.isNull()) {
        Recordset smallest = conn.execute("select min(colid) as mink from c");
        // min() over an empty table still returns a row, holding null, so m has to be tested once
        // more.
        m = smallest.eof() ? Value() : smallest.field("mink");
    }
    // With no id to look up, an empty record set stands in, so that case and an unknown id both
    // reach the fallback below.
    Recordset rs = m.isNull() ? Recordset() : conn.execute("select colname from c where colid = ?", {m});
    if (rs.eof()) {
        sCurrentCollectionName.clear();
        sCurrentCollectionId = std::to_string(kFallbackCollectionId);
    } else {
        sCurrentCollectionName = rs.field("colname").toText("");
        sCurrentCollectionId = std::to_string(m.toInt(kFallbackCollectionId));
    }
}

void StartSampler() {
    try {
        Randomize();
        DoEvents();
        bool ok = false;
        std::int64_t count = registry::Read(registry::kSamplerCount).trimmed().toLongLong(&ok);
        // A missing, unreadable or negative count starts over: "-4" becomes 0 and is saved as 1
        // below.
        if (!ok || count < 0) count = 0;
        ++count;
        registry::Save(registry::kSamplerCount, QString::number(count));
        // The count is already raised, so the 300th run still starts the sampler and the 301st
        // does not. This return skips the end of the function and so has to turn the timer off
        // itself.
        if (count > kSamplerRunLimit) {
            if (ProgramTimer* timer4 = Ctx().frame().SamplerTimer()) timer4->SetEnabled(false);
            return;
        }
        if (!bSamplerStarted) {
            // Set before the work is done, so a start that fails part way is not tried again in
            // this run.
            bSamplerStarted = true;
            bCollectionPlaying = true;
            platform::db::Connection& conn = Conn();
            conn.execute("update master set currentcollection = ?, CurrentCollectionOrderPlace = 0;",
                         {Value(kSamplerCollectionId)});
            lEntryTicks = 0;
            sCurrentCollectionId = std::to_string(kSamplerCollectionId);
            if (const auto sampler = FindCollectionById(conn, kSamplerCollectionId))
                sCurrentCollectionName = sampler->colname;
            const auto head = CollectionHead(conn, kSamplerCollectionId);
            if (!head) {
                bCollectionPlaying = false;
            } else {
                lEntryAmount = EntryAmount(head->ePlayIterationValue);
                lEntryUnit = static_cast<std::int32_t>(head->ePlayIterationType);
            }
            const auto first = EntryAt(conn, kSamplerCollectionId, 0);
            // Without a first entry, the environment whose pk is 1 is loaded instead. This does
            // not depend on the head above, so sound can start even when the collection will not
            // advance.
            const auto env = EnvironmentByPk(first ? first->epk : 1);
            if (env) {
                // What played before fades out while the sampler's first environment starts.
                MarkLoopsForFadeOut();
                sCurrentEnvKey = env->b;
                sCurrentEnvName = env->a;
                PopulateSounds();
                engine::LoadEnvironment();
                RefreshListViewItemColor();
                engine::Host().caption = "Collection: Meadowlight Sampler   Environment: " + sCurrentEnvName;
                sMainCaption = engine::Host().caption;
            }
        }
    } catch (...) {
        // A failed start leaves what it did so far; the start help still goes away below.
    }
    try {
        Ctx().frame().PutStartHelpAway();
    } catch (...) {
    }
    // Stands outside both try blocks, so the timer is turned off after a failed start too and does
    // not fire again.
    if (ProgramTimer* timer4 = Ctx().frame().SamplerTimer()) timer4->SetEnabled(false);
}

}  // namespace environments
}  // namespace ml
