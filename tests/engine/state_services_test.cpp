/*
 * Checks the replaceable random source and the timers that run on virtual time. Draws go through
 * one global source, which each test may swap for a seeded or scripted one. Timers fire only as a
 * test advances its scheduler or pumps events, so the expected firing times are exact.
 */
#include <gtest/gtest.h>

#include <vector>

#include "state/Clock.h"
#include "state/ProgramTimer.h"
#include "state/Random.h"

namespace {

struct Rnd : ::testing::Test {
    // The sources are locals of the test bodies, so the global pointer must not carry over into
    // the next test.
    void TearDown() override { ml::SetRandomSource(nullptr); }
};

}  // namespace

TEST_F(Rnd, SeededSourceRepeatsAndDrawsStayBelowOne) {
    ml::SeededRandom a(99), b(99);
    ml::SetRandomSource(&a);
    std::vector<double> first;
    for (int k = 0; k < 1000; ++k) {
        ml::Randomize();  // ignored by a seeded source
        first.push_back(ml::Rnd());
        ASSERT_GE(first.back(), 0.0);
        ASSERT_LT(first.back(), 1.0);
    }
    ml::SetRandomSource(&b);
    // Equal seeds must give identical doubles, hence the exact comparison.
    for (int k = 0; k < 1000; ++k) ASSERT_EQ(ml::Rnd(), first[k]);
}

TEST_F(Rnd, ScaledDrawsCoverZeroToNMinusOne) {
    ml::ScriptedRandom s({0.0, 0.5, 0.9999999, 1.0});
    ml::SetRandomSource(&s);
    EXPECT_EQ(ml::RndInt(10), 0);
    EXPECT_EQ(ml::RndInt(10), 5);
    // 0.9999999 × 10 is 9.999999, which is cut down to 9, not rounded to 10.
    EXPECT_EQ(ml::RndInt(10), 9);
    EXPECT_EQ(ml::RndInt(10), 9);  // a source's 1.0 is kept below 1
    // A range of zero gives 0 instead of a negative number.
    EXPECT_EQ(ml::RndInt(0), 0);
}

TEST_F(Rnd, DefaultSourceReseedsFromTheClock) {
    ml::Randomize();
    const double a = ml::Rnd();
    ml::Randomize();
    EXPECT_NE(a, ml::Rnd());
}

TEST(VirtualTime, TimersFireInTimeOrderAndFollowTheirIntervals) {
    ml::VirtualScheduler vt(QDateTime(QDate(2024, 1, 1), QTime(23, 59, 59, 500)));
    std::vector<std::string> log;
    ml::ProgramTimer a("a"), b("b");
    a.SetHandler([&] { log.push_back("a" + std::to_string(ml::MonotonicMs())); });
    b.SetHandler([&] { log.push_back("b" + std::to_string(ml::MonotonicMs())); });
    a.SetInterval(300);
    b.SetInterval(200);
    a.SetEnabled(true);
    b.SetEnabled(true);
    vt.Advance(700);
    // Both timers are due at 600, and a, made first, runs first.
    EXPECT_EQ(log, (std::vector<std::string>{"b200", "a300", "b400", "a600", "b600"}));
    EXPECT_EQ(ml::Today(), QDate(2024, 1, 2));  // the clock passed midnight
    // 23:59:59.500 plus 700 ms is 0.2 seconds past midnight.
    EXPECT_NEAR(ml::Timer(), 0.2, 1e-9);
    // Writing the interval restarts the count; switching on while on does not.
    log.clear();
    a.SetInterval(100);   // due at 800
    b.SetEnabled(true);   // still due at 800
    vt.Advance(100);
    EXPECT_EQ(log, (std::vector<std::string>{"a800", "b800"}));  // ties: in the order the timers were made
    // Off and on restarts the count.
    log.clear();
    b.SetEnabled(false);
    b.SetEnabled(true);
    // Switched on again at 800, b is next due at 1000; the clock stops at 999, so only a fires.
    vt.Advance(199);
    EXPECT_EQ(log, (std::vector<std::string>{"a900"}));
}

TEST(VirtualTime, HandlerPumpingEventsRunsOtherDueTimersButNeverItself) {
    ml::VirtualScheduler vt(QDateTime(QDate(2024, 1, 1), QTime(12, 0)));
    ml::ProgramTimer outer("outer"), inner("inner");
    int outerRuns = 0, innerRuns = 0, depth = 0, maxDepth = 0;
    outer.SetHandler([&] {
        ++outerRuns;
        // The depth would reach 2 if pumping events inside the handler started the same handler
        // again.
        maxDepth = std::max(maxDepth, ++depth);
        for (int k = 0; k < 3; ++k) ml::DoEvents();
        --depth;
    });
    inner.SetHandler([&] { ++innerRuns; });
    outer.SetInterval(10);
    inner.SetInterval(10);
    outer.SetEnabled(true);
    inner.SetEnabled(true);
    vt.Advance(100);
    // Ticks fall at 10, 20, up to 100 inclusive; the pumping neither adds nor loses one.
    EXPECT_EQ(outerRuns, 10);
    EXPECT_EQ(innerRuns, 10);
    EXPECT_EQ(maxDepth, 1);
}

TEST(VirtualTime, ZeroIntervalOrDisabledTimerNeverFires) {
    ml::VirtualScheduler vt(QDateTime(QDate(2024, 1, 1), QTime(12, 0)));
    ml::ProgramTimer t("t");
    int runs = 0;
    t.SetHandler([&] { ++runs; });
    // No interval has been set yet, so being enabled alone must not make it fire.
    t.SetEnabled(true);
    vt.Advance(1000);
    t.SetInterval(5);
    t.SetEnabled(false);
    vt.Advance(1000);
    EXPECT_EQ(runs, 0);
}
