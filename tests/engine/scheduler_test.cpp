#include <cmath>

#include "EngineFixture.h"

#include "state/ProgramState.h"

using namespace enginetest;
using namespace ml;

namespace {

struct Schedulers : EngineTest {
    void Density(int v) {
        host().Slider4.value = v;
        lMasterProbability = v;
        lProbabilityStep = v / 100 + 1;
    }
    // Rows with rarities 2..50, plus a loop and a never-play row that the draws reject.
    void MixedTable() {
        int n = 0;
        for (int c : {2, 5, 10, 20, 50}) AddSound({.pk = "s" + std::to_string(n++), .c = c, .seconds = 0.2});
        AddSound({.pk = "loop", .category = "Sound Loops", .c = 1, .seconds = 0.2});
        AddSound({.pk = "never", .c = 1, .g = 1, .seconds = 0.2});
    }
};

}  // namespace

TEST_F(Schedulers, PassChancesFollowRarityAndDensity) {
    struct Case {
        int density;
        int c;
        double timer1;
        double timer2;
    };
    const Case cases[] = {
        {20, 1000, 0.999, 0.501},
        {20000, 3, 0.0, 501.0 / 603.0},
        {20000, 1, 0.0, 1.0},
        {10000, 100, 499.0 / 10100.0, 501.0 / 10100.0},
        {5000, 10, 1.0, 501.0 / 510.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(engine::Timer1PassChance(c.c, c.density / 100 + 1), c.timer1, 1e-9);
        EXPECT_NEAR(engine::Timer2PassChance(c.c, c.density / 100 + 1), c.timer2, 1e-9);
    }
    // The ticks themselves pass a drawn row at those chances (one draw per tick with 2 channels).
    AddSound({.pk = "one", .c = 1000, .seconds = 0.05});
    BuildPool(2);
    modX::LoadSoundTable();
    const std::pair<int, bool> runs[] = {{20, true}, {20, false}, {10000, true}, {10000, false}};
    for (auto [density, first] : runs) {
        Density(density);
        const int ticks = 1500;
        const auto before = curTotalProcessed;
        for (int t = 0; t < ticks; ++t) first ? engine::Timer1_Timer() : engine::Timer2_Timer();
        const double p = first ? engine::Timer1PassChance(1000, lProbabilityStep) : engine::Timer2PassChance(1000, lProbabilityStep);
        const double got = static_cast<double>(curTotalProcessed - before) / ticks;
        const double sigma = std::sqrt(p * (1 - p) / ticks);
        EXPECT_NEAR(got, p, 4 * sigma + 0.002) << density << (first ? " Timer1" : " Timer2");
    }
}

TEST_F(Schedulers, TopDensityNeverPlaysFromTimer1AndKeepsItsInterval) {
    AddSound({.pk = "one", .c = 1, .seconds = 0.05});
    BuildPool(8);
    modX::LoadSoundTable();
    Density(20000);
    engine::Timer1().SetInterval(777);
    for (int t = 0; t < 200; ++t) engine::Timer1_Timer();
    EXPECT_EQ(curTotalProcessed, 0);
    EXPECT_EQ(engine::Timer1().Interval(), 777);
}

TEST_F(Schedulers, DrawsReachTheLastRowOfTheTable) {
    AddSound({.pk = "a", .c = 1, .g = 1, .seconds = 0.05});
    AddSound({.pk = "b", .c = 1, .seconds = 0.05});
    BuildPool(4);
    modX::LoadSoundTable();
    Density(20);
    for (int t = 0; t < 50; ++t) engine::Timer2_Timer();
    EXPECT_GT(curTotalProcessed, 10);
}

TEST_F(Schedulers, NothingIsDrawnWithOneChannelOrWithoutAnEnvironment) {
    AddSound({.pk = "a", .c = 1, .seconds = 0.05});
    BuildPool(1);
    modX::LoadSoundTable();
    Density(20);
    for (int t = 0; t < 20; ++t) engine::Timer1_Timer();
    EXPECT_EQ(curTotalProcessed, 0);
    BuildPool(6);
    sCurrentEnvKey.clear();
    for (int t = 0; t < 20; ++t) engine::Timer2_Timer();
    EXPECT_EQ(curTotalProcessed, 0);
}

TEST_F(Schedulers, StartRatesOverAnHourMatchTheExpectedRates) {
    MixedTable();
    BuildPool(8);  // four draws per tick
    modX::LoadSoundTable();
    engine::Timer11().SetEnabled(false);
    struct Case {
        bool timer1;
        int density;
    };
    for (const Case c : {Case{true, 500}, Case{true, 2000}, Case{true, 8000}, Case{false, 8000}}) {
        Density(c.density);
        double p = 0;
        for (int rarity : {2, 5, 10, 20, 50})
            p += c.timer1 ? engine::Timer1PassChance(rarity, lProbabilityStep) : engine::Timer2PassChance(rarity, lProbabilityStep);
        p /= 7.0;
        const double perTick = 1.0 - std::pow(1.0 - p, 4);
        // Timer1's next interval is uniform on 1..density; Timer2's is Int(r * I / 2) + 1 with
        // Timer1's interval I (2000 here, Timer1 off).
        const double meanInterval = c.timer1 ? (c.density + 1) / 2.0 : 500.5;
        const double expected = perTick / meanInterval * 3'600'000.0;
        engine::Timer1().SetInterval(c.timer1 ? 50 : 2000);
        engine::Timer2().SetInterval(50);
        engine::Timer1().SetEnabled(c.timer1);
        engine::Timer2().SetEnabled(!c.timer1);
        const auto before = curTotalProcessed;
        time_->Advance(3'600'000);
        engine::Timer1().SetEnabled(false);
        engine::Timer2().SetEnabled(false);
        const double got = static_cast<double>(curTotalProcessed - before);
        EXPECT_NEAR(got, expected, 0.10 * expected) << (c.timer1 ? "Timer1 " : "Timer2 ") << c.density;
    }
}

TEST_F(Schedulers, ApplyingTheMasterProbabilityByCodeStoresNothing) {
    BuildPool(4);
    engine::Timer8().SetInterval(1234);
    bSlidersSetByCode = true;
    host().Slider4.SetValue(5000);
    bSlidersSetByCode = false;
    EXPECT_EQ(lMasterProbability, 5000);
    EXPECT_EQ(lProbabilityStep, 51);
    auto rs = oConn->execute("select PopulationDensity from e where b = '1'");
    EXPECT_EQ(rs.field("PopulationDensity").toInt(0), 2000);
    EXPECT_EQ(engine::Timer8().Interval(), 1234);
    // A user's change stores it and restarts the drift on the random change rate.
    host().Slider4.SetValue(6000);
    rs = oConn->execute("select PopulationDensity from e where b = '1'");
    EXPECT_EQ(rs.field("PopulationDensity").toInt(0), 6000);
    EXPECT_EQ(engine::Timer8().Interval(), host().HScrollbar1.Value());
    EXPECT_TRUE(engine::Timer8().Enabled());
}

// An environment whose table holds no row a draw could pass lets both schedulers' timers rest:
// they stop ticking (and waking the program) with their intervals and switches unchanged, and a
// new table with a one-shot sound wakes them. A table with such a row never rests them, even
// while the density keeps Timer1 from ever playing.
TEST_F(Schedulers, WithoutAOneShotToDrawBothSchedulersRestUntilTheTableIsLoadedAgain) {
    struct Case {
        const char* what;
        std::vector<SoundRow> rows;
    };
    const Case cases[] = {
        {"no sound at all", {}},
        {"a loop, a never-play and a switched-off sound",
         {{.pk = "loop", .category = "Sound Loops", .c = 1, .seconds = 0.2},
          {.pk = "never", .c = 1, .g = 1, .seconds = 0.2},
          {.pk = "off", .c = 0, .seconds = 0.2}}},
    };
    BuildPool(8);
    engine::Timer11().SetEnabled(false);
    int env = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string key = std::to_string(env++);
        AddEnvironment(key, c.what);
        for (const SoundRow& r : c.rows) AddSound(r, key);
        sCurrentEnvKey = key;
        modX::LoadSoundTable();
        Density(2000);
        for (ProgramTimer* t : {&engine::Timer1(), &engine::Timer2()}) {
            t->SetEnabled(false);
            t->SetInterval(50);
            t->SetEnabled(true);
        }
        const auto ticks1 = engine::Timer1().TickCount(), ticks2 = engine::Timer2().TickCount();
        time_->Advance(60'000);
        EXPECT_EQ(engine::Timer1().TickCount() - ticks1, 1u);
        EXPECT_EQ(engine::Timer2().TickCount() - ticks2, 1u);
        for (ProgramTimer* t : {&engine::Timer1(), &engine::Timer2()}) {
            EXPECT_TRUE(t->Resting()) << t->Name();
            EXPECT_TRUE(t->Enabled()) << t->Name();
            EXPECT_EQ(t->Interval(), 50) << t->Name();
        }

        // A one-shot sound in the table: both tick again and play.
        AddSound({.pk = "wren" + key, .c = 1, .seconds = 0.05}, key);
        modX::LoadSoundTable();
        EXPECT_FALSE(engine::Timer1().Resting());
        EXPECT_FALSE(engine::Timer2().Resting());
        const auto before = curTotalProcessed;
        time_->Advance(10'000);
        EXPECT_GT(curTotalProcessed, before);
        EXPECT_GT(engine::Timer2().TickCount() - ticks2, 2u);
    }

    // Timer1 never plays at the top density, but a row it could draw keeps it ticking.
    Density(20000);
    engine::Timer2().SetEnabled(false);
    engine::Timer1().SetInterval(50);
    const auto ticks = engine::Timer1().TickCount();
    time_->Advance(10'000);
    EXPECT_FALSE(engine::Timer1().Resting());
    EXPECT_GE(engine::Timer1().TickCount() - ticks, 150u);
    engine::Timer1().SetEnabled(false);
}

// Under "Mute All" the play routine refuses every row: after one tick each (which still sets its
// next interval) both schedulers rest; clearing the box starts them again, and they play.
TEST_F(Schedulers, UnderMuteAllBothSchedulersRestAfterATickAndClearingTheBoxStartsThem) {
    MixedTable();
    BuildPool(8);
    modX::LoadSoundTable();
    engine::Timer11().SetEnabled(false);
    Density(200);
    host().Check7.click = [] { engine::ToggleMuteAll(); };  // as the Preferences panel binds it
    host().Check7.SetValue(1);
    for (ProgramTimer* t : {&engine::Timer1(), &engine::Timer2()}) {
        t->SetEnabled(false);
        t->SetInterval(50);
        t->SetEnabled(true);
    }
    const auto ticks1 = engine::Timer1().TickCount(), ticks2 = engine::Timer2().TickCount();
    const auto before = curTotalProcessed;
    time_->Advance(60'000);
    EXPECT_EQ(curTotalProcessed, before);
    EXPECT_LE(engine::Timer1().TickCount() - ticks1, 3u);
    EXPECT_LE(engine::Timer2().TickCount() - ticks2, 3u);
    EXPECT_TRUE(engine::Timer1().Resting());
    EXPECT_TRUE(engine::Timer2().Resting());
    // A new table (the drift stored a change) leaves them resting while muted.
    modX::LoadSoundTable();
    EXPECT_TRUE(engine::Timer1().Resting());
    EXPECT_TRUE(engine::Timer2().Resting());

    host().Check7.SetValue(0);
    EXPECT_FALSE(engine::Timer1().Resting());
    EXPECT_FALSE(engine::Timer2().Resting());
    time_->Advance(60'000);
    EXPECT_GT(curTotalProcessed, before);
    EXPECT_GT(engine::Timer1().TickCount() - ticks1, 10u);
    host().Check7.click = nullptr;
}
