#pragma once
// The software mixer behind a device: voices over decoded sounds, mixed to interleaved float
// stereo by cubic (Catmull-Rom) interpolation with a 32.32 fixed-point phase.
//
// Threads. The caller's thread (the UI thread) owns voices: it makes them, sets their targets
// through atomics and posts transport commands (add, remove, play, stop, position) to a queue
// guarded by a mutex that is only ever held for a push or a swap. The mixing thread (SDL's audio
// callback, or whoever calls render() offline) takes the queued commands at the start of each
// mix, then mixes; it never allocates, never waits for the caller and never frees anything. A
// removed voice is freed by the caller's thread once the mixing thread has acknowledged the
// command that removed it.

#include "platform/sound/SoundFile.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::sound {

// Linear gain of an attenuation in hundredths of a dB (0..10000); 10000 is silence.
float attenuationGain(std::int32_t centiBel);

struct Voice {
    explicit Voice(std::shared_ptr<const DecodedSound> s)
        : sound(std::move(s)), data(sound->samples.data()), frames(sound->frames),
          channels(sound->channels)
    {
    }

    // Immutable after construction.
    const std::shared_ptr<const DecodedSound> sound;
    const float* const data;
    const std::uint64_t frames;
    const std::uint32_t channels;

    // Written by the caller's thread, read by the mixing thread.
    std::atomic<float> targetLeft{1.0f};
    std::atomic<float> targetRight{1.0f};
    std::atomic<std::uint64_t> step{std::uint64_t(1) << 32};  // source frames per output frame, 32.32
    // (play generation << 32) | DSBSTATUS bits. The caller sets it on play and stop; the mixing
    // thread clears the bits when a one-shot reaches its end, only if no newer play came meanwhile.
    std::atomic<std::uint64_t> state{0};

    // Owned by the mixing thread.
    std::uint64_t position = 0;  // 32.32 frames
    bool playing = false;
    bool looping = false;
    std::uint32_t generation = 0;
    float gainLeft = 1.0f;   // gains in effect
    float gainRight = 1.0f;
    float rampTargetLeft = 1.0f;  // the targets the running ramp goes to
    float rampTargetRight = 1.0f;
    float rampStepLeft = 0.0f;
    float rampStepRight = 0.0f;
    std::uint32_t rampLeft = 0;  // frames left of the running ramp
};

class Mixer {
public:
    static constexpr std::size_t kMaxVoices = 4096;
    static constexpr std::size_t kBlockFrames = 1024;

    explicit Mixer(int outputRate);
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    int outputRate() const { return outputRate_; }

    // Caller's thread. nullptr when the mixer holds kMaxVoices voices already.
    Voice* addVoice(std::shared_ptr<const DecodedSound> sound);
    void removeVoice(Voice* v);
    void play(Voice* v, std::uint32_t generation, bool looping);
    void stop(Voice* v, std::uint32_t generation);
    void setPosition(Voice* v, std::uint64_t frame);
    std::uint64_t stepFor(std::uint32_t rateHz) const;

    // Whether a mixing thread runs (an open SDL stream). Without one, commands take effect at once
    // and render() is the only mix.
    void setRealtime(bool realtime);

    // Mixing thread: the next `frames` frames of interleaved stereo into out.
    void mix(float* out, std::size_t frames);
    // Offline devices: the same, serialised against the caller's commands.
    void render(float* out, std::size_t frames);

private:
    enum class CmdType : std::uint8_t { Add, Remove, Play, Stop, SetPosition };
    struct Cmd {
        CmdType type;
        bool looping;
        std::uint32_t generation;
        Voice* voice;
        std::uint64_t value;
    };
    std::uint64_t post(const Cmd& c);
    void applyCommands();   // mixing thread
    void collectGarbage();  // caller's thread
    void mixVoice(Voice& v, std::size_t frames);

    const int outputRate_;
    const std::uint32_t rampFrames_;

    // Command hand-off.
    std::mutex queueMutex_;
    std::vector<Cmd> pending_;      // guarded by queueMutex_
    std::uint64_t postedSeq_ = 0;   // guarded by queueMutex_
    std::vector<Cmd> processing_;   // mixing thread
    std::atomic<std::uint64_t> appliedSeq_{0};

    // Offline serialisation (render against commands) when no realtime thread runs.
    std::mutex renderMutex_;
    std::atomic<bool> realtime_{false};

    // Mixing thread.
    std::vector<Voice*> active_;
    std::vector<float> left_;
    std::vector<float> right_;

    // Caller's thread.
    std::mutex ownerMutex_;
    std::size_t liveVoices_ = 0;  // made and not yet freed
    struct Grave {
        Voice* voice;
        std::uint64_t seq;
    };
    std::vector<Grave> graveyard_;
};

}  // namespace platform::sound
