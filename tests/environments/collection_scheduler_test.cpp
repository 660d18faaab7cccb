// The one-second tick's collection step, the choice of the current collection at start-up and
// the collection rules the players read.
#include <gtest/gtest.h>

#include "state/ProgramState.h"
#include "engine/Engine.h"
#include "environments/Collections.h"
#include "environments/EnvFixture.h"
#include "environments/EnvironmentBrowser.h"
#include "environments/Menus.h"
#include "state/FrameState.h"
#include "environments/Scheduler.h"

namespace {

using envtest::EntrySpec;
using envtest::EnvTest;
using envtest::Value;
using namespace ml;
using namespace ml::environments;

// Drives the one-second tick by hand and checks how a playing collection moves through its
// entries, what start-up selects and how stored amounts are read. Most tests store a collection
// under this id, choose it by name, let seconds pass and then compare the current environment, the
// stored place and the caption. The entry's amount, unit and tick count live in program state that
// choosing and stepping reset, while the place is kept in the database. The first entry in play
// order decides for the whole collection whether it steps and repeats.
constexpr std::int64_t kTest = 60;

TEST(CollectionRules, EntryEndsOnlyAfterItsWholeDurationAndNeverWithoutAnAmount) {
    struct Case {
        std::int64_t amount, unit, lastTickThatStays;
    };
    // amount x unit seconds; the entry moves on at the first tick past that length.
    const Case cases[] = {{2, 0, 2}, {1, 1, 60}, {1, 2, 3600}, {1, 3, 86400}, {3, 9, 0}, {1, -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.amount << " x unit " << c.unit);
        EXPECT_FALSE(EntryHasEnded(c.lastTickThatStays, c.amount, c.unit));
        EXPECT_TRUE(EntryHasEnded(c.lastTickThatStays + 1, c.amount, c.unit));
    }
    // Zero and negative amounts mean no end at all, whatever the tick count.
    EXPECT_FALSE(EntryHasEnded(1'000'000, 0, 1));
    EXPECT_FALSE(EntryHasEnded(1'000'000, -5, 0));
    // A long entry cannot overflow: 2^31-1 days.
    EXPECT_FALSE(EntryHasEnded(std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max(), 3));
}

TEST(CollectionRules, StoredAmountsRoundToTheNearestWholeNumberWithHalvesToEven) {
    // Both halves go to the even neighbour: 2.5 to 2 and 3.5 to 4. Text that is no number becomes
    // 0, which makes an entry endless, and 1e12 is held at the largest 32-bit value.
    const std::pair<const char*, std::int32_t> cases[] = {{"2", 2}, {" 3 ", 3}, {"2.5", 2}, {"3.5", 4}, {"1.4", 1},
                                                          {"-1", -1}, {"", 0}, {"abc", 0}, {"1e12", 2147483647}};
    for (const auto& [text, expected] : cases) EXPECT_EQ(EntryAmount(text), expected) << '"' << text << '"';
}

TEST_F(EnvTest, OneMinuteEntryMovesOnAtTheSixty_firstTick) {
    // An entry is given as environment, play order, amount and unit, with play mode and repeat
    // flag following where a test needs them.
    AddCollection(kTest, "Morning", {{1, 0, "1", 1}, {2, 1, "1", 1}});
    ChooseCollection("Morning");
    ASSERT_TRUE(bCollectionPlaying);
    ASSERT_EQ(sCurrentEnvKey, "1");
    EXPECT_EQ(engine::Host().caption, "Collection: Morning   Environment: Spring Meadow");
    const int shownAtStart = picturesShown_;

    // The comparison is strict: after 60 ticks 60 > 60 is false and the entry stays. Tick 61 moves
    // on and sets the count back to 0.
    Seconds(60);
    EXPECT_EQ(sCurrentEnvKey, "1");
    EXPECT_EQ(lEntryTicks, 60);
    EXPECT_EQ(StoredPlace(), 0);

    Seconds(1);
    EXPECT_EQ(sCurrentEnvKey, "2");
    EXPECT_EQ(sCurrentEnvName, "Forest Night");
    EXPECT_EQ(StoredPlace(), 1);
    EXPECT_EQ(lEntryTicks, 0);
    EXPECT_EQ(picturesShown_, shownAtStart + 1);
    // The step writes five blanks between the two parts where choosing writes three, so the two
    // captions cannot share one expected string.
    EXPECT_EQ(engine::Host().caption, "Collection: Morning     Environment: Forest Night");
    EXPECT_EQ(sMainCaption, engine::Host().caption);
    ASSERT_TRUE(vSoundMatrix);
    EXPECT_FALSE(LoopingChannels().empty()) << "the new environment's loops play";
}

TEST_F(EnvTest, RepeatWrapsToTheFirstEntryAcrossAGapInThePlayOrder) {
    const std::int64_t third = AddEnvironment("Quiet Room");
    // Places 0, 1 and 3 leave a gap at 2. The step looks for the place directly after the current
    // one, finds none after 1 and treats that as the end, so the environment at place 3 is never
    // reached.
    AddCollection(kTest, "Loop", {{1, 0, "1", 0, 0, 1}, {2, 1, "1", 0, 0, 1}, {third, 3, "1", 0, 0, 1}});
    ChooseCollection("Loop");
    std::vector<std::string> keys;
    std::vector<std::int64_t> places;
    for (int step = 0; step < 4; ++step) {
        Seconds(2);  // a one-second entry moves on at its second tick
        keys.push_back(sCurrentEnvKey);
        places.push_back(StoredPlace());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"2", "1", "2", "1"}));
    // From place 0 the steps give 1, then 2 is missing and the wrap gives 0, and the same again.
    EXPECT_EQ(places, (std::vector<std::int64_t>{1, 0, 1, 0}));
    EXPECT_TRUE(bCollectionPlaying);
}

TEST_F(EnvTest, CollectionThatDoesNotRepeatStopsSteppingAndLeavesItsLastEnvironmentPlaying) {
    AddCollection(kTest, "Once", {{1, 0, "1", 0, 0, 0}, {2, 1, "1", 0, 0, 0}});
    ChooseCollection("Once");
    Seconds(2);
    ASSERT_EQ(sCurrentEnvKey, "2");
    // Taken while the last environment plays, so that a restart or stop of its loops at the end
    // would show as a difference.
    const std::vector<int> loops = LoopingChannels();
    ASSERT_FALSE(loops.empty());
    const std::string caption = sMainCaption;
    const int slideshowBefore = slideshowTicks_;

    Seconds(2);  // the last entry ends here
    EXPECT_FALSE(bCollectionPlaying);
    EXPECT_EQ(sCurrentEnvKey, "2");
    EXPECT_EQ(StoredPlace(), 1);
    EXPECT_EQ(LoopingChannels(), loops) << "the sound was not cut";
    // The captions name the environment that plays on, no longer the collection.
    EXPECT_EQ(caption, "Collection: Once     Environment: Forest Night");
    EXPECT_EQ(sMainCaption, "Current Environment: Forest Night");
    EXPECT_EQ(ml::engine::Host().caption, sMainCaption);
    EXPECT_EQ(slideshowTicks_, slideshowBefore + 2) << "the slideshow goes on at the end tick too";

    // Further ticks must neither wrap round nor touch the sound, since stepping is now off.
    Seconds(5);
    EXPECT_EQ(sCurrentEnvKey, "2");
    EXPECT_EQ(LoopingChannels(), loops);
}

TEST_F(EnvTest, CollectionWideValuesComeFromTheFirstEntryToPlayNotFromTheFirstRowStored) {
    // The later entry is stored first and carries another mode and no repeat flag.
    AddCollection(kTest, "Stored out of order", {{2, 1, "5", 0, 1, 0}, {1, 0, "1", 0, 0, 1}});
    ChooseCollection("Stored out of order");
    // The amount 1 belongs to play order 0; taking the first stored row would give 5.
    EXPECT_EQ(lEntryAmount, 1);
    Seconds(2);
    EXPECT_EQ(sCurrentEnvKey, "2") << "play order 0 plays for a duration, so the collection steps";
    EXPECT_EQ(lEntryAmount, 5);
    // Five seconds last through the fifth tick, so the sixth one ends the entry and wraps. The 0
    // in this entry's own repeat flag has no say.
    Seconds(6);
    EXPECT_EQ(sCurrentEnvKey, "1") << "play order 0 repeats";
    EXPECT_TRUE(bCollectionPlaying);
}

TEST_F(EnvTest, CollectionWhoseFirstEntryHasAnotherPlayModeNeverSteps) {
    // The last value is null: a missing mode does not count as mode 0.
    for (const Value& mode : {Value(1), Value(2), Value()}) {
        // The id is used again on each pass, so the rows of the previous pass have to go first.
        Exec("delete from cd where colid = ?", {kTest});
        Exec("delete from c where colid = ?", {kTest});
        AddCollection(kTest, "Dated", {{1, 0, "1", 0}, {2, 1, "1", 0}});
        Exec("update cd set ePlayMode = ? where colid = ? and eplayorder = 0", {mode, kTest});
        ChooseCollection("Dated");
        // More than enough for a one-second entry, which would have stepped at tick 2. The
        // collection still counts as playing; it merely stays where it is.
        Seconds(5);
        EXPECT_EQ(sCurrentEnvKey, "1");
        EXPECT_EQ(StoredPlace(), 0);
        EXPECT_TRUE(bCollectionPlaying);
    }
}

TEST_F(EnvTest, EntryWithoutAnAmountKeepsPlaying) {
    AddCollection(kTest, "Endless", {{1, 0, "0", 0}, {2, 1, "1", 0}});
    ChooseCollection("Endless");
    Seconds(30);
    EXPECT_EQ(sCurrentEnvKey, "1");
    // The ticks are still counted, so the entry stays because of its amount and not because
    // counting stopped.
    EXPECT_EQ(lEntryTicks, 30);
}

TEST_F(EnvTest, DirectTickCallCountsAsOneMoreSecond) {
    AddCollection(kTest, "Two seconds", {{1, 0, "2", 0}, {2, 1, "2", 0}});
    ChooseCollection("Two seconds");
    // One direct call and two timer seconds make three ticks, the first count past a two-second
    // entry. Without the direct call it would still be playing.
    SecondsTick();
    Seconds(2);
    EXPECT_EQ(sCurrentEnvKey, "2");
}

TEST_F(EnvTest, AFailingStepIsRetriedOnceThenTheCollectionStopsStepping) {
    AddCollection(kTest, "Broken", {{1, 0, "1", 0}});
    ChooseCollection("Broken");
    // An id that cannot be read as a number makes the collection step fail. The second pass runs
    // with the collection switched off, so the rest of the tick still gets done.
    sCurrentCollectionId = "not a number";
    SecondsTick();
    EXPECT_FALSE(bCollectionPlaying);
    EXPECT_EQ(slideshowTicks_, 1) << "the retried pass ran the slideshow";
    EXPECT_EQ(sCurrentEnvKey, "1");
}

TEST_F(EnvTest, RecordingMarkBlinksInTheCaptionEverySecond) {
    bRecordingLive = true;
    engine::Host().caption = "Current Environment: Spring Meadow";
    SecondsTick();
    EXPECT_EQ(engine::Host().caption, "Current Environment: Spring Meadow* Recording Live *");
    // The mark is taken off again by the next tick and not added twice.
    SecondsTick();
    EXPECT_EQ(engine::Host().caption, "Current Environment: Spring Meadow");
    bRecordingLive = false;
    SecondsTick();
    EXPECT_EQ(engine::Host().caption, "Current Environment: Spring Meadow");
}

TEST_F(EnvTest, StartHelpIsHiddenOnceTheSamplerTimerIsOff) {
    // A reference, so that each later read sees the fixture's current value.
    const int& hidden = frame_.helpHidden;
    timer4_.SetInterval(100);
    timer4_.SetEnabled(true);
    SecondsTick();
    EXPECT_EQ(hidden, 0);
    timer4_.SetEnabled(false);
    SecondsTick();
    EXPECT_EQ(hidden, 1);
}

TEST_F(EnvTest, StartCollectionsChoosesTheStoredCollectionOrFallsBack) {
    struct Case {
        const char* name;
        std::string currentId;  // sCurrentCollectionId before the call
        Value stored;           // master.currentcollection
        std::string id, colname;
    };
    const Case cases[] = {
        {"stored collection", "", Value(48), "48", "Meadowlight Sampler"},
        {"stale stored collection", "", Value(999), "47", ""},
        {"nothing stored: smallest colid", "", Value(), "47", "*No Collection"},
        {"start-up run again", "48", Value(47), "48", "Meadowlight Sampler"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("update master set currentcollection = ?", {c.stored});
        sCurrentCollectionId = c.currentId;
        // A marker value: an empty name afterwards proves that the call wrote it.
        sCurrentCollectionName = "old";
        StartCollections();
        EXPECT_EQ(sCurrentCollectionId, c.id);
        EXPECT_EQ(sCurrentCollectionName, c.colname);
        EXPECT_FALSE(bCollectionPlaying);
    }
}

TEST_F(EnvTest, StaleCollectionFallsBackToFortySevenAndLaterStepsCaptionTheEnvironmentOnly) {
    Exec("delete from c where colid = 47");
    Exec("update master set currentcollection = 999");
    StartCollections();
    EXPECT_EQ(sCurrentCollectionId, "47");
    EXPECT_EQ(sCurrentCollectionName, "");
    // Entries of a collection 47 without a c row (left behind by an older database).
    Exec("insert into cd (colid, epk, ePlayMode, ePlayIterationValue, ePlayIterationType, eplayorder) values "
         "(47, 1, 0, '1', 0, 0), (47, 2, 0, '1', 0, 1)");
    // Start-up leaves playing off, so the state of a running one-second entry at place 0 is set by
    // hand.
    bCollectionPlaying = true;
    lEntryAmount = 1;
    lEntryUnit = 0;
    lEntryTicks = 0;
    Exec("update master set currentcollectionorderplace = 0");
    Seconds(2);
    // With an empty collection name the caption drops the collection part instead of showing an
    // empty one.
    EXPECT_EQ(engine::Host().caption, "Environment: Forest Night");
}

TEST_F(EnvTest, StartCollectionsWithNoCollectionsAtAllFallsBackInsteadOfFailing) {
    Exec("delete from cd");
    Exec("delete from c");
    // With no rows there is no smallest colid either, so this reaches the last fallback.
    Exec("update master set currentcollection = null");
    EXPECT_NO_THROW(StartCollections());
    EXPECT_EQ(sCurrentCollectionId, "47");
    EXPECT_EQ(sCurrentCollectionName, "");
}

}  // namespace
