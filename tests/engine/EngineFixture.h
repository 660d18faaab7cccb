#pragma once
// A small real sound engine for tests: an encrypted main.mdb with environment "1", real WAVE
// files in snd/, the real mixer on an offline device, virtual time and a seeded random source.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/ProgramTimer.h"
#include "state/Random.h"
#include "engine/Engine.h"
#include "platform/database/Database.h"

namespace enginetest {

using platform::db::Value;

struct SoundRow {
    std::string pk{};
    std::string category = "Birds";
    std::string title{};
    Value c = 500;
    Value d = 80;
    Value e = 50;
    Value g = 0;
    Value h = 0;
    Value i = 0;
    Value frequency = 44100;
    Value loaded = 1;
    Value useTime = 0;
    Value startTime{};
    Value endTime{};
    Value useDate = 0;
    Value startDate{};
    Value endDate{};
    Value imageLink{};
    Value randomVolume = 0;
    Value randomProbability = 0;
    Value randomPan = 0;
    Value randomFrequency = 0;
    bool writeFile = true;
    float level = 0.5f;     // the file's constant sample value
    double seconds = 1.0;
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Inserts the row into environment table `env` (default "1") and writes its file.
    void AddSound(const SoundRow& row, const std::string& env = "1");
    void AddEnvironment(const std::string& key, const std::string& name, const std::string& extraColumns = "",
                        const std::vector<Value>& extraValues = {});
    // lChannelCount := n, fade arrays and pool built on the offline device, pointer as after start-up.
    void BuildPool(int n);
    void WriteWave(const std::string& file, float level, double seconds, int rate = 44100);
    std::string SndPath(const std::string& file) const;

    // The value of one column of a sound row.
    Value Column(const std::string& pk, const std::string& column, const std::string& env = "1");
    void Exec(const std::string& sql, const std::vector<Value>& params = {});

    // Renders frames from the offline device; returns the peak absolute sample.
    float RenderPeak(std::size_t frames);
    ml::engine::EngineHost& host() { return ml::engine::Host(); }

    QTemporaryDir dir_;
    std::unique_ptr<ml::VirtualScheduler> time_;
    ml::SeededRandom random_{12345};
};

// The engine's program-wide state back to a fresh main window's (tests).
void ResetEngineGlobals();

}  // namespace enginetest
