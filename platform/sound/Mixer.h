#pragma once
// The software mixer behind a device: voices over decoded or streamed sounds, mixed to interleaved
// float stereo through a band-limited interpolator (a windowed sinc, tabulated by phase) with a
// 32.32 fixed-point phase, then summed through a limiter that leaves everything within full scale
// untouched.
//
// Threads. The caller's thread (the UI thread) owns voices: it makes them, sets their targets
// through atomics and posts transport commands (add, remove, play, stop, position) to a queue
// guarded by a mutex that is only ever held for a push or a swap. The mixing thread (the output's
// audio thread, or whoever calls render() offline) takes the queued commands at the start of each
// mix, then mixes; it never allocates, never waits for the caller and never frees anything. A
// removed voice is freed by the caller's thread once the mixing thread has acknowledged the
// command that removed it.
//
// Fast voices. A voice whose step exceeds one (it plays faster than the output rate) would fold
// everything above the output's half rate back into the audible band. It plays a reduced copy of
// its sound instead (DecodedSound::reduced), low-passed for its rate and kept at a rate well above
// the band it holds. The mixer's worker thread makes a missing copy when the rate is set (offline:
// the caller's thread, at once); the mixing thread plays the sound itself until the copy is there
// and switches to it at the next block.
//
// Stops. A voice that sounds when it is stopped, or when its buffer is released, is not cut in one
// sample: its sound goes on from where it was as a tail that fades to silence over a few
// milliseconds, while the voice itself is stopped at once (its position kept, ready to play again).
// A released voice stays in the mix until its tail is over, and is freed after that.
//
// Streamed voices. A sound too large for the decoded-file cache is read from disk into a ring
// buffer per voice by a worker thread of the mixer (offline: by render() itself, before each
// chunk). The mixing thread reads the ring and only publishes how far it has read; a restart (play
// after stop, a new position) is a new epoch of the ring that the mixing thread asks for and the
// worker fills, so neither side ever waits on the other. A streamed voice faster than the output
// rate has the worker fill its ring at a reduced rate through the same low-pass as the reduced
// copies; a change of level fills the ring's other side while the voice plays on from the first.

#include "platform/sound/SoundFile.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::sound {

// Linear gain of an attenuation in hundredths of a dB (0..10000); 10000 is silence.
float attenuationGain(std::int32_t centiBel);

struct StreamRing;

struct Voice {
    explicit Voice(std::shared_ptr<const DecodedSound> s);
    Voice(std::shared_ptr<const StreamedFile> f, std::shared_ptr<StreamRing> r);
    ~Voice();

    // Immutable after construction.
    const std::shared_ptr<const DecodedSound> sound;     // null when streamed
    const std::shared_ptr<const StreamedFile> streamed;  // null when decoded
    const std::shared_ptr<StreamRing> ring;               // the streaming buffer, when streamed
    const float* const data;                              // the decoded samples (null when streamed)
    const std::uint64_t frames;
    const std::uint32_t channels;
    const std::uint32_t sampleRate;

    // Written by the caller's thread, read by the mixing thread.
    std::atomic<float> targetLeft{1.0f};
    std::atomic<float> targetRight{1.0f};
    // (level << 58) | step: the step in source frames per output frame (32.32) and the reduced
    // copy that carries it (0 = the sound itself).
    static constexpr int kLevelShift = 58;
    std::atomic<std::uint64_t> rate{std::uint64_t(1) << 32};
    // (play generation << 32) | DSBSTATUS bits. The caller sets it on play and stop; the mixing
    // thread clears the bits when a one-shot reaches its end, only if no newer play came meanwhile.
    std::atomic<std::uint64_t> state{0};

    // Owned by the mixing thread.
    std::uint64_t position = 0;  // 32.32 frames of the level in use (streamed: of the stream)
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
    std::uint64_t rateInUse = std::uint64_t(1) << 32;  // the rate word the fields below follow
    int level = 0;
    std::uint64_t step = std::uint64_t(1) << 32;
    const float* levelData = nullptr;
    std::uint64_t levelFrames = 0;
    bool awaitingCopy = false;  // the rate names a copy that is not made yet
    // Streamed voices: the epoch asked of the ring, the side of the ring and the reduction level
    // it is filled at, the file frame it starts at, its stream frames (one-shot), stream frames
    // dropped from `position` so far (it stays small), and the file frame to resume at.
    std::uint32_t epochCount = 0;
    std::uint32_t streamEpoch = 0;
    int streamSide = 0;
    int streamLevel = 0;
    std::uint64_t streamStart = 0;
    std::uint64_t streamLength = 0;
    std::uint64_t streamBase = 0;
    std::uint64_t resumeFrame = 0;
    // A change of level on the way: the epoch asked of the other side, for this rate word, from
    // this file frame (0 = none).
    std::uint32_t pendingEpoch = 0;
    std::uint64_t pendingWord = 0;
    std::uint64_t pendingStart = 0;

    // A stop's fade: where the sound was and how loud when it was stopped, played on by the mixing
    // thread over `frames` more frames (0 = none) while its gain falls to silence.
    struct Tail {
        std::uint32_t frames = 0;
        std::uint32_t done = 0;
        float startLeft = 0.0f;
        float startRight = 0.0f;
        std::uint64_t position = 0;
        std::uint64_t step = 0;
        bool looping = false;
        const float* levelData = nullptr;
        std::uint64_t levelFrames = 0;
        int streamSide = 0;
        std::uint32_t streamEpoch = 0;
        std::uint64_t streamLength = 0;
        std::uint64_t streamBase = 0;
    } tail;
    bool removed = false;  // mixing thread: released, in the mix until its tail is over
    // Mixing thread to caller's thread: out of the mix for good; the voice may be freed.
    std::atomic<bool> gone{false};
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

    // Caller's thread. nullptr when the mixer holds kMaxVoices voices already (or a streamed
    // file cannot be opened).
    Voice* addVoice(std::shared_ptr<const DecodedSound> sound);
    Voice* addVoice(std::shared_ptr<const StreamedFile> file);
    void removeVoice(Voice* v);
    void play(Voice* v, std::uint32_t generation, bool looping);
    void stop(Voice* v, std::uint32_t generation);
    void setPosition(Voice* v, std::uint64_t frame);
    // Plays v at rateHz: the step, and the reduced copy it needs made when missing.
    void setRate(Voice* v, std::uint32_t rateHz);
    std::uint64_t stepFor(std::uint32_t rateHz) const;

    // Whether a mixing thread runs (an open output stream). Without one, commands take effect at once
    // and render() is the only mix.
    void setRealtime(bool realtime);

    // Mixing thread: the next `frames` frames of interleaved stereo into out.
    void mix(float* out, std::size_t frames);
    // Offline devices: the same, serialised against the caller's commands; streamed voices are
    // filled from disk between chunks.
    void render(float* out, std::size_t frames);

    // Mixing thread: takes the queued commands and tells whether the next mix would be silence
    // (no voice plays and no stopped voice fades out). An output that rests while nothing sounds
    // asks it instead of mixing.
    bool quiet();
    // Caller's thread: runs after every command it posts (an output that rests wakes on it). Set
    // once the output runs and cleared before it ends.
    void setCommandListener(std::function<void()> listener) { commandListener_ = std::move(listener); }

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
    void startTail(Voice& v);                    // mixing thread
    void mixTail(Voice& v, std::size_t frames);  // mixing thread
    void limit(float* out, std::size_t frames);  // mixing thread: left_/right_ to out
    void followRate(Voice& v);                   // mixing thread
    // Mixing thread, streamed voices: a new epoch of the ring from fileFrame at the rate now set;
    // the rate's changes, a change of level through the other side of the ring; where in the file
    // the voice is (32.32 frames, not wrapped, and as a frame of the file).
    void restartStream(Voice& v, std::uint64_t fileFrame);
    void followStreamRate(Voice& v, std::uint64_t word);
    bool finishLevelChange(Voice& v);
    unsigned __int128 streamFilePosition(const Voice& v) const;
    std::uint64_t streamFileFrame(const Voice& v) const;

    // Streaming worker.
    void startWorker();
    void requestCopy(const std::shared_ptr<const DecodedSound>& sound, int level);
    void workerLoop();
    void fillStreams();  // worker, or render() offline

    const int outputRate_;
    const std::uint32_t rampFrames_;
    const std::uint32_t fadeFrames_;  // a stop's fade

    // Command hand-off.
    std::mutex queueMutex_;
    std::vector<Cmd> pending_;      // guarded by queueMutex_
    std::uint64_t postedSeq_ = 0;   // guarded by queueMutex_
    std::vector<Cmd> processing_;   // mixing thread
    std::function<void()> commandListener_;  // caller's thread
    std::atomic<std::uint64_t> appliedSeq_{0};

    // Offline serialisation (render against commands) when no realtime thread runs.
    std::mutex renderMutex_;
    std::atomic<bool> realtime_{false};

    // Mixing thread.
    std::vector<Voice*> active_;
    // Released voices still in the mix for their tails; past the bound a release cuts at once
    // (offline, nobody may render the tails for a long while).
    static constexpr std::size_t kMaxFadingOut = 256;
    std::size_t fadingOut_ = 0;
    std::vector<float> left_;
    std::vector<float> right_;
    float limiterGain_ = 1.0f;
    float limiterRelease_ = 0.0f;  // per frame, of the distance to unity gain
    std::uint32_t limiterHold_ = 0;        // frames the gain still holds before it releases
    std::uint32_t limiterHoldFrames_ = 0;  // the hold after the sum was last near the ceiling

    // Caller's thread.
    std::mutex ownerMutex_;
    std::size_t liveVoices_ = 0;  // made and not yet freed
    struct Grave {
        Voice* voice;
        std::uint64_t seq;
    };
    std::vector<Grave> graveyard_;

    // Streaming: the rings to keep filled (caller's thread and worker, never the mixing thread).
    std::mutex streamsMutex_;
    std::condition_variable streamsWake_;
    std::vector<std::shared_ptr<StreamRing>> streams_;
    // The reduced copies to make (caller's thread to worker).
    struct CopyJob {
        std::shared_ptr<const DecodedSound> sound;
        int level;
    };
    std::vector<CopyJob> copyJobs_;
    std::atomic<bool> stopCopies_{false};
    bool stopWorker_ = false;
    bool wakeSoon_ = false;
    std::thread worker_;
};

}  // namespace platform::sound
