#pragma once
// Output to a PulseAudio server (or PipeWire's PulseAudio service) through libpulse, for the
// system's default output. One thread of ours runs a libpulse main loop and mixes straight into
// the server's buffer when the server asks for a period: one wake-up per period, nothing polled.
// The stream keeps `periods` periods queued; the server asks again whenever one has played, so at
// least periods - 1 are always waiting.
//
// The mix callback runs on that thread; it must not block.
//
// Rest. While the mix would be silence (the quiet callback says no voice plays) the stream rests:
// once everything still queued is silence, it is corked and the thread sleeps until wake() is
// called. On a wake that brings a sound the queued silence is dropped and the stream plays again,
// so the sound is heard after the sink's own latency, not after the silence queued before it.

#include <cstddef>
#include <functional>
#include <memory>

namespace platform::sound {

class PulseOutput {
public:
    using MixFunction = std::function<void(float* out, std::size_t frames)>;
    // Output's thread: whether the next mix would be silence (it may take queued commands first).
    using QuietFunction = std::function<bool()>;

    // Connects to the server named by the environment (or the user's default), without starting
    // one. nullptr when no server answers within a second or the stream cannot be made. Without
    // a quiet callback the stream never rests.
    static std::unique_ptr<PulseOutput> open(int rate, int periodFrames, int periods, MixFunction mix,
                                             QuietFunction quiet = {});

    // The stream plays from the moment open() returns.
    ~PulseOutput();  // stops the thread and disconnects; the callbacks never run afterwards

    int rate() const;
    // Any thread: something may sound now; a resting stream asks the quiet callback again.
    void wake();
    // Whether the stream rests (corked) at this moment.
    bool resting() const;

    struct Impl;

private:
    explicit PulseOutput(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::sound
