// The sampler collection's start on the first runs (Timer4).
#include <gtest/gtest.h>

#include "state/ProgramState.h"
#include "state/Registry.h"
#include "engine/Engine.h"
#include "environments/Collections.h"
#include "environments/EnvFixture.h"
#include "environments/Menus.h"
#include "environments/Scheduler.h"

namespace {

using envtest::EnvTest;
using namespace ml;
using namespace ml::environments;

class SamplerTest : public EnvTest {
protected:
    // The handler runs on the fixture's own clock, so advancing it by 100 ms gives exactly one
    // StartSampler call. The timer is off after that tick, and a test that wants another has to
    // enable it again.
    void SetUp() override {
        EnvTest::SetUp();
        timer4_.SetInterval(100);
        timer4_.SetEnabled(true);
        timer4_.SetHandler([] { StartSampler(); });
    }
    void StoreCount(const QString& text) {
        if (text.isNull())
            registry::Save(registry::kSamplerCount, QString());
        else
            registry::Save(registry::kSamplerCount, text);
    }
    QString Count() { return registry::Read(registry::kSamplerCount); }
};

TEST_F(SamplerTest, StartsTheSamplerAtItsFirstEntryWhileTheCountIsAtMostThreeHundred) {
    struct Case {
        const char* stored;
        const char* after;
        bool starts;
    };
    // The count is raised first and then compared: "299" becomes 300 and still starts, "300"
    // becomes 301 and does not. Empty text and text that is no number count as 0, so both give 1.
    const Case cases[] = {{"", "1", true}, {"0", "1", true}, {"299", "300", true}, {"300", "301", false},
                          {"1000", "1001", false}, {"not a number", "1", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // Also stops the collection a previous round started, so that bCollectionPlaying below
        // tells of this round only.
        ChooseEnvironment("Forest Night", "2");
        // Values the sampler never uses itself: a start has to replace them with 48 and 0, a
        // refused one has to leave 47.
        Exec("update master set currentcollection = 47, currentcollectionorderplace = 3");
        // A start in an earlier round sets this flag, and while it is set the sampler does not
        // start again.
        bSamplerStarted = false;
        sCurrentCollectionId = "47";
        StoreCount(c.stored);
        timer4_.SetEnabled(true);
        time_->Advance(100);
        EXPECT_EQ(Count(), c.after);
        EXPECT_FALSE(timer4_.Enabled());
        EXPECT_EQ(bCollectionPlaying, c.starts);
        EXPECT_EQ(bSamplerStarted, c.starts);
        if (c.starts) {
            EXPECT_EQ(sCurrentCollectionId, "48");
            EXPECT_EQ(Scalar("select currentcollection from master").toInt(0), 48);
            EXPECT_EQ(StoredPlace(), 0);
            EXPECT_EQ(sCurrentEnvKey, "1") << "the entry with play order 0";
            EXPECT_EQ(lEntryAmount, 2);
            EXPECT_EQ(lEntryUnit, 1);
            EXPECT_EQ(lEntryTicks, 0);
            EXPECT_EQ(sMainCaption, "Collection: Meadowlight Sampler   Environment: Spring Meadow");
        } else {
            EXPECT_EQ(sCurrentEnvKey, "2");
            EXPECT_EQ(Scalar("select currentcollection from master").toInt(0), 47);
        }
    }
}

TEST_F(SamplerTest, StartsOncePerRunAndEveryRunCountsAndPutsTheHelpAway) {
    StoreCount("5");
    time_->Advance(100);
    ASSERT_TRUE(bCollectionPlaying);
    EXPECT_EQ(frame_.helpPutAway, 1);
    // Stops the sampler and moves away from its first environment, so a second start would show as
    // key "1".
    ChooseEnvironment("Forest Night", "2");
    // The window is activated again.
    timer4_.SetEnabled(true);
    time_->Advance(100);
    // From the stored 5, the first tick made 6 and this one 7, although nothing started; the
    // direct call below makes 8.
    EXPECT_EQ(Count(), "7");
    EXPECT_EQ(sCurrentEnvKey, "2");
    EXPECT_FALSE(bCollectionPlaying);
    EXPECT_EQ(frame_.helpPutAway, 2);
    StartSampler();  // the arrow keys paging the start help
    EXPECT_EQ(Count(), "8");
    EXPECT_EQ(sCurrentEnvKey, "2");
}

TEST_F(SamplerTest, FadesOutWhatPlaysBeforeItStarts) {
    const std::int64_t quiet = AddEnvironment("Quiet Room");
    ChooseEnvironment("Forest Night", "2");
    const std::vector<int> loops = LoopingChannels();
    ASSERT_FALSE(loops.empty());
    // The sampler's first environment has no loops of its own, so no loop takes these channels.
    Exec("update cd set epk = ? where colid = 48 and eplayorder = 0", {quiet});
    Exec("update [" + std::to_string(quiet) + "] set c = 0 where a = 'Sound Loops' or a = 'Brainwaves'");
    StoreCount("0");
    StartSampler();
    // Makes sure the redirected entry was the one played; with another environment the fading
    // channels could have been taken by new loops.
    ASSERT_EQ(sCurrentEnvKey, std::to_string(quiet));
    for (int ch : loops) {
        EXPECT_EQ(lChannelFadeOut[ch], 1) << ch;
        EXPECT_TRUE(bChannelFading[ch]) << ch;
    }
}

TEST_F(SamplerTest, WithoutAFirstEntryTheEnvironmentWithPkOnePlaysAndNothingSteps) {
    ChooseEnvironment("Forest Night", "2");
    // Removes the entries only, so the start finds no play order 0 and falls back to an
    // environment.
    Exec("delete from cd where colid = 48");
    StoreCount("0");
    StartSampler();
    EXPECT_FALSE(bCollectionPlaying);
    EXPECT_EQ(sCurrentEnvKey, "1");
    Seconds(300);
    EXPECT_EQ(sCurrentEnvKey, "1");
}

TEST_F(SamplerTest, SamplerCarriesOnThroughTheTick) {
    StoreCount("0");
    StartSampler();
    ASSERT_EQ(sCurrentEnvKey, "1");
    // The first entry lasts two minutes, and the step comes on the tick after the 120th: at 120
    // seconds environment 1 still plays, at 121 it is 2.
    Seconds(120);
    EXPECT_EQ(sCurrentEnvKey, "1");
    Seconds(1);  // two minutes have passed
    EXPECT_EQ(sCurrentEnvKey, "2");
    // The first 49 characters end just before the environment's name, which is left out. A step by
    // the tick puts five spaces between the two parts, where the caption at the start has three.
    EXPECT_EQ(engine::Host().caption.substr(0, 49), "Collection: Meadowlight Sampler     Environment: ");
}

}  // namespace
