#include "state/Random.h"

#include <chrono>

namespace ml {
namespace {

// xoshiro256** seeded through splitmix64 from the clock and a count of the seedings: the ticks
// and the play routine re-seed on every call, so a seeding costs a few arithmetic steps, not the
// fill of a large generator state.
class ClockSeededRandom : public RandomSource {
public:
    ClockSeededRandom() { reseed(); }
    double next() override {
        // The top 53 bits -> [0, 1).
        return static_cast<double>(nextWord() >> 11) * (1.0 / 9007199254740992.0);
    }
    void reseed() override {
        const auto t = static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
        std::uint64_t x = t ^ (0x9E3779B97F4A7C15ull * ++counter_);
        for (std::uint64_t& word : state_) word = splitmix(x);
    }

private:
    static std::uint64_t splitmix(std::uint64_t& x) {
        std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    static std::uint64_t rotl(std::uint64_t v, int k) { return (v << k) | (v >> (64 - k)); }
    std::uint64_t nextWord() {
        const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
        const std::uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = rotl(state_[3], 45);
        return result;
    }

    std::uint64_t state_[4]{};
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
