#pragma once
// Output to a PulseAudio server (or PipeWire's PulseAudio service) through libpulse, for the
// system's default output. One thread of ours runs a libpulse main loop and mixes straight into
// the server's buffer when the server asks for a period: one wake-up per period, nothing polled.
// The stream keeps `periods` periods queued; the server asks again whenever one has played, so at
// least periods - 1 are always waiting.
//
// The mix callback runs on that thread; it must not block.

#include <cstddef>
#include <functional>
#include <memory>

namespace platform::sound {

class PulseOutput {
public:
    using MixFunction = std::function<void(float* out, std::size_t frames)>;

    // Connects to the server named by the environment (or the user's default), without starting
    // one. nullptr when no server answers within a second or the stream cannot be made.
    static std::unique_ptr<PulseOutput> open(int rate, int periodFrames, int periods, MixFunction mix);

    // The stream plays from the moment open() returns.
    ~PulseOutput();  // stops the thread and disconnects; the callback never runs afterwards

    int rate() const;

    struct Impl;

private:
    explicit PulseOutput(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::sound
