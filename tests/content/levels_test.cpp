// The shipped environments as a user hears them: each one activated in a freshly built full program
// folder and played for a minute through the real engine and mixer (offline, on virtual time, so a
// minute renders in well under a second of the test's time).
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "content/ContentBuilder.h"
#include "engine/Engine.h"
#include "platform/settings/ProgramConfig.h"
#include "platform/settings/ProgramFolder.h"
#include "state/ProgramState.h"
#include "state/ProgramTimer.h"
#include "state/Random.h"
#include "support/EngineGlobals.h"

using namespace ml;

namespace {

constexpr int kOutputRate = 48000;
constexpr int kSeconds = 60;
// Must divide 1000 evenly, because PlayAMinute closes a second only when the elapsed time is an
// exact multiple of 1000 ms; 50 ms gives 20 steps a second.
constexpr int kStepMs = 50;

// One row of table e: key comes from column b and also names the environment's own table, name
// comes from column a.
struct Environment {
    std::string key;
    std::string name;
    int channels = 0;
};

// The level of every second of the environment's first minute, in dB below full scale (RMS of both
// sides).
std::vector<double> PlayAMinute(const std::string& folder, const Environment& env, std::uint64_t seed) {
    mltest::ResetEngineGlobals();
    SeededRandom random(seed);
    SetRandomSource(&random);
    std::vector<double> seconds;
    {
        // A fixed virtual date and time keeps the result independent of when the test runs. The
        // enclosing block ends the scheduler's life only after the engine has been reset.
        VirtualScheduler time(QDateTime(QDate(2024, 6, 12), QTime(12, 0)));
        oConn = platform::db::Connection::open(folder + "/main.mdb", platform::Config().databasePassword.toStdString());
        engine::SetDeviceFactory([](const platform::sound::DeviceList&, int) {
            platform::sound::DeviceOptions o;
            o.outputRate = kOutputRate;
            return platform::sound::Device::createOffline(o);
        });
        sCurrentEnvKey = env.key;
        sCurrentEnvName = env.name;
        lChannelCount = env.channels;
        oConn->execute("update [" + env.key + "] set h = 0, i = 0");
        engine::ResizeFadeArrays(lChannelCount);
        DX8Sound::SetSoundFolder(folder + "/snd");
        engine::SetupDX8Sound(lChannelCount, "buffer.msf");
        EXPECT_TRUE(bDirectSoundReady);
        // One or two channels give 1, three or more give 2.
        lNextChannel = lChannelCount - 1 < 2 ? 1 : 2;
        // As the start-up does: the environment's loops and settings, then the fade engine at the
        // environment's fade rate and the schedulers.
        engine::LoadEnvironment();
        // The division is done in floating point and then rounded to the nearest whole interval,
        // so a fraction is not simply cut off.
        engine::Timer12().SetInterval(
            static_cast<int>(std::lround(engine::Host().HScrollBarFade.Value() / static_cast<double>(lFadeDivisor))));
        engine::Timer12().SetEnabled(true);
        engine::StartTimers();
        engine::ApplyMasterProbability();

        // 48000 * 50 / 1000 = 2400 frames a step, and out holds twice that for interleaved left
        // and right samples.
        const std::size_t frames = kOutputRate * kStepMs / 1000;
        std::vector<float> out(frames * 2);
        double sum = 0.0;
        for (int ms = 0; ms < kSeconds * 1000; ms += kStepMs) {
            // Time moves before rendering, so whatever falls due in this step has run when its 50
            // ms of sound are mixed.
            time.Advance(kStepMs);
            ds->render(out.data(), frames);
            for (float v : out) sum += static_cast<double>(v) * v;
            // The step just rendered counts as elapsed: the first second closes at ms = 950, and
            // the loop yields exactly 60 entries.
            if ((ms + kStepMs) % 1000 == 0) {
                const double meanSquare = sum / (2.0 * kOutputRate);
                // A mean square of 0.01 gives -20 dB. Total silence has no logarithm, so it is
                // recorded as -200.
                seconds.push_back(meanSquare > 0 ? 10.0 * std::log10(meanSquare) : -200.0);
                sum = 0.0;
            }
        }
        mltest::ResetEngineGlobals();
        oConn.reset();
    }
    // The random source is a local of this function, so the global pointer must be cleared before
    // returning.
    SetRandomSource(nullptr);
    return seconds;
}

// Averages power rather than decibels over the half-open range from..to, which must not be empty:
// seconds at -20 and -200 dB give about -23, not -110.
double Level(const std::vector<double>& seconds, std::size_t from, std::size_t to) {
    double power = 0.0;
    for (std::size_t s = from; s < to; ++s) power += std::pow(10.0, seconds[s] / 10.0);
    return 10.0 * std::log10(power / static_cast<double>(to - from));
}

}  // namespace

TEST(ShippedEnvironments, SoundFromTheFirstSecondsAndSettleAtAComfortableLevel) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    content::BuildProgramFolder(folder, content::BuildOptions{});
    // The override and reload come before the first open, since the database password is read from
    // the configuration.
    platform::SetProgramFolderForTesting(dir.path());
    platform::ReloadConfig();

    std::vector<Environment> envs;
    {
        auto c = platform::db::Connection::open(folder + "/main.mdb", platform::Config().databasePassword.toStdString());
        for (auto rs = c->execute("select a, b, MaxChannels from e order by pk"); !rs.eof(); rs.moveNext())
            envs.push_back({rs.field("b").asText(), rs.field("a").asText(), static_cast<int>(rs.field("MaxChannels").asInt())});
    }
    ASSERT_GE(envs.size(), 5u);
    for (const Environment& env : envs) {
        SCOPED_TRACE(env.name);
        const std::vector<double> seconds = PlayAMinute(folder, env, 20240612);
        ASSERT_EQ(seconds.size(), static_cast<std::size_t>(kSeconds));
        const double settled = Level(seconds, 20, kSeconds);
        // Starts at full scale and only moves down.
        double quietest = 0.0;
        for (std::size_t s = 5; s < seconds.size(); ++s) quietest = std::min(quietest, seconds[s]);
        std::printf("%-20s first 5 s %6.1f dBFS, settled %6.1f dBFS, quietest second after 5 s %6.1f dBFS\n",
                    env.name.c_str(), Level(seconds, 0, 5), settled, quietest);
        EXPECT_GE(settled, -26.0);
        EXPECT_LE(settled, -18.0);
        EXPECT_GE(quietest, -50.0) << "near silence after the start";
    }
    // Later tests in the same process must not keep pointing at the temporary folder, which is
    // deleted when dir goes out of scope.
    platform::SetProgramFolderForTesting({});
    platform::ReloadConfig();
}
