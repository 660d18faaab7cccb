// A play request on a cached sound file, from the scheduler's tick to the voice sounding: the
// time from Timer1's tick to the first non-zero sample the mixer renders. The baseline is the
// offline render of one block without any play request.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cmath>
#include <vector>

#include "state/ProgramState.h"
#include "state/Random.h"
#include "content/ContentBuilder.h"
#include "engine/Engine.h"
#include "store/schema.h"

namespace {

// Fills the engine's global state with a small database, 20 one-second sounds and an offline
// device. The destructor body clears those globals before the members go, so the engine has let go
// of random and the database is closed when the folder is deleted.
struct Setup {
    QTemporaryDir dir;
    ml::SeededRandom random{1};
    Setup() {
        const std::string folder = dir.path().toStdString();
        QDir(dir.path()).mkpath("snd");
        const std::string db = folder + "/main.mdb";
        { auto c = platform::db::Connection::create(db, "bench"); store::CreateFixedTables(*c); }
        // The connection that created the tables was closed at the end of its own block, before
        // this one opens the file.
        ml::oConn = platform::db::Connection::open(db, "bench");
        ml::oConn->execute("insert into master (defaultEnvironment, totalprocessed) values ('1', 0)");
        store::CreateEnvironmentTable(*ml::oConn, "1");
        ml::oConn->execute("insert into e (a, b, PopulationDensity, MaxChannels) values ('Bench', '1', 20, 8)");
        for (int k = 0; k < 20; ++k)
            ml::oConn->execute("insert into [1] (pk, a, b, c, d, e, g, h, i, Frequency, Loaded) values (?, 'Birds', ?, 1, 100, 50, 0, 0, 0, 44100, 1)",
                               {"s" + std::to_string(k), "Sound " + std::to_string(k)});
        // A constant level, not a sine, which would start at zero: the voice's very first sample
        // is then already non-zero and can be detected.
        std::vector<float> tone(44100 * 2, 0.25f);
        for (int k = 0; k < 20; ++k) content::WriteWave(folder + "/snd/s" + std::to_string(k) + ".msf", 44100, 2, tone);
        // 100 stereo frames of pure silence, which AnyNonZero cannot mistake for a played sound.
        content::WriteWave(folder + "/snd/buffer.msf", 44100, 2, std::vector<float>(200, 0.0f));
        ml::SetRandomSource(&random);
        ml::sCurrentEnvKey = "1";
        // Installed before SetupDX8Sound, so that the engine gets an offline device that advances
        // only when render() is called. Its rate equals that of the files.
        ml::engine::SetDeviceFactory([](const platform::sound::DeviceList&, int) {
            platform::sound::DeviceOptions o;
            o.outputRate = 44100;
            return platform::sound::Device::createOffline(o);
        });
        ml::DX8Sound::SetSoundFolder(folder + "/snd");
        ml::lChannelCount = 8;
        ml::engine::ResizeFadeArrays(8);
        ml::engine::SetupDX8Sound(8, "buffer.msf");
        ml::lNextChannel = 2;
        ml::engine::Host().Slider4.value = 20;
        ml::lMasterProbability = 20;
        ml::lProbabilityStep = 1;
        ml::modX::LoadSoundTable();
        ml::engine::PlaySoundFromFile("s0", 0, true, -1, false);  // warm the decoded-file cache
    }
    ~Setup() {
        // Buffers are released before the device they play on.
        ml::oChannelBuffers.clear();
        ml::ds.reset();
        ml::oConn.reset();
        ml::SetRandomSource(nullptr);
    }
};

// Built by the first benchmark that runs and shared by the others; each must call this before
// using ml::ds.
Setup& S() {
    static Setup s;
    return s;
}

bool AnyNonZero(const std::vector<float>& v) {
    for (float x : v)
        if (x != 0.0f) return true;
    return false;
}

// 256 frames are about 5.8 ms of sound at 44100 Hz.
void BM_RenderBlockBaseline(benchmark::State& state) {
    S();
    std::vector<float> out(256 * 2);
    for (auto _ : state) {
        ml::ds->render(out.data(), 256);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_RenderBlockBaseline);

void BM_TickToFirstSample(benchmark::State& state) {
    S();
    std::vector<float> out(256 * 2);
    std::int64_t misses = 0;
    for (auto _ : state) {
        // Silence every channel, then one scheduler tick and render until the voice sounds.
        state.PauseTiming();
        for (auto& b : ml::oChannelBuffers)
            if (b) b->stop();
        // This untimed block is thrown away, so that sound left from the previous pass is not
        // taken for the new voice.
        ml::ds->render(out.data(), 256);
        state.ResumeTiming();
        const auto before = ml::curTotalProcessed;
        ml::engine::Timer1_Timer();
        // An unchanged count means that the tick played nothing. The pass still enters the average
        // time, so read that together with ticks_without_play.
        if (ml::curTotalProcessed == before) {
            ++misses;
            continue;
        }
        // Gives up after 100 blocks, about 0.58 s of sound, so a voice that stays silent cannot
        // hang the run.
        int blocks = 0;
        do {
            ml::ds->render(out.data(), 256);
        } while (!AnyNonZero(out) && ++blocks < 100);
    }
    state.counters["ticks_without_play"] = static_cast<double>(misses);
}
BENCHMARK(BM_TickToFirstSample)->Unit(benchmark::kMicrosecond);

}  // namespace

// Written out instead of BENCHMARK_MAIN so that the Qt application object exists before any
// benchmark builds the Setup.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
