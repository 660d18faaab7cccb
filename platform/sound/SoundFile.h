#pragma once
// Decoding of RIFF WAVE files into float samples, and the process-wide cache of decoded files.
// Sound files arrive from the update server and from the user, so everything read from a file is
// treated as hostile: the format must be uncompressed WAVE with one or two channels, the sample
// count is capped before any allocation, and a header that claims more data than the file holds is
// refused.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::sound {

// A decoded sound: interleaved float samples (1 or 2 channels), never changed once made.
struct DecodedSound {
    std::vector<float> samples;
    std::uint32_t sampleRate = 0;
    std::uint16_t channels = 0;
    std::uint64_t frames = 0;
    std::size_t bytes() const { return samples.size() * sizeof(float); }
};

// Why a file was refused (for diagnostics and tests; callers only see "no buffer").
enum class DecodeError {
    None,
    CannotOpen,       // missing or unreadable
    NotWave,          // not a RIFF WAVE file (or libsndfile does not know it)
    Unsupported,      // compressed sample format, or no / more than two channels
    Empty,            // no frames
    TooLarge,         // frames x channels above the cap
    Truncated,        // the header claims more data than the file holds, or a read fell short
};

struct DecodeResult {
    std::shared_ptr<const DecodedSound> sound;  // null on failure
    DecodeError error = DecodeError::None;
};

// Decodes the file at path without the cache.
DecodeResult decodeWaveFile(const std::string& path, std::uint64_t maxSamples);

// Decoded files shared read-only, keyed by path, size and modification time; least recently used
// entries go once the held bytes pass the bound. A file larger than the bound is decoded but not
// kept. Thread-safe; never used by the audio thread.
class SoundCache {
public:
    explicit SoundCache(std::size_t capacityBytes) : capacity_(capacityBytes) {}

    DecodeResult load(const std::string& path, std::uint64_t maxSamples);

    void setCapacity(std::size_t capacityBytes);
    std::size_t capacity() const;
    std::size_t heldBytes() const;
    std::size_t entries() const;
    void clear();

    // The cache the devices share (the engine makes a new device at every restart of the pool, so
    // the cache outlives devices).
    static SoundCache& shared();

private:
    struct Entry {
        std::string path;
        std::uint64_t size = 0;
        std::int64_t mtimeNs = 0;
        std::shared_ptr<const DecodedSound> sound;
    };
    void evictLocked();

    mutable std::mutex mutex_;
    std::size_t capacity_;
    std::size_t held_ = 0;
    std::list<Entry> lru_;  // front = most recently used
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

}  // namespace platform::sound
