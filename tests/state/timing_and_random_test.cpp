// The program's random source as the player uses it (re-seeded from the clock before its draws,
// many times a second) and the rest of a timer whose handler has nothing to do.
#include <gtest/gtest.h>

#include <QDateTime>
#include <array>
#include <cmath>
#include <set>

#include "state/ProgramTimer.h"
#include "state/Random.h"

namespace {

// The schedulers and the play routine re-seed before every few draws, often within the same
// microsecond: the draws stay uniform on [0, 1) and no seeding repeats an earlier one.
TEST(RandomSource, DrawsAfterEveryReseedingStayUniformAndNeverRepeat) {
    ml::SetRandomSource(nullptr);
    constexpr int kDraws = 100000;
    std::array<int, 10> buckets{};
    std::set<double> firsts;
    double sum = 0.0;
    for (int i = 0; i < kDraws; ++i) {
        ml::Randomize();
        const double r = ml::Rnd();
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
        firsts.insert(r);
        ++buckets[static_cast<std::size_t>(r * 10.0)];
        sum += r;
    }
    EXPECT_EQ(firsts.size(), static_cast<std::size_t>(kDraws)) << "a seeding gave an earlier seeding's first draw";
    // Each tenth holds 10000 draws, give or take six standard deviations (about 95).
    for (int count : buckets) EXPECT_NEAR(count, kDraws / 10, 600);
    EXPECT_NEAR(sum / kDraws, 0.5, 0.006);
    for (std::int64_t n : {1, 2, 7, 1000}) {
        for (int i = 0; i < 1000; ++i) {
            const std::int64_t v = ml::RndInt(n);
            ASSERT_GE(v, 0);
            ASSERT_LT(v, n);
        }
    }
}

// A resting timer does not tick, keeps its switch and interval, and counts its interval anew from
// the moment its rest ends, whichever way it ends.
TEST(ProgramTimerRest, ARestingTimerTicksAgainOneIntervalAfterItsRestEnds) {
    ml::VirtualScheduler time(QDateTime(QDate(2024, 6, 12), QTime(12, 0, 0)));
    ml::ProgramTimer timer("Rest");
    int ticks = 0;
    timer.SetHandler([&] {
        ++ticks;
        timer.Rest();  // its handler found nothing to do
    });
    struct Case {
        const char* how;
        void (*end)(ml::ProgramTimer&);
    };
    const Case cases[] = {
        {"Wake", [](ml::ProgramTimer& t) { t.Wake(); }},
        {"Interval written", [](ml::ProgramTimer& t) { t.SetInterval(100); }},
        {"switched off and on", [](ml::ProgramTimer& t) {
             t.SetEnabled(false);
             t.SetEnabled(true);
         }},
    };
    timer.SetInterval(100);
    timer.SetEnabled(true);
    time.Advance(100);
    ASSERT_EQ(ticks, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const int before = ticks;
        time.Advance(10'000);
        EXPECT_EQ(ticks, before) << "no tick while it rests";
        EXPECT_TRUE(timer.Resting());
        EXPECT_TRUE(timer.Enabled());
        EXPECT_EQ(timer.Interval(), 100);
        timer.SetEnabled(true);  // on while on: changes nothing, the rest goes on
        time.Advance(1'000);
        EXPECT_EQ(ticks, before);
        c.end(timer);
        EXPECT_FALSE(timer.Resting());
        time.Advance(99);
        EXPECT_EQ(ticks, before);
        time.Advance(1);
        EXPECT_EQ(ticks, before + 1);
    }
    // Switched off while resting, it stays off when woken, and ticks once switched on.
    const int before = ticks;
    timer.SetEnabled(false);
    timer.Wake();
    time.Advance(1'000);
    EXPECT_EQ(ticks, before);
    timer.SetEnabled(true);
    time.Advance(100);
    EXPECT_EQ(ticks, before + 1);
}

}  // namespace
