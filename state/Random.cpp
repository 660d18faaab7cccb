#include "state/Random.h"

#include <chrono>

namespace ml {
namespace {

class ClockSeededRandom : public RandomSource {
public:
    ClockSeededRandom() { reseed(); }
    double next() override { return dist_(engine_); }
    void reseed() override {
        const auto t = std::chrono::high_resolution_clock::now().time_since_epoch().count();
        std::seed_seq seq{static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(static_cast<std::uint64_t>(t) >> 32),
                          static_cast<std::uint32_t>(counter_++)};
        engine_.seed(seq);
    }

private:
    std::mt19937_64 engine_;
    std::uniform_real_distribution<double> dist_{0.0, 1.0};
    std::uint64_t counter_ = 0;
};

ClockSeededRandom& DefaultSource() {
    static ClockSeededRandom s;
    return s;
}

RandomSource* gSource = nullptr;

RandomSource& Source() { return gSource ? *gSource : DefaultSource(); }

double Clamp01(double r) {
    // A uniform real distribution may, by rounding, return its upper bound; keep r < 1.
    if (!(r >= 0.0)) return 0.0;
    if (r >= 1.0) return 0.9999999999999999;
    return r;
}

}  // namespace

double Rnd() { return Clamp01(Source().next()); }

void Randomize() { Source().reseed(); }

std::int64_t RndInt(std::int64_t n) {
    if (n <= 0) return 0;
    auto v = static_cast<std::int64_t>(Rnd() * static_cast<double>(n));
    return v >= n ? n - 1 : v;
}

void SetRandomSource(RandomSource* source) { gSource = source; }

double SeededRandom::next() {
    // 53 random bits -> [0, 1).
    return static_cast<double>(engine_() >> 11) * (1.0 / 9007199254740992.0);
}

double ScriptedRandom::next() {
    if (values_.empty()) return fallback_;
    const double v = values_.front();
    values_.pop_front();
    return v;
}

}  // namespace ml
