/*
 * Each time function asks one replaceable clock, looked up afresh on every call, so SetClock takes
 * effect at once.
 */
#include "state/Clock.h"

#include <QElapsedTimer>

namespace ml {
namespace {

class SystemClock : public Clock {
public:
    SystemClock() { timer_.start(); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    std::int64_t monotonicMs() const override { return timer_.elapsed(); }

private:
    QElapsedTimer timer_;
};

// Built on first use, so the monotonic count starts near zero then.
SystemClock& DefaultClock() {
    static SystemClock c;
    return c;
}

Clock* gClock = nullptr;

Clock& TheClock() { return gClock ? *gClock : DefaultClock(); }

}  // namespace

QDateTime Now() { return TheClock().now(); }
QDate Today() { return Now().date(); }
QTime TimeOfDay() { return Now().time(); }
// Drops back to 0 at midnight; 00:01:30.500 gives 90.5.
double Timer() { return TimeOfDay().msecsSinceStartOfDay() / 1000.0; }
std::int64_t MonotonicMs() { return TheClock().monotonicMs(); }

void SetClock(Clock* clock) { gClock = clock; }

}  // namespace ml
