/*
 * Sets up the world an engine test runs in: a temporary folder with a database and sound files,
 * virtual time, seeded random numbers and offline sound devices. SetUp hands these to the engine
 * through its program-wide variables, and TearDown takes them back. A test then adds rows with
 * AddSound or AddEnvironment and calls BuildPool before it plays or renders. Column and Exec use
 * the engine's own connection, so they see what it wrote.
 */
#include "EngineFixture.h"

#include <QDir>
#include <cmath>

#include "state/ProgramState.h"
#include "content/ContentBuilder.h"
#include "store/schema.h"
#include "support/EngineGlobals.h"

namespace enginetest {

void ResetEngineGlobals() { mltest::ResetEngineGlobals(); }

void EngineTest::SetUp() {
    ASSERT_TRUE(dir_.isValid());
    ResetEngineGlobals();
    time_ = std::make_unique<ml::VirtualScheduler>(QDateTime(QDate(2024, 6, 12), QTime(12, 0, 0)));
    ml::SetRandomSource(&random_);
    QDir(dir_.path()).mkpath("snd");
    const std::string db = dir_.path().toStdString() + "/main.mdb";
    {
        // The block closes the creating connection before the file is opened again below.
        auto c = platform::db::Connection::create(db, "test-password");
        store::CreateFixedTables(*c);
    }
    ml::oConn = platform::db::Connection::open(db, "test-password");
    Exec("insert into master (defaultEnvironment, totalprocessed) values ('1', 0)");
    AddEnvironment("1", "Garden");
    ml::sCurrentEnvKey = "1";
    ml::sCurrentEnvName = "Garden";
    ml::sMainCaption = "Current Environment: Garden";
    // BuildPool loads this short silence into the channels, so it must exist before the first pool
    // is built.
    WriteWave("buffer.msf", 0.0f, 0.05);
    ml::DX8Sound::SetSoundFolder(dir_.path().toStdString() + "/snd");
    // The device list and index are ignored, so no sound card is needed; at 44100 Hz, 4410
    // rendered frames are a tenth of a second.
    ml::engine::SetDeviceFactory([](const platform::sound::DeviceList&, int) {
        platform::sound::DeviceOptions o;
        o.outputRate = 44100;
        return platform::sound::Device::createOffline(o);
    });
}

void EngineTest::TearDown() {
    ResetEngineGlobals();
    ml::oConn.reset();
    // The engine was given a pointer to the fixture's member random_, which must be withdrawn
    // before the fixture is destroyed.
    ml::SetRandomSource(nullptr);
    time_.reset();
}

void EngineTest::AddEnvironment(const std::string& key, const std::string& name, const std::string& extraColumns,
                                const std::vector<Value>& extraValues) {
    store::CreateEnvironmentTable(*ml::oConn, key);
    std::string cols = "a, b";
    std::string marks = "?, ?";
    std::vector<Value> vals{name, key};
    // Without extra columns the row gets six usual settings. With them, just the named ones are
    // written, so a test can leave the others out; names and values must match in number.
    if (extraColumns.empty()) {
        cols += ", RandomRate, PopulationDensity, MaxChannels, FadeRate, FadeLoopedSounds, RandomPanRate";
        marks += ", ?, ?, ?, ?, ?, ?";
        for (Value v : {Value(2000), Value(2000), Value(25), Value(1000), Value(0), Value(15)}) vals.push_back(v);
    } else {
        cols += ", " + extraColumns;
        for (const Value& v : extraValues) {
            marks += ", ?";
            vals.push_back(v);
        }
    }
    Exec("insert into e (" + cols + ") values (" + marks + ")", vals);
}

void EngineTest::AddSound(const SoundRow& r, const std::string& env) {
    Exec("insert into [" + env +
             "] (pk, a, b, c, d, e, f, g, h, i, Frequency, Loaded, Private, UseTime, StartTime, endtime, UseDate, "
             "StartDate, EndDate, ImageLink, ApplyRandomVolume, ApplyRandomProbability, ApplyRandomPan, "
             "ApplyRandomFrequency) values (?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
         {r.pk, r.category, r.title.empty() ? r.pk : r.title, r.c, r.d, r.e, r.g, r.h, r.i, r.frequency, r.loaded,
          r.useTime, r.startTime, r.endTime, r.useDate, r.startDate, r.endDate, r.imageLink, r.randomVolume,
          r.randomProbability, r.randomPan, r.randomFrequency});
    // The file is named after the key and all environments share one folder, so a key used twice
    // overwrites its file.
    if (r.writeFile) WriteWave(r.pk + ".msf", r.level, r.seconds);
}

void EngineTest::BuildPool(int n) {
    ml::lChannelCount = n;
    ml::engine::ResizeFadeArrays(n);
    ml::engine::SetupDX8Sound(n, "buffer.msf");
    ASSERT_TRUE(ml::bDirectSoundReady);
    // The pointer starts at 2 if the rotation 1 to n - 1 reaches that far; with n = 2 it starts at
    // 1.
    ml::lNextChannel = 2;
    if (ml::lNextChannel > n - 1) ml::lNextChannel = 1;
}

void EngineTest::WriteWave(const std::string& file, float level, double seconds, int rate) {
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> s(frames * 2, level);
    ASSERT_TRUE(content::WriteWave(SndPath(file), rate, 2, s));
}

std::string EngineTest::SndPath(const std::string& file) const { return dir_.path().toStdString() + "/snd/" + file; }

Value EngineTest::Column(const std::string& pk, const std::string& column, const std::string& env) {
    auto rs = ml::oConn->execute("select " + column + " as v from [" + env + "] where pk = ?", {pk});
    // A missing row gives an empty Value, which a caller's toInt default then covers.
    if (rs.eof()) return Value();
    return rs.field("v");
}

void EngineTest::Exec(const std::string& sql, const std::vector<Value>& params) { ml::oConn->execute(sql, params); }

float EngineTest::RenderPeak(std::size_t frames) {
    std::vector<float> out(frames * 2);
    // Rendering moves playback on, so successive calls hear successive stretches of sound.
    ml::ds->render(out.data(), frames);
    float peak = 0;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    return peak;
}

}  // namespace enginetest
