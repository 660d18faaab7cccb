// The writers' rules of the collection tables: unique names, the placeholder, gap-free play order,
// one entry per environment, the collection-wide repeat flag and one description per environment.
#include <gtest/gtest.h>

#include "state/ProgramState.h"
#include "environments/Collections.h"
#include "environments/EnvFixture.h"

namespace {

using envtest::EnvTest;
using envtest::Value;
using namespace ml;
using namespace ml::environments;

// Runs the writers of collections, entries and descriptions on the fixture's connection and reads
// the result back through lookups or plain SQL. The tests start from the fixture's data:
// environments 1 and 2, the placeholder collection 47 and a sampler collection that holds
// environment 1. Entry lists are compared as (environment, place) pairs in the order the lookup
// returns them, so a wrong place and a wrong sequence both fail. Statements within a test build on
// each other: an entry needs its collection's id, and later checks rely on the rows that earlier
// calls left.
std::vector<std::pair<std::int64_t, std::int64_t>> Orders(std::int64_t colid) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const auto& e : CollectionEntries(Conn(), colid)) out.emplace_back(e.epk, e.eplayorder);
    return out;
}
using Pairs = std::vector<std::pair<std::int64_t, std::int64_t>>;

TEST_F(EnvTest, CollectionNamesAreUniqueWithoutCaseAndStoredTrimmed) {
    std::int64_t dawn = 0;
    EXPECT_EQ(CreateCollection(Conn(), "  Dawn  ", &dawn), NameResult::Done);
    EXPECT_EQ(FindCollectionById(Conn(), dawn)->colname, "Dawn");
    EXPECT_EQ(CreateCollection(Conn(), "Morning"), NameResult::Done);
    EXPECT_EQ(CreateCollection(Conn(), "morning"), NameResult::Exists);
    // Blanks are cut before the comparison, so padding cannot get a second "Morning" in.
    EXPECT_EQ(CreateCollection(Conn(), "  Morning "), NameResult::Exists);
    EXPECT_EQ(CreateCollection(Conn(), "   "), NameResult::Empty);
    // The new name is compared with the other collections' names and not with the row being
    // renamed: "MORNING" meets the second collection, while "dawn" below meets nothing but itself.
    EXPECT_EQ(RenameCollection(Conn(), dawn, "MORNING"), NameResult::Exists);
    EXPECT_EQ(RenameCollection(Conn(), dawn, "dawn"), NameResult::Done) << "a collection may change its own case";
    EXPECT_EQ(RenameCollection(Conn(), dawn, "O'Brien's Walk"), NameResult::Done);
    EXPECT_EQ(FindCollectionByName(Conn(), "o'brien's walk")->colid, dawn);
    // "Mine now" is a free name, so the refusal can come from the id 47 alone.
    EXPECT_EQ(RenameCollection(Conn(), 47, "Mine now"), NameResult::Placeholder);
    EXPECT_EQ(RemoveCollection(Conn(), 47), NameResult::Placeholder);
    EXPECT_EQ(FindCollectionById(Conn(), 47)->colname, "*No Collection");
}

TEST_F(EnvTest, PlayOrderStaysWithoutGapsAcrossAddRemoveAndMove) {
    const std::int64_t z = AddEnvironment("Z", false);
    std::int64_t a = 0, b = 0;
    CreateCollection(Conn(), "A", &a);
    CreateCollection(Conn(), "B", &b);
    EXPECT_TRUE(AddEntry(Conn(), a, 1, {}));
    EXPECT_TRUE(AddEntry(Conn(), a, 2, {}));
    EXPECT_TRUE(AddEntry(Conn(), a, z, {}));
    EXPECT_FALSE(AddEntry(Conn(), a, 2, {})) << "one entry per environment";
    // Fills places 0 to 4 of the second collection, so that z stands at place 5 there and at place
    // 2 in the first. The environment numbers 100 to 104 are mere fillers.
    for (std::int64_t k = 0; k < 5; ++k) Exec("insert into cd (colid, epk, eplayorder) values (?, ?, ?)", {b, 100 + k, k});
    Exec("insert into cd (colid, epk, eplayorder) values (?, ?, 5)", {b, z});
    EXPECT_EQ(Orders(a), (Pairs{{1, 0}, {2, 1}, {z, 2}}));

    // Removing place 1 closes the gap: z drops from 2 to 1. The update has to be limited to this
    // collection, or z would also slip from 5 to 4 in the other one.
    EXPECT_TRUE(RemoveEntry(Conn(), a, 2));
    EXPECT_EQ(Orders(a), (Pairs{{1, 0}, {z, 1}}));
    EXPECT_EQ(EntryAt(Conn(), b, 5)->epk, z) << "other collections keep their orders";

    EXPECT_FALSE(MoveEntry(Conn(), a, 1, -1)) << "the first cannot move up";
    EXPECT_FALSE(MoveEntry(Conn(), a, z, +1)) << "the last cannot move down";
    // A move swaps places with the neighbour: z goes from 1 to 0 and environment 1 from 0 to 1.
    EXPECT_TRUE(MoveEntry(Conn(), a, z, -1));
    EXPECT_EQ(Orders(a), (Pairs{{z, 0}, {1, 1}}));
    // The entries go with their collection, so no cd rows stay behind under its id.
    EXPECT_EQ(RemoveCollection(Conn(), a), NameResult::Done);
    EXPECT_TRUE(Orders(a).empty());
    EXPECT_FALSE(FindCollectionById(Conn(), a));
}

TEST_F(EnvTest, NewEntryTakesTheEditorsSettingsAndAnEmptyAmountIsStoredAsZero) {
    std::int64_t a = 0;
    CreateCollection(Conn(), "A", &a);
    AddEntry(Conn(), a, 1, {});
    EntrySettings empty;
    empty.amount = "";
    empty.unit = 2;
    AddEntry(Conn(), a, 2, empty);
    const auto first = EntryAt(Conn(), a, 0);
    EXPECT_EQ(first->ePlayIterationValue, "1");
    EXPECT_EQ(first->ePlayIterationType, 1);
    EXPECT_EQ(first->ePlayMode, 0);
    EXPECT_EQ(EntryAt(Conn(), a, 1)->ePlayIterationValue, "0");
    // A new entry's repeat flag is null, not 0, until a collection-wide write sets it.
    EXPECT_TRUE(Scalar("select ePlayRepeat from cd where colid = ? and epk = 1", {a}).isNull());
}

TEST_F(EnvTest, RepeatFlagIsWrittenForAllEntriesAndAnEntryAddedLaterHasNone) {
    std::int64_t a = 0;
    CreateCollection(Conn(), "A", &a);
    AddEntry(Conn(), a, 1, {});
    AddEntry(Conn(), a, 2, {});
    SetCollectionRepeat(Conn(), a, true);
    EXPECT_EQ(Scalar("select count(*) from cd where colid = ? and ePlayRepeat = 1", {a}).toInt(0), 2);
    const std::int64_t z = AddEnvironment("Z", false);
    AddEntry(Conn(), a, z, {});
    EXPECT_TRUE(Scalar("select ePlayRepeat from cd where colid = ? and epk = ?", {a, z}).isNull());
    // The head is still environment 1, whose flag was set before z came, so the null in z's row
    // does not change the answer.
    EXPECT_TRUE(HeadRepeats(*CollectionHead(Conn(), a)));
    SetCollectionRepeat(Conn(), a, false);
    // The later write reaches z's null flag too: three rows now, where the first write met two.
    EXPECT_EQ(Scalar("select count(*) from cd where colid = ? and ePlayRepeat = 0", {a}).toInt(0), 3);
}

TEST_F(EnvTest, TheHeadFollowsEveryChangeOfTheEntries) {
    std::int64_t a = 0;
    CreateCollection(Conn(), "A", &a);
    AddEntry(Conn(), a, 1, {});
    const std::int64_t z = AddEnvironment("Z", false);
    AddEntry(Conn(), a, z, {});
    EXPECT_EQ(CollectionHead(Conn(), a)->epk, 1);
    EXPECT_TRUE(HeadSteps(*CollectionHead(Conn(), a)));
    // Mode 0 on the head is what lets the collection step; any change of mode there shows in the
    // next read.
    SetEntryMode(Conn(), a, 1, 1);
    EXPECT_FALSE(HeadSteps(*CollectionHead(Conn(), a)));
    ASSERT_TRUE(MoveEntry(Conn(), a, z, -1));
    EXPECT_EQ(CollectionHead(Conn(), a)->epk, z);
    // Written past the collection functions, so this also proves that the head is read from the
    // table and not remembered.
    Conn().execute("update cd set ePlayRepeat = 1 where colid = ?", {a});
    EXPECT_TRUE(HeadRepeats(*CollectionHead(Conn(), a)));
    ASSERT_TRUE(RemoveEntry(Conn(), a, z));
    EXPECT_EQ(CollectionHead(Conn(), a)->epk, 1);
    ASSERT_TRUE(RemoveEntry(Conn(), a, 1));
    EXPECT_FALSE(CollectionHead(Conn(), a));
}

TEST_F(EnvTest, DescriptionIsInsertedOnceThenUpdated) {
    const std::int64_t z = AddEnvironment("Z", false);
    EXPECT_EQ(EnvironmentDescriptionText(Conn(), z), "");
    SetEnvironmentDescription(Conn(), z, "A quiet room");
    SetEnvironmentDescription(Conn(), z, "A quiet room with a clock");
    // A second insert instead of an update would give 2 here, even if the text lookup happened to
    // return the newer row.
    EXPECT_EQ(Scalar("select count(*) from ed where eid = ?", {z}).toInt(0), 1);
    EXPECT_EQ(EnvironmentDescriptionText(Conn(), z), "A quiet room with a clock");
}

TEST_F(EnvTest, EnvironmentHeldByACollectionIsNamed) {
    EXPECT_EQ(CollectionHoldingEnvironment(Conn(), 1).value_or(""), "Meadowlight Sampler");
    const std::int64_t z = AddEnvironment("Z", false);
    EXPECT_FALSE(CollectionHoldingEnvironment(Conn(), z));
}

}  // namespace
