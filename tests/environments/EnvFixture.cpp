/*
 * Builds a complete program around each environment test: a temporary program folder, its
 * database, a virtual clock, an offline sound device and the environment subsystem with its
 * services. SetUp ends with environment 1 loaded, and TearDown takes everything apart again. The
 * helpers in between add environments and collections, read single values, list looping channels
 * and move time on. Much of the state is global, so it is reset both before and after a test.
 */
#include "environments/EnvFixture.h"
#include "environments/EnvironmentBrowser.h"

#include <QDir>

#include "state/ProgramState.h"
#include "content/ContentBuilder.h"
#include "engine/Engine.h"
#include "environments/Collections.h"
#include "state/FrameState.h"
#include "environments/Scheduler.h"
#include "platform/settings/ProgramConfig.h"
#include "platform/settings/ProgramFolder.h"
#include "store/schema.h"
#include "support/EngineGlobals.h"

namespace envtest {

void ResetGlobals() {
    using namespace ml;
    mltest::ResetEngineGlobals();
    bStartingUp = false;
    bCollectionPlaying = false;
    bSamplerStarted = false;
    bTileClickRunning = false;
    sCurrentCollectionId.clear();
    sCurrentCollectionName.clear();
    lEntryAmount = lEntryUnit = lEntryTicks = 0;
    lLoopPlayingColor = 0x00008000;
    lCanPlayColor = 0x00A00000;
    bStartWithSlideshow = false;
    bRecordingLive = false;
}

void EnvTest::SetUp() {
    ASSERT_TRUE(dir_.isValid());
    folder_ = dir_.path().toStdString();
    ResetGlobals();
    content::BuildOptions options;
    options.full = FullFolder();
    content::BuildProgramFolder(folder_, options);
    platform::SetProgramFolderForTesting(dir_.path());
    platform::ReloadConfig();
    // Time starts at a fixed noon and moves only when a test advances it.
    time_ = std::make_unique<ml::VirtualScheduler>(QDateTime(QDate(2024, 6, 12), QTime(12, 0, 0)));
    ml::SetRandomSource(&random_);
    ml::oConn = platform::db::Connection::open(folder_ + "/main.mdb", platform::Config().databasePassword.toStdString());

    ml::DX8Sound::SetSoundFolder(folder_ + "/snd");
    // The factory ignores the device list and the requested device, and creates an offline device
    // at 44100, so the tests need no sound hardware.
    ml::engine::SetDeviceFactory([](const platform::sound::DeviceList&, int) {
        platform::sound::DeviceOptions o;
        o.outputRate = 44100;
        return platform::sound::Device::createOffline(o);
    });
    // The channel count comes first because the fade arrays and the buffers are sized from it.
    ml::lChannelCount = 32;
    ml::engine::ResizeFadeArrays(ml::lChannelCount);
    ml::engine::SetupDX8Sound(ml::lChannelCount, "buffer.msf");
    ASSERT_TRUE(ml::bDirectSoundReady);
    ml::lNextChannel = 2;

    subsystem_ = std::make_unique<ml::environments::EnvironmentSubsystem>(context_);
    // The services point at members of the fixture, so tests can observe what the subsystem does
    // through them. They are filled in before being installed.
    frame_.timer4 = &timer4_;
    pictures_.shown = &picturesShown_;
    pictures_.slideshowTicks = &slideshowTicks_;
    installed_.push_back(context_.Install<ml::context::FrameServices>(frame_));
    installed_.push_back(context_.Install<ml::context::PictureServices>(pictures_));
    // The timer is prepared but stays off until Seconds switches it on.
    timerSeconds_.SetInterval(1000);
    timerSeconds_.SetHandler([] { ml::environments::SecondsTick(); });

    // The default environment plays.
    ml::sCurrentEnvKey = "1";
    ml::sCurrentEnvName = "Spring Meadow";
    ml::engine::LoadEnvironment();
    ml::engine::RefreshEnvironmentCaption();
}

void EnvTest::TearDown() {
    timerSeconds_.SetEnabled(false);
    while (!installed_.empty()) installed_.pop_back();
    subsystem_.reset();
    ResetGlobals();
    ml::oConn.reset();
    ml::SetRandomSource(nullptr);
    time_.reset();
    platform::SetProgramFolderForTesting({});
    platform::ReloadConfig();
}

void EnvTest::Exec(const std::string& sql, const std::vector<Value>& params) { ml::oConn->execute(sql, params); }

// Returns the first column of the first row, or an empty Value when there is no row, so callers
// choose their own default through toInt.
Value EnvTest::Scalar(const std::string& sql, const std::vector<Value>& params) {
    auto rs = ml::oConn->execute(sql, params);
    if (rs.eof()) return Value();
    return rs.field(std::size_t{0});
}

std::int64_t EnvTest::AddEnvironment(const std::string& name, bool withTable) {
    // With a highest pk of 12 the new one is 13; an empty table gives 1. The same number as text
    // becomes the key and the table's name.
    const std::int64_t pk = Scalar("select max(pk) as m from e").toInt(0) + 1;
    const std::string key = std::to_string(pk);
    Exec("insert into e (pk, a, b, RandomRate, PopulationDensity, MaxChannels, FadeRate, FadeLoopedSounds, "
         "RandomPanRate, keyboardsensitivity) values (?, ?, ?, 2000, 2000, 32, 1000, 0, 15, 1000)",
         {pk, name, key});
    if (withTable) {
        store::CreateEnvironmentTable(*ml::oConn, key);
        // Copies the rows of environment 1 as they stand, including the h and i marks of loops
        // running at that moment.
        Exec("insert into [" + key + "] select * from [1]");
    }
    return pk;
}

void EnvTest::AddCollection(std::int64_t colid, const std::string& name, const std::vector<EntrySpec>& entries) {
    Exec("insert into c (colid, colname) values (?, ?)", {colid, name});
    for (const EntrySpec& e : entries)
        Exec("insert into cd (colid, epk, ePlayMode, ePlayIterationValue, ePlayIterationType, eplayorder, ePlayRepeat) "
             "values (?, ?, ?, ?, ?, ?, ?)",
             {colid, e.epk, e.mode, e.amount, e.unit, e.order, e.repeat});
}

std::vector<int> EnvTest::LoopingChannels() const {
    std::vector<int> out;
    // The bound is inclusive, so channel 0 and channel lBufferCount are both looked at.
    for (int k = 0; k <= ml::lBufferCount; ++k) {
        auto* b = ml::DX8Sound::Buffer(k);
        if (!b) continue;
        const auto status = b->getStatus();
        // A buffer whose status can't be read is left out of the list.
        if (status && (*status & platform::sound::DSBSTATUS_LOOPING)) out.push_back(k);
    }
    return out;
}

// Gives -1 when master has no row or the place is null.
std::int64_t EnvTest::StoredPlace() { return Scalar("select currentcollectionorderplace from master").toInt(-1); }

// From a stopped timer, Seconds(3) ticks at 1000, 2000 and 3000 ms. The timer stays on afterwards,
// so later advances of the clock tick it too.
void EnvTest::Seconds(int n) {
    timerSeconds_.SetEnabled(true);
    time_->Advance(static_cast<std::int64_t>(n) * 1000);
}

}  // namespace envtest
