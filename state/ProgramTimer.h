#pragma once
// The main window's timers (Timer1, Timer2, Timer8, Timer11, Timer12, TimerSeconds, ...), with the
// Interval and Enabled of the timers the system was designed around:
//  - a timer ticks every Interval milliseconds while Enabled and Interval > 0;
//  - writing Interval restarts the count; switching Enabled off and on restarts it; switching it
//    on while on changes nothing;
//  - a tick does not start again while the same timer's handler is still running (handlers pump
//    events, so other timers may run inside it);
//  - a timer whose handler finds nothing it could do may rest: it stops waking the program, with
//    its Enabled and Interval unchanged, until Wake() or a restart (Interval written, Enabled
//    switched on), which counts its interval anew.
// Normally a QTimer drives each timer. While a VirtualScheduler exists, the timers run on virtual
// time instead: Advance() moves the virtual clock and fires the due timers in time order, so a
// test runs a virtual hour in seconds.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "state/Clock.h"

class QTimer;

namespace ml {

class ProgramTimer {
public:
    explicit ProgramTimer(std::string name);
    ~ProgramTimer();
    ProgramTimer(const ProgramTimer&) = delete;
    ProgramTimer& operator=(const ProgramTimer&) = delete;

    int Interval() const { return interval_; }
    void SetInterval(int ms);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool on);
    void SetHandler(std::function<void()> handler) { handler_ = std::move(handler); }

    // Runs the handler once now, as a tick would (nothing when the handler is already running).
    // Exceptions from the handler end the tick and are swallowed: a tick never takes the loop down.
    void Fire();
    bool InHandler() const { return running_; }
    // Stops the ticks until Wake() or a restart; Enabled() and Interval() stay as they are.
    void Rest();
    // Ends a rest (the interval counts from now); nothing when the timer does not rest.
    void Wake();
    bool Resting() const { return resting_; }
    const std::string& Name() const { return name_; }
    // Number of ticks fired so far (tests).
    std::uint64_t TickCount() const { return ticks_; }

private:
    friend class VirtualScheduler;
    void rearm();
    bool armed() const { return enabled_ && interval_ > 0 && !resting_; }

    std::string name_;
    int interval_ = 0;
    bool enabled_ = false;
    bool running_ = false;
    bool resting_ = false;
    std::uint64_t ticks_ = 0;
    std::int64_t dueMs_ = 0;  // virtual time of the next tick
    std::function<void()> handler_;
    std::unique_ptr<QTimer> qtimer_;
};

// Virtual time for tests. While one exists it is the program's clock and drives every
// ProgramTimer; destroying it restores the system clock and QTimer-driven timers.
class VirtualScheduler {
public:
    explicit VirtualScheduler(const QDateTime& start);
    ~VirtualScheduler();
    VirtualScheduler(const VirtualScheduler&) = delete;
    VirtualScheduler& operator=(const VirtualScheduler&) = delete;

    // Moves time forward by ms, firing every due timer at its due time, earliest first.
    void Advance(std::int64_t ms);
    // Fires the timers due now (what an event pump does inside a handler).
    void RunDue();
    VirtualClock& clock() { return clock_; }
    // Sets the wall-clock time of day/date without firing timers.
    void SetNow(const QDateTime& t) { clock_.setNow(t); }

    static VirtualScheduler* Active();

private:
    ProgramTimer* nextDue(std::int64_t limit) const;
    VirtualClock clock_;
};

// Lets pending window events run once (DoEvents): Qt's events, and the due virtual timers when
// virtual time is on.
void DoEvents();

}  // namespace ml
