#pragma once
// The program's one clock: the local date and time, the seconds since midnight, and a monotonic
// millisecond count for the timers. Tests replace it with a virtual clock that only moves when
// told to (see VirtualScheduler in ProgramTimer.h).

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cstdint>

namespace ml {

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;           // local date and time
    virtual std::int64_t monotonicMs() const = 0; // never goes back
};

QDateTime Now();
QDate Today();
QTime TimeOfDay();
// Seconds since midnight, with fractions.
double Timer();
std::int64_t MonotonicMs();

// Replaces the clock; nullptr restores the system clock. The caller keeps ownership.
void SetClock(Clock* clock);

// A clock that stands still until advanced.
class VirtualClock : public Clock {
public:
    explicit VirtualClock(QDateTime start) : start_(std::move(start)) {}
    QDateTime now() const override { return start_.addMSecs(elapsedMs_); }
    std::int64_t monotonicMs() const override { return elapsedMs_; }
    void advance(std::int64_t ms) { if (ms > 0) elapsedMs_ += ms; }
    // Moves the wall clock to t (the monotonic count is unchanged).
    void setNow(const QDateTime& t) { start_ = t.addMSecs(-elapsedMs_); }

private:
    QDateTime start_;
    std::int64_t elapsedMs_ = 0;
};

}  // namespace ml
