// The two fade settings an environment carries: "Fade In/Out Looped Sounds" and the fade rate,
// as activation and the start-up put them into their controls.

#include "EngineFixture.h"

#include "state/ProgramState.h"

using namespace enginetest;
using namespace ml;

namespace {

struct EnvironmentFadeSettings : EngineTest {
    std::int64_t EColumn(const std::string& key, const std::string& column) {
        auto rs = oConn->execute("select " + column + " as v from e where b = ?", {key});
        return rs.eof() || rs.field("v").isNull() ? -999 : rs.field("v").toInt(-1);
    }
};

}  // namespace

// The stored value ticks the box (1) or clears it (0, Null), whatever the box showed before, and
// a loop then starting fades in only when the box is ticked.
TEST_F(EnvironmentFadeSettings, FadeLoopedSoundsValueSetsTheBoxAtActivation) {
    struct Case {
        const char* key;
        Value stored;
        int boxBefore;
        int boxAfter;
    };
    const Case cases[] = {
        {"11", Value(1), 0, 1},
        {"12", Value(0), 1, 0},
        {"13", Value(), 1, 0},
        {"14", Value(1), 1, 1},
    };
    BuildPool(8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        AddEnvironment(c.key, std::string("Env ") + c.key, "FadeLoopedSounds, MaxChannels", {c.stored, Value(8)});
        AddSound({.pk = std::string("loop") + c.key, .category = "Sound Loops", .c = 1, .d = 40}, c.key);
        host().Check15.value = c.boxBefore;
        sCurrentEnvKey = c.key;
        sCurrentEnvName = std::string("Env ") + c.key;
        engine::LoadEnvironment();
        EXPECT_EQ(host().Check15.value, c.boxAfter);
        const auto ch = Column(std::string("loop") + c.key, "i", c.key).toInt(0);
        ASSERT_GT(ch, 0);
        EXPECT_EQ(static_cast<bool>(bChannelFading[static_cast<std::size_t>(ch)]), c.boxAfter == 1);
    }
}

// Loading the environment's fade rate into the slider sets the fade timer but stores nothing,
// even where the slider clamps the stored value; a user's move stores it.
TEST_F(EnvironmentFadeSettings, FadeRateSetByCodeStoresNothing) {
    struct Case {
        int stored;
        int slider;
        int timer;
    };
    const Case cases[] = {{3000, 3000, 600}, {100, 750, 150}, {70000, 60000, 12000}, {753, 753, 151}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Exec("update e set FadeRate = ? where b = '1'", {c.stored});
        host().HScrollBarFade.value = 1000;
        engine::UpdateFadeRateSlider();
        EXPECT_FALSE(bFadeSliderSetByCode);
        EXPECT_EQ(host().HScrollBarFade.Value(), c.slider);
        EXPECT_EQ(engine::Timer12().Interval(), c.timer);
        EXPECT_EQ(EColumn("1", "FadeRate"), c.stored);
    }
    host().HScrollBarFade.SetValue(2500);
    EXPECT_EQ(EColumn("1", "FadeRate"), 2500);
}
