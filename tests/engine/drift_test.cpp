#include "EngineFixture.h"

#include "state/ProgramState.h"

using namespace enginetest;
using namespace ml;

namespace {
struct Drift : EngineTest {};
}  // namespace

TEST_F(Drift, StoredValuesStayInRangeAndNeverChosenOrLoopSwitchesDoNotMove) {
    AddSound({.pk = "loud", .c = 1, .d = 100, .e = 0, .frequency = 99999, .randomVolume = 1, .randomProbability = 1,
              .randomPan = 1, .randomFrequency = 1, .writeFile = false});
    AddSound({.pk = "never", .c = 0, .randomProbability = 1, .writeFile = false});
    AddSound({.pk = "loop", .category = "Sound Loops", .c = 1, .randomProbability = 1, .writeFile = false});
    AddSound({.pk = "offloop", .category = "Brainwaves", .c = 0, .randomProbability = 1, .writeFile = false});
    modX::LoadSoundTable();
    bool moved = false;
    for (int t = 0; t < 300; ++t) {
        engine::ShiftRandomParameters();
        const auto d = Column("loud", "d").toInt(-1);
        const auto c = Column("loud", "c").toInt(-1);
        const auto e = Column("loud", "e").toInt(-1);
        const auto f = Column("loud", "frequency").toInt(-1);
        ASSERT_TRUE(d >= 0 && d <= 100);
        ASSERT_TRUE(c >= 1 && c <= 1000);
        ASSERT_TRUE(e >= 0 && e <= 100);
        ASSERT_TRUE(f >= 0 && f <= 99999);
        moved = moved || d != 100;
        ASSERT_EQ(Column("never", "c").toInt(-1), 0);
        ASSERT_EQ(Column("loop", "c").toInt(-1), 1);
        ASSERT_EQ(Column("offloop", "c").toInt(-1), 0);
    }
    EXPECT_TRUE(moved);
}

TEST_F(Drift, EditorSlidersDriftUnlessLoadingAndTheCubeViewOnlyStopsTheStoredPart) {
    AddSound({.pk = "s", .d = 50, .randomVolume = 1, .writeFile = false});
    modX::LoadSoundTable();
    host().Check25.value = 1;
    host().Check21.value = 1;
    host().ctlCustomSlider2.value = 15;  // slowest pan: Slider3 never moves
    bMainFormLoading = true;
    for (int t = 0; t < 50; ++t) engine::ShiftRandomParameters();
    bMainFormLoading = false;
    EXPECT_EQ(host().Slider2.Value(), 50);
    EXPECT_EQ(Column("s", "d").toInt(-1), 50);
    bCubeViewOpen = true;
    for (int t = 0; t < 50; ++t) engine::ShiftRandomParameters();
    bCubeViewOpen = false;
    EXPECT_NE(host().Slider2.Value(), 50);
    EXPECT_EQ(host().Slider3.Value(), 50);
    EXPECT_EQ(Column("s", "d").toInt(-1), 50);
    EXPECT_FALSE(bSlidersSetByCode);
}

TEST_F(Drift, RaritySliderOfALoopOrOfANeverChosenSoundDoesNotDrift) {
    host().Check22.value = 1;
    int handlerRuns = 0;
    host().ProbabilitySliderChanged = [&] { ++handlerRuns; };
    host().Slider1.SetMax(1);
    host().Slider1.value = 1;
    sCurrentCategory = "Sound Loops";
    for (int t = 0; t < 40; ++t) engine::ShiftRandomParameters();
    EXPECT_EQ(host().Slider1.Value(), 1);
    sCurrentCategory = "Birds";
    host().Slider1.SetMax(1000);
    host().Slider1.value = 0;
    for (int t = 0; t < 40; ++t) engine::ShiftRandomParameters();
    EXPECT_EQ(host().Slider1.Value(), 0);
    EXPECT_EQ(handlerRuns, 0);
    host().Slider1.value = 1;
    for (int t = 0; t < 40; ++t) engine::ShiftRandomParameters();
    EXPECT_GE(host().Slider1.Value(), 1);
    EXPECT_EQ(handlerRuns, 40);
}

// A drift step of nought, or one against the end of a range, writes nothing: the table's rows
// are updated only by the steps that move a value. (One row: each tick makes two passes over it,
// each with one step of its one flagged value, drawn as Int(2 r) - Int(2 r); a table of one row
// draws no pass count.)
TEST_F(Drift, OnlyStepsThatMoveAValueAreWritten) {
    struct Case {
        const char* what;
        int d;
        double a, b;  // the two draws of each step
        int writesPerTick;
        int after;  // d after 10 ticks
    };
    const Case cases[] = {
        {"steps of nought", 50, 0.0, 0.0, 0, 50},
        {"steps up against the top", 100, 0.9, 0.0, 0, 100},
        {"steps down", 50, 0.0, 0.9, 2, 40},  // both passes step from the table as loaded
    };
    AddSound({.pk = "s", .d = 50, .randomVolume = 1, .writeFile = false});
    auto writes = [] { return oConn->execute("select total_changes() as n").field("n").toInt(-1); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Exec("update [1] set d = ? where pk = 's'", {c.d});
        modX::LoadSoundTable();
        std::deque<double> draws;
        for (int t = 0; t < 10; ++t)
            for (double r : {0.0, c.a, c.b, 0.0, c.a, c.b}) draws.push_back(r);  // per pass: row, a, b
        ScriptedRandom script(draws);
        SetRandomSource(&script);
        const std::int64_t before = writes();
        for (int t = 0; t < 10; ++t) engine::ShiftRandomParameters();
        EXPECT_EQ(writes() - before, 10 * c.writesPerTick);
        EXPECT_EQ(Column("s", "d").toInt(-1), c.after);
        EXPECT_EQ(script.remaining(), 0u);
        SetRandomSource(&random_);
    }
}
