// How far the drift reaches in one tick: the number of rows it visits, which grows with the
// table, and the size of the pan step, which the "Pan Rate" slider sets.

#include "EngineFixture.h"

#include "state/ProgramState.h"

using namespace enginetest;
using namespace ml;

namespace {

struct DriftSteps : EngineTest {
    void Script(std::deque<double> draws, double fallback = 0.0) {
        scripted_ = std::make_unique<ScriptedRandom>(std::move(draws), fallback);
        SetRandomSource(scripted_.get());
    }
    void TearDown() override {
        SetRandomSource(nullptr);
        EngineTest::TearDown();
        scripted_.reset();
    }
    std::unique_ptr<ScriptedRandom> scripted_;
};

}  // namespace

// 101 rows whose volume drifts (highest row index 100). The tick first draws q = Int(r × 100)
// and visits L + 1 rows, L being q / 10 + 1 rounded to the nearest, halves to the even one.
// Every visit here draws another row and steps its volume up by one.
TEST_F(DriftSteps, PassesPerTickGrowWithTheTable) {
    for (int n = 0; n <= 100; ++n) {
        const std::string pk = std::to_string(1000 + n);
        AddSound({.pk = pk, .d = 50, .randomVolume = 1, .writeFile = false});
    }
    modX::LoadSoundTable();
    ASSERT_EQ(vSoundMatrix->rows(), 101);
    struct Case {
        int q;
        int passes;
    };
    const Case cases[] = {{0, 2}, {4, 2}, {5, 3}, {15, 3}, {16, 4}, {25, 5}, {99, 12}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.q);
        Exec("update [1] set d = 50");
        modX::LoadSoundTable();
        std::deque<double> draws{(c.q + 0.5) / 100.0};
        // Each pass: the row (a different one each pass), then the unit step +1 (Int(2r1) − Int(2r2)).
        for (int p = 0; p < 20; ++p) {
            draws.push_back((p * 5 + round % 5 + 0.5) / 101.0);
            draws.push_back(0.75);
            draws.push_back(0.25);
        }
        ++round;
        Script(draws);
        engine::ShiftRandomParameters();
        auto rs = oConn->execute("select count(*) as n from [1] where d = 51");
        EXPECT_EQ(rs.field("n").toInt(-1), c.passes);
        rs = oConn->execute("select count(*) as n from [1] where d <> 50 and d <> 51");
        EXPECT_EQ(rs.field("n").toInt(-1), 0);
    }
}

// The pan step is Int(r1 × k) − Int(r2 × k) with k = the "Pan Rate" slider's maximum (15) less
// its value: up to 11 either way at "Faster Pan" (3), nothing at 14 and 15.
TEST_F(DriftSteps, PanStepFollowsThePanRate) {
    struct Case {
        int panRate;
        double r1;
        double r2;
        int pan;  // Slider3 after one tick, from 50
    };
    const Case cases[] = {
        {3, 0.999, 0.0, 61}, {3, 0.0, 0.999, 39}, {9, 0.999, 0.0, 55}, {9, 0.5, 0.0, 53},
        {14, 0.999, 0.0, 50}, {15, 0.999, 0.0, 50},
    };
    host().Check21.value = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.panRate << " " << c.r1 << " " << c.r2);
        host().ctlCustomSlider2.value = c.panRate;
        host().Slider3.value = 50;
        bCubeViewOpen = true;  // the editor part only
        Script({c.r1, c.r2});
        engine::ShiftRandomParameters();
        bCubeViewOpen = false;
        EXPECT_EQ(host().Slider3.Value(), c.pan);
    }
}
