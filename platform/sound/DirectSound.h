#pragma once
// The sound output layer: a list of output devices, a device with one software mixer, and
// secondary buffers made from RIFF WAVE files. Values follow the decibel conventions the engine
// uses: volume in hundredths of a dB (-10000..0), pan in hundredths of a dB of attenuation of one
// side (-10000..10000), frequency in Hz (100..100000, 0 = the file's own rate). A value outside
// its range is a failure of the call; nothing is clamped.
//
// The mixer runs in SDL's audio thread; it never allocates there and never waits on the caller's
// thread. No Qt here.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::sound {

// Status bits of a buffer.
constexpr std::uint32_t DSBSTATUS_PLAYING = 1;
constexpr std::uint32_t DSBSTATUS_LOOPING = 4;
// Play flags.
constexpr std::uint32_t DSBPLAY_DEFAULT = 0;
constexpr std::uint32_t DSBPLAY_LOOPING = 1;
// Buffer capability flags the engine passes (kept for fidelity; the mixer offers every control).
constexpr std::uint32_t DSBCAPS_STATIC = 0x2;
constexpr std::uint32_t DSBCAPS_CTRLFREQUENCY = 0x20;
constexpr std::uint32_t DSBCAPS_CTRLPAN = 0x40;
constexpr std::uint32_t DSBCAPS_CTRLVOLUME = 0x80;
constexpr std::uint32_t DSBCAPS_STICKYFOCUS = 0x4000;
constexpr std::uint32_t DSBCAPS_GLOBALFOCUS = 0x8000;

constexpr std::int32_t DSBVOLUME_MIN = -10000;
constexpr std::int32_t DSBVOLUME_MAX = 0;
constexpr std::int32_t DSBPAN_LEFT = -10000;
constexpr std::int32_t DSBPAN_RIGHT = 10000;
constexpr std::int32_t DSBFREQUENCY_MIN = 100;
constexpr std::int32_t DSBFREQUENCY_MAX = 100000;
constexpr std::int32_t DSBFREQUENCY_ORIGINAL = 0;

// What the caller asks for when making a buffer. The format always comes from the file; the
// fields are accepted for fidelity and otherwise ignored.
struct BufferDesc {
    std::uint32_t flags = 0;
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSec = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t blockAlign = 0;
    std::uint32_t avgBytesPerSec = 0;
};

// The output devices. Entry 1 is the system's default output, then SDL's devices by name.
class DeviceList {
public:
    static DeviceList enumerate();
    int count() const { return static_cast<int>(entries_.size()); }
    // Description of entry n, 1-based; "" when n is out of range.
    std::string description(int entry) const;
    // The identifier of entry n (SDL's device name; empty for the default device), or nullopt.
    std::optional<std::string> guid(int entry) const;

    struct Entry {
        std::string description;
        std::string sdlName;  // "" = the system's default output
    };
    explicit DeviceList(std::vector<Entry> entries) : entries_(std::move(entries)) {}

private:
    std::vector<Entry> entries_;
};

class Mixer;

// A secondary buffer: one voice of the mixer holding one decoded sound file.
class SecondaryBuffer {
public:
    ~SecondaryBuffer();
    SecondaryBuffer(const SecondaryBuffer&) = delete;
    SecondaryBuffer& operator=(const SecondaryBuffer&) = delete;

    bool play(std::uint32_t flags);        // DSBPLAY_DEFAULT or DSBPLAY_LOOPING; restarts at the kept position
    bool stop();                           // the position is kept
    bool setVolume(std::int32_t centiBel); // -10000..0
    bool setPan(std::int32_t pan);         // -10000..10000
    bool setFrequency(std::int32_t hz);    // 100..100000, or 0 for the file's rate
    bool setCurrentPosition(std::uint32_t frame);
    std::optional<std::uint32_t> getStatus() const;  // DSBSTATUS_* bits
    std::int32_t getVolume() const;
    std::int32_t getPan() const;
    std::int32_t getFrequency() const;     // the rate in Hz now in effect
    std::uint32_t sampleRate() const;      // the file's own rate
    std::uint16_t channels() const;        // the file's channel count
    std::uint64_t frames() const;          // length in frames

    struct Impl;
    explicit SecondaryBuffer(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

struct DeviceOptions {
    int outputRate = 48000;
    // The output's period, and how many periods the output keeps queued (PulseAudio). A player of
    // ambient sound needs no short latency; every period is one wake-up of the audio thread (and of
    // the sound server), so periods are long: 85 ms, three queued.
    int periodFrames = 4096;
    int periods = 3;
    std::size_t cacheBytes = 256u * 1024u * 1024u;     // bound of the decoded-file cache
    std::uint64_t maxSamplesPerFile = 200'000'000ull;  // frames x channels above this are refused
};

// A DirectSound device: one mixer, and an output stream or offline rendering. The system's default
// output goes straight to a PulseAudio server when one answers (and SDL_AUDIODRIVER does not name
// another driver); any other entry, or no such server, goes through SDL. Devices alive at the same
// time on the same entry with the same options share one mixer and stream.
class Device {
public:
    // Opens SDL output on the device list's entry (1-based). nullptr on failure.
    static std::unique_ptr<Device> create(const DeviceList& list, int entry, const DeviceOptions& opt = {});
    // A device that plays nothing by itself; render() pulls the mix (tests, benchmarks).
    static std::unique_ptr<Device> createOffline(const DeviceOptions& opt = {});
    // Another device object on the output of `other` (offline): its buffers join the same mix,
    // which goes on when `other` goes; render() through either pulls it. (Device objects that
    // create() makes for the same entry and options share their output the same way.)
    static std::unique_ptr<Device> createOfflineOn(const Device& other);
    ~Device();

    bool setCooperativeLevel(std::uintptr_t windowHandle, int level);
    // A buffer made from a RIFF WAVE file, or nullptr when the file is missing, unreadable,
    // unsupported or too large.
    std::unique_ptr<SecondaryBuffer> createSoundBufferFromFile(const std::string& path, const BufferDesc& desc);
    // Decodes these files in the background, ahead of the buffers that will be made from them (a
    // new list replaces what the last one has not reached yet).
    void prefetchFiles(std::vector<std::string> paths);

    // Offline devices: mixes the next `frames` frames of interleaved stereo float into out.
    void render(float* out, std::size_t frames);
    int outputRate() const;
    bool isOffline() const;
    // Whether the output stream rests at this moment (nothing sounds, the stream is corked).
    bool isResting() const;

    struct Impl;

private:
    explicit Device(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::sound
