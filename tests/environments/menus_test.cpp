// The toolbar's environment and collection menus and what a choice in them does.
#include <gtest/gtest.h>

#include <QAction>
#include <algorithm>
#include <QMenu>

#include "state/ProgramState.h"
#include "engine/Engine.h"
#include "environments/Collections.h"
#include "environments/EnvFixture.h"
#include "state/FrameState.h"
#include "environments/Menus.h"

namespace {

using envtest::EnvTest;
using envtest::Value;
using namespace ml;
using namespace ml::environments;

// Pairs object name and text in menu order, so one comparison with a Rows list checks the order,
// the MI numbering and the captions together.
std::vector<std::pair<QString, QString>> Entries(const QMenu& menu) {
    std::vector<std::pair<QString, QString>> out;
    for (const QAction* a : menu.actions()) out.emplace_back(a->objectName(), a->text());
    return out;
}

// Looks an entry up by its data, which holds the environment's key as text, since names may
// repeat. Gives the first match, or null when no entry carries the key; callers use the result
// unchecked, so the key has to be in the menu.
QAction* EntryWithData(const QMenu& menu, const QString& data) {
    for (QAction* a : menu.actions())
        if (a->data().toString() == data) return a;
    return nullptr;
}

using Rows = std::vector<std::pair<QString, QString>>;

TEST_F(EnvTest, EnvironmentMenuListsNamesAscendingWithTheHighestKeyNumberOnTop) {
    AddEnvironment("Autumn Rain", false);
    AddEnvironment("zen garden", false);
    QMenu menu;
    // Must be gone after the refresh: the exact comparison below fails if the menu is added to
    // rather than rebuilt.
    menu.addAction("stale entry");
    RefreshMenuEnvironments(&menu);
    // Read in descending order (MI1 = "zen garden"), each put on top.
    EXPECT_EQ(Entries(menu), (Rows{{"MI4", "Autumn Rain"}, {"MI3", "Forest Night"}, {"MI2", "Spring Meadow"},
                                   {"MI1", "zen garden"}}));
    EXPECT_EQ(EntryWithData(menu, "2")->text(), "Forest Night");

    // An empty table still has to clear the four entries of the previous refresh.
    Exec("delete from e");
    RefreshMenuEnvironments(&menu);
    EXPECT_TRUE(menu.actions().isEmpty());
}

TEST_F(EnvTest, CollectionMenuListsNamesAscendingFollowedByNone) {
    AddCollection(60, "Evening & Night", {});
    QMenu menu;
    RefreshMenuCollections(&menu);
    // The ampersand is doubled because Qt takes a single one in an action's text as the mark of a
    // shortcut letter. "(none)" has the fixed name MI0 and stands last, outside the sorted names.
    EXPECT_EQ(Entries(menu), (Rows{{"MI3", "*No Collection"}, {"MI2", "Evening && Night"},
                                   {"MI1", "Meadowlight Sampler"}, {"MI0", "(none)"}}));
    Exec("delete from c");
    RefreshMenuCollections(&menu);
    // "(none)" does not depend on the table, so it remains when there are no collections.
    EXPECT_EQ(Entries(menu), (Rows{{"MI0", "(none)"}}));
}

TEST_F(EnvTest, ChoosingAnEnvironmentFromTheMenuPlaysIt) {
    // Each entry reads environment key, play order, amount, unit; unit 1 is minutes. A collection
    // has to be playing here, or the check that the choice stops it would prove nothing.
    AddCollection(60, "Morning", {{1, 0, "1", 1}, {2, 1, "1", 1}});
    ChooseCollection("Morning");
    ASSERT_TRUE(bCollectionPlaying);
    // Marks every row of the table, so that the last check can tell whether starting the
    // environment clears h on rows that are not loops.
    Exec("update [2] set h = 1");
    const int shown = picturesShown_;

    QMenu menu;
    RefreshMenuEnvironments(&menu);
    DispatchToolbarMenu("EnvMan", EntryWithData(menu, "2"));

    EXPECT_EQ(sCurrentEnvKey, "2");
    EXPECT_EQ(sCurrentEnvName, "Forest Night");
    EXPECT_FALSE(bCollectionPlaying);
    EXPECT_EQ(engine::Host().caption, "Current Environment: Forest Night");
    EXPECT_EQ(sMainCaption, "Current Environment: Forest Night");
    EXPECT_EQ(picturesShown_, shown + 1);
    EXPECT_EQ(Scalar("select defaultenvironment from master").toText(""), "2");
    ASSERT_TRUE(vSoundMatrix);
    EXPECT_GT(vSoundMatrix->rows(), 0);
    // Its own loops run (h marks them again); the old ones fade out.
    EXPECT_GE(Scalar("select count(*) from [2] where h = 1").toInt(0), 1);
    EXPECT_EQ(Scalar("select count(*) from [2] where h = 1 and a <> 'Sound Loops' and a <> 'Brainwaves'").toInt(0), 0);
}

TEST_F(EnvTest, ChoosingAnEnvironmentMarksThePlayingLoopsForFadeOut) {
    const std::vector<int> loops = LoopingChannels();
    // Without a running loop the checks at the end would run zero times and pass.
    ASSERT_FALSE(loops.empty());
    Exec("update e set MaxChannels = 32");
    // Another environment whose loops are all off: nothing new takes the faded channels.
    const std::int64_t quiet = AddEnvironment("Quiet Room");
    Exec("update [" + std::to_string(quiet) + "] set c = 0 where a = 'Sound Loops' or a = 'Brainwaves'");
    ChooseEnvironment("Quiet Room", QString::number(quiet));
    for (int ch : loops) {
        EXPECT_EQ(lChannelFadeOut[ch], 1) << ch;
        EXPECT_TRUE(bChannelFading[ch]) << ch;
    }
}

TEST_F(EnvTest, TwoEnvironmentsOfTheSameNameAreEachReachableFromTheMenu) {
    const std::int64_t twin = AddEnvironment("Spring Meadow");
    QMenu menu;
    RefreshMenuEnvironments(&menu);
    int same = 0;
    // Each comparison adds 1 or 0, so the sum is the number of entries with that text.
    for (const QAction* a : menu.actions()) same += a->text() == "Spring Meadow";
    EXPECT_EQ(same, 2);
    // Both entries read alike, so the key in the data alone tells them apart. The menu's name is
    // in lower case here and "EnvMan" elsewhere; the dispatcher has to accept both.
    DispatchToolbarMenu("envman", EntryWithData(menu, QString::number(twin)));
    EXPECT_EQ(sCurrentEnvKey, std::to_string(twin));
    DispatchToolbarMenu("envman", EntryWithData(menu, "1"));
    EXPECT_EQ(sCurrentEnvKey, "1");
}

TEST_F(EnvTest, EnvironmentEntryThatNoLongerExistsChangesNothing) {
    AddCollection(60, "Morning", {{1, 0, "1", 1}});
    ChooseCollection("Morning");
    const std::vector<int> loops = LoopingChannels();
    const std::string caption = sMainCaption;
    // The missing key must be noticed before anything is touched: a choice that first stopped the
    // collection, set the caption or marked loops for fading would fail one of the checks below.
    ChooseEnvironment("Gone", "99");
    EXPECT_EQ(sCurrentEnvKey, "1");
    EXPECT_TRUE(bCollectionPlaying);
    EXPECT_EQ(sMainCaption, caption);
    for (int ch : loops) EXPECT_EQ(lChannelFadeOut[ch], 0);
}

TEST_F(EnvTest, EnvironmentChoiceDuringStartUpNeitherCaptionsNorStopsTheCollectionNorShowsAPicture) {
    AddCollection(60, "Morning", {{1, 0, "1", 1}});
    ChooseCollection("Morning");
    const int shown = picturesShown_;
    // Set only after the collection has started, so that just the environment choices run under
    // the start-up rules.
    bStartingUp = true;
    ChooseEnvironment("Forest Night", "2");
    EXPECT_EQ(sCurrentEnvKey, "2");
    EXPECT_TRUE(bCollectionPlaying);
    EXPECT_EQ(picturesShown_, shown);
    // The one exception to the rule for pictures: the first choice leaves the count at shown, this
    // second one brings it to shown + 1.
    ml::bStartWithSlideshow = true;
    ChooseEnvironment("Spring Meadow", "1");
    EXPECT_EQ(picturesShown_, shown + 1) << "\"Start On Launch\" shows the picture during start-up";
}

TEST_F(EnvTest, NoneStopsTheCollectionAndEverySound) {
    AddCollection(60, "Morning", {{1, 0, "1", 1}});
    ChooseCollection("Morning");
    ASSERT_FALSE(LoopingChannels().empty());
    const int shown = picturesShown_;
    // A text that matches no collection is handled like "(none)", which covers a menu built before
    // a rename.
    for (const char* text : {"(none)", "Renamed since the menu was built"}) {
        SCOPED_TRACE(text);
        // Starts it anew in each round, since the round before stopped it. Each start shows one
        // picture, hence shown + 2 after two rounds.
        ChooseCollection("Morning");
        ChooseCollection(text);
        EXPECT_FALSE(bCollectionPlaying);
        EXPECT_EQ(engine::Host().caption, "Collection Stopped");
        EXPECT_EQ(sMainCaption, "");
        // Key "0" with an empty name is the state in which no environment is current.
        EXPECT_EQ(sCurrentEnvKey, "0");
        EXPECT_EQ(sCurrentEnvName, "");
        EXPECT_TRUE(LoopingChannels().empty());
        EXPECT_EQ(Scalar("select currentcollection from master").toInt(0), 60) << "the stored collection stays";
    }
    EXPECT_EQ(picturesShown_, shown + 2) << "only the starts showed pictures";
}

TEST_F(EnvTest, PlaceholderCollectionOnlyStopsTheCollectionFromStepping) {
    AddCollection(60, "Morning", {{1, 0, "1", 1}, {2, 1, "1", 1}});
    ChooseCollection("Morning");
    const std::vector<int> loops = LoopingChannels();
    ASSERT_FALSE(loops.empty());
    const std::string caption = sMainCaption;
    // Written in other case than the menu's "*No Collection", so the placeholder has to be
    // recognised whatever the case.
    ChooseCollection("*no COLLECTION");
    EXPECT_FALSE(bCollectionPlaying);
    // The same channels still loop: unlike "(none)", the placeholder leaves the sound and the
    // environment alone.
    EXPECT_EQ(LoopingChannels(), loops);
    EXPECT_EQ(sCurrentEnvKey, "1");
    // The captions no longer claim the collection that stopped advancing.
    EXPECT_EQ(caption, "Collection: Morning   Environment: Spring Meadow");
    EXPECT_EQ(sMainCaption, "Current Environment: Spring Meadow");
    EXPECT_EQ(ml::engine::Host().caption, sMainCaption);
    EXPECT_EQ(Scalar("select currentcollection from master").toInt(0), 60);
    // A one-minute entry gives way on second 61, so a collection that still stepped would be at
    // environment 2 by now.
    Seconds(120);
    EXPECT_EQ(sCurrentEnvKey, "1");
}

TEST_F(EnvTest, CollectionStartsAtPlayOrderZeroWithTheFirstDuration) {
    // The entry with play order 1 is added first, so the start has to go by play order and not by
    // the order of the rows. The apostrophes in the name would break an SQL text they were pasted
    // into.
    AddCollection(60, "Rock 'n' Roll", {{2, 1, "7", 2}, {1, 0, "3", 1}});
    // A place left over from earlier playing; the start has to put it back to 0.
    Exec("update master set currentcollectionorderplace = 4");
    ChooseCollection("Rock 'n' Roll");
    EXPECT_TRUE(bCollectionPlaying);
    EXPECT_EQ(sCurrentCollectionId, "60");
    EXPECT_EQ(sCurrentCollectionName, "Rock 'n' Roll");
    EXPECT_EQ(lEntryAmount, 3);
    EXPECT_EQ(lEntryUnit, 1);
    EXPECT_EQ(lEntryTicks, 0);
    EXPECT_EQ(sCurrentEnvKey, "1");
    EXPECT_EQ(StoredPlace(), 0);
    EXPECT_EQ(Scalar("select currentcollection from master").toInt(0), 60);
    EXPECT_EQ(engine::Host().caption, "Collection: Rock 'n' Roll   Environment: Spring Meadow");
}

TEST_F(EnvTest, CollectionWithoutAFirstEntryStopsTheSoundAndKeepsTheEnvironment) {
    struct Case {
        const char* name;
        std::vector<envtest::EntrySpec> entries;
        bool playing;
    };
    // Having entries decides whether the collection counts as playing, not having one at place 0:
    // the second case holds only play order 1, so it plays although nothing starts yet.
    const Case cases[] = {{"Empty", {}, false}, {"No first entry", {{2, 1, "1", 1}}, true}};
    std::int64_t colid = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddCollection(colid, c.name, c.entries);
        // Gives each round running loops and a known caption, so that the silence afterwards comes
        // from the collection and the environment left in place can be recognised.
        ChooseEnvironment("Forest Night", "2");
        const int shown = picturesShown_;
        ChooseCollection(c.name);
        EXPECT_EQ(bCollectionPlaying, c.playing);
        EXPECT_EQ(sCurrentEnvKey, "2");
        EXPECT_EQ(sMainCaption, "Current Environment: Forest Night");
        EXPECT_TRUE(LoopingChannels().empty());
        // The choice is stored even though nothing could start, 60 in the first round and 61 in
        // the second; "(none)" leaves the stored collection as it was.
        EXPECT_EQ(Scalar("select currentcollection from master").toInt(0), colid);
        EXPECT_EQ(StoredPlace(), 0);
        EXPECT_EQ(picturesShown_, shown);
        ++colid;
    }
}

}  // namespace
