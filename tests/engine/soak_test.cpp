/*
 * Runs the sound engine for long stretches of virtual time and checks that the database, the fade
 * arrays and the sound buffers still agree. The first test fills two environments, steps an hour
 * forward minute by minute, and switches tables halfway through. After each minute it compares the
 * rows marked as running with the state of their channels. The second test builds a whole program
 * folder, starts the engine from the settings stored there, and expects sounds within ten seconds.
 */
#include <QDir>
#include <map>
#include <set>

#include "EngineFixture.h"

#include "state/ProgramState.h"
#include "content/ContentBuilder.h"
#include "platform/settings/ProgramConfig.h"
#include "platform/settings/ProgramFolder.h"

using namespace enginetest;
using namespace ml;

namespace {

struct Soak : EngineTest {
    // Adds four loops with c = 1 and ten one-shots whose c climbs from 5 to 545. The prefix keeps
    // the pk values of two environments apart.
    void FillEnvironment(const std::string& env, const std::string& prefix) {
        AddSound({.pk = prefix + "rain", .category = "Sound Loops", .title = "Rain", .c = 1, .d = 60}, env);
        AddSound({.pk = prefix + "rain2", .category = "Sound Loops", .title = "Rain", .c = 1, .d = 40}, env);
        AddSound({.pk = prefix + "surf", .category = "Sound Loops", .c = 1, .d = 100, .randomVolume = 1}, env);
        AddSound({.pk = prefix + "beat", .category = "Brainwaves", .c = 1, .d = 30}, env);
        for (int k = 0; k < 10; ++k)
            AddSound({.pk = prefix + "bird" + std::to_string(k), .c = 5 + 60 * k, .d = 20 + 5 * k, .randomVolume = k % 2,
                      .randomProbability = k % 3 == 0 ? 1 : 0, .randomPan = 1, .randomFrequency = k % 4 == 0 ? 1 : 0,
                      .seconds = 0.3},
                     env);
    }
    // Every running loop of the current environment holds a channel of its own, in the pool,
    // and that channel loops.
    void CheckLoopMarks() {
        std::set<std::int64_t> channels;
        auto rs = oConn->execute("select pk, i from [" + sCurrentEnvKey + "] where h = 1");
        for (; !rs.eof(); rs.moveNext()) {
            // A null channel becomes -1, so the range check below stops before it could index the
            // fade array.
            const auto i = rs.field("i").toInt(-1);
            EXPECT_TRUE(channels.insert(i).second) << "channel " << i << " held twice";
            ASSERT_GE(i, 0);
            ASSERT_LE(i, lChannelCount);
            // A channel that is fading out may stop at any moment, so only its number is checked.
            if (lChannelFadeOut[i] == 0) {
                ASSERT_NE(DX8Sound::Buffer(static_cast<int>(i)), nullptr);
                // The match is exact: a failed status query counts as 0, and a buffer that plays
                // without looping fails too.
                EXPECT_EQ(DX8Sound::Buffer(static_cast<int>(i))->getStatus().value_or(0),
                          platform::sound::DSBSTATUS_PLAYING | platform::sound::DSBSTATUS_LOOPING)
                    << rs.field("pk").toText("");
            }
        }
    }
};

}  // namespace

TEST_F(Soak, VirtualHourKeepsLoopMarksConsistent) {
    FillEnvironment("1", "a");
    AddEnvironment("2", "Cove");
    FillEnvironment("2", "b");
    BuildPool(12);
    host().Check15.value = 1;
    host().HScrollBarFade.SetValue(1000);
    host().Check21.value = 1;
    host().Check25.value = 1;
    engine::Timer12().SetEnabled(true);
    engine::LoadEnvironment();
    host().Slider4.SetValue(1500);
    const auto startCount = curTotalProcessed;
    // Sixty steps of 60,000 ms make the hour. The switch follows the check of minute 30, so
    // minutes 31 to 60 check the second table.
    for (int minute = 1; minute <= 60; ++minute) {
        time_->Advance(60'000);
        CheckLoopMarks();
        if (minute == 30) {
            // The toolbar's switch: fade out every looping channel, clear h in the new table.
            for (int s = 0; s <= lChannelCount; ++s) {
                const auto st = DX8Sound::Buffer(s) ? DX8Sound::Buffer(s)->getStatus() : std::nullopt;
                // A channel without a buffer, or whose status can't be read, is marked for fading
                // just like a looping one.
                if (!st || (*st & platform::sound::DSBSTATUS_LOOPING)) {
                    lChannelFadeOut[s] = 1;
                    bChannelFading[s] = true;
                }
            }
            // The key, the name and the cleared marks must be in place before the load, which
            // works on the current environment.
            sCurrentEnvKey = "2";
            sCurrentEnvName = "Cove";
            Exec("update [2] set h = 0");
            engine::LoadEnvironment();
        }
        // A fatal assertion in CheckLoopMarks only leaves that helper, so the test has to stop
        // here itself.
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(curTotalProcessed - startCount, 100);
    auto rs = oConn->execute("select count(*) as n from [2] where h = 1");
    // The four are the c = 1 loops from FillEnvironment; the one-shots don't count.
    EXPECT_EQ(rs.field("n").toInt(0), 4);
}

TEST(EngineOnDummyDriver, DefaultEnvironmentOfABuiltProgramFolderPlaysForTenSeconds) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    content::BuildOptions opt;
    opt.full = false;
    content::BuildProgramFolder(folder, opt);
    // The folder is redirected before the configuration is reloaded, because the database password
    // below is read from it.
    platform::SetProgramFolderForTesting(dir.path());
    platform::ReloadConfig();
    ResetEngineGlobals();
    ml::SeededRandom random(7);
    ml::SetRandomSource(&random);
    {
        ml::VirtualScheduler time(QDateTime(QDate(2024, 6, 12), QTime(12, 0)));
        oConn = platform::db::Connection::open(folder + "/main.mdb", platform::Config().databasePassword.toStdString());
        auto master = oConn->execute("select defaultEnvironment from master");
        sCurrentEnvKey = master.field("defaultEnvironment").asText();
        auto env = oConn->execute("select a, MaxChannels from e where b = ?", {sCurrentEnvKey});
        ASSERT_FALSE(env.eof());
        sCurrentEnvName = env.field("a").asText();
        lChannelCount = static_cast<std::int32_t>(env.field("MaxChannels").asInt());
        // Clears the stored running marks and channel numbers, since no channel plays yet.
        oConn->execute("update [" + sCurrentEnvKey + "] set h = 0, i = 0");
        engine::ResizeFadeArrays(lChannelCount);
        DX8Sound::SetSoundFolder(folder + "/snd");
        engine::EnumerateDevices();
        engine::SetupDX8Sound(lChannelCount, "buffer.msf");
        ASSERT_TRUE(bDirectSoundReady);
        ASSERT_FALSE(ds->isOffline());
        // Counts of 1 or 2 start at channel 1, larger ones at 2: for 3, 3 - 1 < 2 is false.
        lNextChannel = lChannelCount - 1 < 2 ? 1 : 2;
        engine::Timer12().SetEnabled(true);
        engine::LoadEnvironment();
        engine::RefreshEnvironmentCaption();
        engine::StartTimers();
        engine::ApplyMasterProbability();
        time.Advance(10'000);
        EXPECT_GT(curTotalProcessed, 0);
        ASSERT_TRUE(vSoundMatrix);
        EXPECT_GT(vSoundMatrix->rows(), 0);
        // The engine's globals are reset while the connection and the virtual clock still exist.
        ResetEngineGlobals();
        oConn.reset();
    }
    ml::SetRandomSource(nullptr);
    platform::SetProgramFolderForTesting({});
    platform::ReloadConfig();
}
