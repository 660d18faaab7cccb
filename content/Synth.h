#pragma once
// Deterministic sound synthesis for the shipped sound library: a small PRNG of our own (so the
// output does not depend on the standard library's distributions), a few filters and the recipes of
// the shipped sounds (shaped-noise loops, bird calls, insects, frogs, bells, binaural tones).

#include <cstdint>
#include <string>
#include <vector>

namespace content::synth {

constexpr int kSampleRate = 44100;

// splitmix64: fast, well distributed, identical on every platform.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    double uniform();                      // 0 <= r < 1
    double range(double lo, double hi);    // lo <= r < hi
    int integer(int lo, int hi);           // lo..hi inclusive
    double bipolar() { return uniform() * 2.0 - 1.0; }

private:
    std::uint64_t state_;
};

// Interleaved audio at kSampleRate.
struct Audio {
    int channels = 1;
    std::vector<float> samples;
    std::size_t frames() const { return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0; }
};

// One sound of the shipped library.
struct SoundSpec {
    const char* pk;
    const char* category;
    const char* title;
    const char* note;
    bool loop;
    bool inSmallSet;     // also part of the small test folder
    double seconds;      // length in the full folder
    int recipe;          // index of the recipe (see Synth.cpp)
};

// The shipped library, in key order.
const std::vector<SoundSpec>& Library();

// True for the categories whose sounds play continuously.
bool IsLoopCategory(const std::string& category);

// Renders one sound. `seconds` overrides the length (the small test folder uses short sounds).
// The result is the same for the same key and length on every run.
Audio Render(const SoundSpec& spec, double seconds);

}  // namespace content::synth
