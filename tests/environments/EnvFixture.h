#pragma once
// A small real program folder (content builder), its database as the program's connection, the
// channel pool on an offline device, virtual time and a seeded random source; the environment
// with key "1" plays when a test starts.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "context/Context.h"
#include "environments/EnvironmentSubsystem.h"
#include "state/ProgramTimer.h"
#include "state/Random.h"
#include "platform/database/Database.h"

namespace envtest {

using platform::db::Value;

struct EntrySpec {
    std::int64_t epk;
    std::int64_t order;
    std::string amount = "1";
    std::int64_t unit = 0;
    std::int64_t mode = 0;
    Value repeat = Value();
};

// The frame and the picture subsystem as the environment subsystem sees them in these tests: the
// fixture's own sampler timer, and counts of what was asked of them.
struct CountingFrame : ml::context::FrameServices {
    ml::ProgramTimer* timer4 = nullptr;
    int helpHidden = 0;
    int helpPutAway = 0;
    ml::ProgramTimer* SamplerTimer() override { return timer4; }
    void HideStartHelp() override { ++helpHidden; }
    void PutStartHelpAway() override { ++helpPutAway; }
};

struct CountingPictures : ml::context::PictureServices {
    int* shown = nullptr;
    int* slideshowTicks = nullptr;
    void ShowNextImage(int) override { ++*shown; }
    void SlideshowDuties() override { ++*slideshowTicks; }
};

class EnvTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The complete shipped folder instead of the small one.
    virtual bool FullFolder() const { return false; }

    void Exec(const std::string& sql, const std::vector<Value>& params = {});
    Value Scalar(const std::string& sql, const std::vector<Value>& params = {});
    // A new environment with its own sound table (a copy of [1]); returns its pk. The key is the
    // pk as text.
    std::int64_t AddEnvironment(const std::string& name, bool withTable = true);
    // A collection with the given id and entries (inserted in the order given).
    void AddCollection(std::int64_t colid, const std::string& name, const std::vector<EntrySpec>& entries);
    // Slots whose buffer plays looped.
    std::vector<int> LoopingChannels() const;
    std::int64_t StoredPlace();
    // Runs the one-second timer for n virtual seconds.
    void Seconds(int n);

    QTemporaryDir dir_;
    std::string folder_;
    std::unique_ptr<ml::VirtualScheduler> time_;
    ml::SeededRandom random_{11};
    ml::ProgramTimer timerSeconds_{"TimerSeconds"};
    ml::ProgramTimer timer4_{"Timer4"};
    int picturesShown_ = 0;
    int slideshowTicks_ = 0;
    // The environment subsystem attached to a context of its own, with the counting frame and
    // pictures installed.
    ml::context::Context context_;
    std::unique_ptr<ml::environments::EnvironmentSubsystem> subsystem_;
    CountingFrame frame_;
    CountingPictures pictures_;
    std::vector<ml::context::Installation> installed_;
};

void ResetGlobals();

}  // namespace envtest
