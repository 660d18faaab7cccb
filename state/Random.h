#pragma once
// The program's one random source. Every random choice of the player is a uniform draw
// 0 <= r < 1 from Rnd(); Randomize() re-seeds it from the clock. Tests replace the source with a
// seeded or scripted one, which then ignores the re-seeding so that runs repeat exactly.

#include <cstdint>
#include <deque>
#include <random>

namespace ml {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual double next() = 0;      // uniform, 0 <= r < 1
    virtual void reseed() = 0;      // Randomize()
};

// A uniform draw, 0 <= r < 1.
double Rnd();
// Re-seeds the source from the clock (no effect on a seeded or scripted test source).
void Randomize();
// Int(Rnd() * n): a whole number 0 .. n - 1 (0 when n <= 0).
std::int64_t RndInt(std::int64_t n);

// Replaces the source; nullptr restores the clock-seeded default. The caller keeps ownership.
void SetRandomSource(RandomSource* source);

// A reproducible source: the same seed gives the same draws; reseed() is ignored.
class SeededRandom : public RandomSource {
public:
    explicit SeededRandom(std::uint64_t seed) : engine_(seed) {}
    double next() override;
    void reseed() override {}

private:
    std::mt19937_64 engine_;
};

// Hands out the given values in order, then `fallback` for ever; reseed() is ignored.
class ScriptedRandom : public RandomSource {
public:
    explicit ScriptedRandom(std::deque<double> values = {}, double fallback = 0.0)
        : values_(std::move(values)), fallback_(fallback) {}
    void push(double v) { values_.push_back(v); }
    std::size_t remaining() const { return values_.size(); }
    double next() override;
    void reseed() override {}

private:
    std::deque<double> values_;
    double fallback_;
};

}  // namespace ml
