#pragma once
// Collections: the tables c (one row per collection), cd (one row per environment in a
// collection) and ed (one description per environment), their rules, and the play state of the
// collection that drives the current environment.
//
// Every reader and writer of these tables goes through the functions below, so the rules live in
// one place:
//  - a collection's entries are its cd rows; their play orders are 0, 1, ..., n - 1 without gaps;
//  - collection-wide values (play mode, repeat flag, the first duration) come from the entry that
//    plays first: play order 0, or the lowest play order when 0 is missing;
//  - an entry lasts amount x unit seconds (unit 0 seconds, 1 minutes, 2 hours, 3 days, any other
//    unit 0 seconds); an amount of 0 or less never moves on;
//  - names are unique without regard to letter case and stored without surrounding blanks; the
//    placeholder "*No Collection" is never renamed or removed.
// Text a user typed reaches a statement only as a bound value; ids and play orders are numbers.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/database/Database.h"
#include "store/database.h"

namespace ml {

class ProgramTimer;

// ---- Play state of the current collection (the main window's) ----------------------------------
// sCurrentCollectionId, sCurrentCollectionName and bCollectionPlaying live in app/state.
extern std::int32_t lEntryAmount;  // amount of the entry now playing
extern std::int32_t lEntryUnit;    // its unit: 0 seconds, 1 minutes, 2 hours, 3 days
extern std::int32_t lEntryTicks;   // ticks counted since that entry started

namespace environments {

using platform::db::Connection;

inline constexpr std::int64_t kSamplerCollectionId = 48;    // the built-in sampler
inline constexpr std::int64_t kFallbackCollectionId = 47;     // used when the stored one is gone
inline constexpr const char* kPlaceholderCollection = "*No Collection";

// ---- Durations ------------------------------------------------------------------------------
// Seconds of one unit: 0 -> 1, 1 -> 60, 2 -> 3600, 3 -> 86400; any other unit counts 0.
std::int64_t UnitSeconds(std::int64_t unit);
// The stored amount text as a whole number: the nearest one, a half to the even neighbour;
// clamped to the 32-bit range; an empty text or one that is no number counts 0.
std::int32_t EntryAmount(std::string_view text);
// An entry that has counted `ticks` seconds moves on: ticks > amount x unit and amount > 0.
bool EntryHasEnded(std::int64_t ticks, std::int64_t amount, std::int64_t unit);

// ---- Readers ------------------------------------------------------------------------------------
// An entry row; ePlayMode is -1 when the row holds none.
store::CollectionEntry EntryFromRow(const platform::db::Recordset& rs);

std::optional<store::CollectionRecord> FindCollectionById(Connection& conn, std::int64_t colid);
// By name, compared as the database compares text (without case); nullopt when none.
std::optional<store::CollectionRecord> FindCollectionByName(Connection& conn, std::string_view name);
// The entry that stands for the whole collection: play order 0, else the lowest play order.
std::optional<store::CollectionEntry> CollectionHead(Connection& conn, std::int64_t colid);
std::optional<store::CollectionEntry> EntryAt(Connection& conn, std::int64_t colid, std::int64_t playOrder);
// All entries in play order.
std::vector<store::CollectionEntry> CollectionEntries(Connection& conn, std::int64_t colid);
// The collection steps only when its head plays for a duration (mode 0).
inline bool HeadSteps(const store::CollectionEntry& head) { return head.ePlayMode == 0; }
inline bool HeadRepeats(const store::CollectionEntry& head) { return head.ePlayRepeat == 1; }
// The play order after `place`: place + 1 when that entry exists; else 0 when the collection
// repeats; else nullopt (the collection has ended).
std::optional<std::int64_t> NextPlayOrder(Connection& conn, std::int64_t colid, std::int64_t place, bool repeat);
// Every collection in ascending order of name (as the database sorts text).
std::vector<store::CollectionRecord> CollectionsByName(Connection& conn);
// The entry of the environment (e.pk) in the collection; nullopt when it holds none.
std::optional<store::CollectionEntry> FindEntry(Connection& conn, std::int64_t colid, std::int64_t environmentPk);
// The entries in play order with the display names of their environments (entries whose
// environment is gone are left out).
struct NamedEntry {
    std::string name;  // e.a
    std::int64_t epk = 0;
};
std::vector<NamedEntry> CollectionEntryNames(Connection& conn, std::int64_t colid);
// The description of an environment (e.pk), "" when it has none.
std::string EnvironmentDescriptionText(Connection& conn, std::int64_t environmentPk);
// The name of a collection that holds the environment (e.pk), nullopt when none does.
std::optional<std::string> CollectionHoldingEnvironment(Connection& conn, std::int64_t environmentPk);

// ---- Writers (the collection editor) ------------------------------------------------------------
// The name as it is stored: surrounding blanks removed.
std::string CollectionNameAsStored(std::string_view typed);
bool IsPlaceholderCollection(std::string_view name);  // "*No Collection", any letter case

enum class NameResult { Done, Empty, Exists, Placeholder, NotFound };
// Creates a collection; colid receives the id the database gave it.
NameResult CreateCollection(Connection& conn, std::string_view typedName, std::int64_t* colid = nullptr);
NameResult RenameCollection(Connection& conn, std::int64_t colid, std::string_view typedName);
// Removes the collection's entries, then its row; the placeholder is refused.
NameResult RemoveCollection(Connection& conn, std::int64_t colid);
void SetCollectionNotes(Connection& conn, std::int64_t colid, std::string_view notes);

struct EntrySettings {
    std::int64_t mode = 0;        // 0 play for, 1 start and stop dates
    std::string startDate;
    std::string endDate;
    std::string amount = "1";     // as typed; stored as "0" when empty
    std::int64_t unit = 1;        // minutes
};
// Adds the environment at the end of the play order; false when the collection holds it already.
bool AddEntry(Connection& conn, std::int64_t colid, std::int64_t environmentPk, const EntrySettings& settings);
// Removes the entry and closes the gap it leaves; false when there was none.
bool RemoveEntry(Connection& conn, std::int64_t colid, std::int64_t environmentPk);
// Swaps the entry with its neighbour before (-1) or after (+1); false when there is none.
bool MoveEntry(Connection& conn, std::int64_t colid, std::int64_t environmentPk, int direction);
// Single values of one entry, each written at once when the editor's control changes; an entry
// that does not exist is left alone.
void SetEntryMode(Connection& conn, std::int64_t colid, std::int64_t environmentPk, std::int64_t mode);
void SetEntryUnit(Connection& conn, std::int64_t colid, std::int64_t environmentPk, std::int64_t unit);
void SetEntryStartDate(Connection& conn, std::int64_t colid, std::int64_t environmentPk, std::string_view date);
void SetEntryEndDate(Connection& conn, std::int64_t colid, std::int64_t environmentPk, std::string_view date);
// The amount as typed, "0" when empty.
void SetEntryAmount(Connection& conn, std::int64_t colid, std::int64_t environmentPk, std::string_view amount);
// Writes the repeat flag into every entry of the collection.
void SetCollectionRepeat(Connection& conn, std::int64_t colid, bool repeat);
// Updates the environment's description, or inserts it when it has none.
void SetEnvironmentDescription(Connection& conn, std::int64_t environmentPk, std::string_view text);

}  // namespace environments
}  // namespace ml
