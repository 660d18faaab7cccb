#pragma once
// Decoding of RIFF WAVE files into float samples, and the process-wide cache of decoded files.
// Sound files arrive from the update server and from the user, so everything read from a file is
// treated as hostile: the format must be uncompressed WAVE with one or two channels, the sample
// count is capped before any allocation, and a header that claims more data than the file holds is
// refused.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace platform::sound {

// The samples of a sound at a lower rate, for voices that play faster than the output rate: the
// whole sound resampled by `frames` / the sound's frames through the low-pass of its level (see
// reductionRatio), so that what the voice plays of it holds nothing above the output's half rate.
// Made once, then read-only.
struct ReducedCopy {
    std::vector<float> samples;
    std::uint64_t frames = 0;
};

// Reduction levels. A voice whose step (source frames per output frame) lies in
// (2^((j-1)/8), 2^(j/8)] plays level j: a copy of its sound low-passed so that the band the voice
// plays at the bottom of that range (up to kKeptBand of the output rate) passes, and everything it
// would play above the output's half rate at the top of the range is stopped. The copy's rate is
// kCopyHeadroom times what that band needs: the copy holds nothing in the top sixth of its own
// band, so the mixer's interpolator, whose images start there, reads it as cleanly as any sound.
constexpr int kReducedLevels = 20;       // up to a step of 2^(20/8), about 5.7
constexpr double kKeptBand = 20.0 / 48.0;  // of the output rate: 20 kHz at 48 kHz
constexpr double kCopyHeadroom = 1.2;
// The rate of the level-j copy, as a fraction of its sound's rate (j = 1..kReducedLevels).
double reductionRatio(int level);
// The highest step of level j.
double levelTopStep(int level);

// A decoded sound: interleaved float samples (1 or 2 channels) within -1..1, never changed once
// made. Reduced copies are added on demand (reduced()) and kept as long as the sound.
struct DecodedSound {
    static constexpr int kReducedLevels = platform::sound::kReducedLevels;

    std::vector<float> samples;
    std::uint32_t sampleRate = 0;
    std::uint16_t channels = 0;
    std::uint64_t frames = 0;
    // Bytes held, the reduced copies made so far included.
    std::size_t bytes() const { return samples.size() * sizeof(float) + reducedBytes_.load(std::memory_order_relaxed); }

    // The copy at level j (1..kReducedLevels), made now when it does not exist yet; null when it
    // cannot be made (no memory) or `cancel` was set while it was being made. Thread-safe; never
    // called by the mixing thread (a copy of a long sound takes a while).
    const ReducedCopy* reduced(int level, const std::atomic<bool>* cancel = nullptr) const;
    // The copy at level j when it has been made, else null. Never waits: the mixing thread's call.
    const ReducedCopy* madeReduced(int level) const
    {
        if (level < 1 || level > kReducedLevels) return nullptr;
        return made_[static_cast<std::size_t>(level)].load(std::memory_order_acquire);
    }

private:
    mutable std::mutex reducedMutex_;
    mutable std::array<std::unique_ptr<ReducedCopy>, kReducedLevels + 1> reduced_{};
    mutable std::array<std::atomic<const ReducedCopy*>, kReducedLevels + 1> made_{};
    mutable std::atomic<std::size_t> reducedBytes_{0};
};

// The frames of the level-j copy of a sound of `frames` frames.
std::uint64_t reducedFrames(std::uint64_t frames, int level);

// The low-pass of a rate reduction: a Kaiser-windowed sinc (70 dB) with its pass band up to `pass`
// and its stop band from `stop`, both in cycles per source frame. An output centred at source
// position c (whole frames w, fraction f) weighs the source frames w - half + 1 .. w + half; the
// kernel is tabulated at kPhases fractions and interpolated between them. Both the reduced copies
// of decoded sounds and the streamed voices filter with it.
struct ReductionKernel {
    static constexpr int kPhases = 64;
    int half = 0;
    int taps = 0;              // 2 * half
    std::vector<float> table;  // kPhases + 1 rows of `taps` weights, each row summing to one

    // The half of the kernel for a transition band from `pass` to `stop`.
    static int halfFor(double pass, double stop);

    // The weights at fraction f (0 <= f < 1) into w[0 .. taps - 1].
    void weights(double f, float* w) const
    {
        const double qf = f * kPhases;
        const int q = qf < kPhases - 1 ? static_cast<int>(qf) : kPhases - 1;
        const float a = static_cast<float>(qf - q);
        const float* r0 = table.data() + static_cast<std::size_t>(q) * static_cast<std::size_t>(taps);
        const float* r1 = r0 + taps;
        for (int t = 0; t < taps; ++t) w[t] = r0[t] + a * (r1[t] - r0[t]);
    }
};
ReductionKernel makeReductionKernel(double pass, double stop);
// The modified Bessel function of the first kind and order zero (Kaiser windows).
double besselI0(double x);
// The kernel of level j, made once (thread-safe; never called by the mixing thread).
const ReductionKernel& levelKernel(int level);

// A sound too large to keep decoded: its format, checked like a decoded file's, and its path. The
// mixer plays it from disk through a small buffer per voice that a worker thread keeps filled.
struct StreamedFile {
    std::string path;
    std::uint32_t sampleRate = 0;
    std::uint16_t channels = 0;
    std::uint64_t frames = 0;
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
    std::shared_ptr<const DecodedSound> sound;   // decoded; null when streamed or on failure
    std::shared_ptr<const StreamedFile> stream;  // to be streamed (SoundCache::load only)
    DecodeError error = DecodeError::None;
};

// Decodes the file at path without the cache.
DecodeResult decodeWaveFile(const std::string& path, std::uint64_t maxSamples);

// Checks the file at path as decodeWaveFile does, without reading its samples; the format on
// success. Files of at most maxFrames frames are accepted, whatever their sample count.
DecodeResult probeWaveFile(const std::string& path, std::uint64_t maxFrames, StreamedFile& format);

// The frames above which a file is never played, decoded or streamed (the mixer's phase has 32
// bits of whole frames).
constexpr std::uint64_t kMaxStreamedFrames = (std::uint64_t(1) << 31) - 1;

// A sample as the mixer takes it: non-finite values become silence, the rest is held to -1..1.
inline float saneSample(float s)
{
    if (!(s == s)) return 0.0f;  // NaN
    return s > 1.0f ? 1.0f : (s < -1.0f ? -1.0f : s);
}

// Decoded files shared read-only, keyed by path, size and modification time; least recently used
// entries go once the held bytes pass the bound. A file whose decoded samples would take more than
// a quarter of the bound is not decoded at all: load() checks it and returns it to be streamed
// (so one long file neither stalls its caller nor pushes every other sound out). Thread-safe;
// never used by the audio thread.
class SoundCache {
public:
    explicit SoundCache(std::size_t capacityBytes) : capacity_(capacityBytes) {}
    ~SoundCache();
    SoundCache(const SoundCache&) = delete;
    SoundCache& operator=(const SoundCache&) = delete;

    // maxSamples caps the samples of a file decoded whole; streamed files are not capped by it.
    // A file that another thread decodes at this moment is waited for, not decoded a second time.
    DecodeResult load(const std::string& path, std::uint64_t maxSamples);

    // Decodes the files of `paths` that are not held yet (files to be streamed are only checked),
    // one after another on a worker thread of the cache, so that the first play of a sound finds
    // it decoded and the memory the sounds of a set take is taken once, when the set is named. A
    // new call replaces what the previous one has not reached yet.
    void prefetch(std::vector<std::string> paths, std::uint64_t maxSamples);
    // Waits until the worker has decoded every file named so far (tests, benchmarks).
    void waitForPrefetch() const;

    void setCapacity(std::size_t capacityBytes);
    std::size_t capacity() const;
    std::size_t heldBytes() const;
    std::size_t entries() const;
    // Whether the decoded samples of the file at path are held.
    bool holds(const std::string& path) const;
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
    void prefetchLoop();

    mutable std::mutex mutex_;
    // The files being decoded (by any thread), the prefetch worker's queue, whether it decodes
    // now, and its end.
    mutable std::condition_variable prefetchChanged_;
    std::set<std::string> decoding_;
    std::deque<std::string> pending_;
    std::uint64_t pendingMaxSamples_ = 0;
    bool workerBusy_ = false;
    bool stopping_ = false;
    std::thread worker_;
    int workerOwner_ = 0;  // the process that started the worker (a forked child never joins it)
    std::size_t capacity_;
    std::size_t held_ = 0;
    std::list<Entry> lru_;  // front = most recently used
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

}  // namespace platform::sound
