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
