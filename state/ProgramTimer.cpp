/*
 * Runs each timer's handler at its interval, driven by a QTimer or, while a VirtualScheduler
 * exists, by virtual time. Changes of interval, enabling or rest go through rearm(), which counts
 * the interval anew, and both drives end in Fire(). The registry of live timers lets a scheduler
 * take them over and hand them back.
 */
#include "state/ProgramTimer.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace ml {
namespace {

// A local static exists before the first timer registers and outlives global timers, whichever
// file is initialised first.
std::vector<ProgramTimer*>& Registry() {
    static std::vector<ProgramTimer*> r;
    return r;
}

VirtualScheduler* gVirtual = nullptr;

}  // namespace

ProgramTimer::ProgramTimer(std::string name) : name_(std::move(name)) { Registry().push_back(this); }

ProgramTimer::~ProgramTimer() {
    auto& r = Registry();
    r.erase(std::remove(r.begin(), r.end(), this), r.end());
}

void ProgramTimer::SetInterval(int ms) {
    interval_ = ms < 0 ? 0 : ms;
    resting_ = false;
    rearm();
}

void ProgramTimer::SetEnabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    if (on) resting_ = false;
    rearm();
}

void ProgramTimer::Rest() {
    if (resting_) return;
    resting_ = true;
    rearm();
}

void ProgramTimer::Wake() {
    if (!resting_) return;
    resting_ = false;
    rearm();
}

void ProgramTimer::rearm() {
    if (gVirtual) {
        if (qtimer_) qtimer_->stop();
        // Set even for a timer that is off, since nextDue() tests armed(). At clock 1000 with
        // interval 250 the tick is due at 1250.
        dueMs_ = gVirtual->clock().monotonicMs() + interval_;
        return;
    }
    if (!armed()) {
        if (qtimer_) qtimer_->stop();
        return;
    }
    if (!qtimer_) {
        qtimer_ = std::make_unique<QTimer>();
        qtimer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(qtimer_.get(), &QTimer::timeout, [this] { Fire(); });
    }
    qtimer_->start(interval_);
}

void ProgramTimer::Fire() {
    if (running_ || !handler_) return;
    running_ = true;
    ++ticks_;
    try {
        handler_();
    } catch (...) {
    }
    running_ = false;
}

VirtualScheduler::VirtualScheduler(const QDateTime& start) : clock_(start) {
    gVirtual = this;
    SetClock(&clock_);
    for (ProgramTimer* t : Registry()) t->rearm();
}

VirtualScheduler::~VirtualScheduler() {
    gVirtual = nullptr;
    SetClock(nullptr);
    for (ProgramTimer* t : Registry()) t->rearm();
}

VirtualScheduler* VirtualScheduler::Active() { return gVirtual; }

ProgramTimer* VirtualScheduler::nextDue(std::int64_t limit) const {
    ProgramTimer* best = nullptr;
    for (ProgramTimer* t : Registry()) {
        if (!t->armed() || t->running_ || t->dueMs_ > limit) continue;
        // The strict comparison lets the timer registered first win a tie.
        if (!best || t->dueMs_ < best->dueMs_) best = t;
    }
    return best;
}

void VirtualScheduler::Advance(std::int64_t ms) {
    const std::int64_t target = clock_.monotonicMs() + std::max<std::int64_t>(ms, 0);
    while (ProgramTimer* t = nextDue(target)) {
        if (t->dueMs_ > clock_.monotonicMs()) clock_.advance(t->dueMs_ - clock_.monotonicMs());
        // Moved on before Fire(), so the handler can override it and the loop goes on even without
        // a handler. A tick due at 100 but run at 350 with interval 100 is next due at 450; missed
        // ticks are not made up.
        t->dueMs_ = clock_.monotonicMs() + t->interval_;
        t->Fire();
    }
    if (target > clock_.monotonicMs()) clock_.advance(target - clock_.monotonicMs());
}

void VirtualScheduler::RunDue() {
    const std::int64_t now = clock_.monotonicMs();
    while (ProgramTimer* t = nextDue(now)) {
        // Later than now, so a timer fires at most once per call.
        t->dueMs_ = now + t->interval_;
        t->Fire();
    }
}

void DoEvents() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
    if (gVirtual) gVirtual->RunDue();
}

}  // namespace ml
