#include "platform/sound/SoundFile.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

namespace platform::sound {

namespace {

// Bytes one stored sample takes for the uncompressed encodings we accept; 0 = refused.
int storedBytesPerSample(int subtype)
{
    switch (subtype) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return 1;
    case SF_FORMAT_PCM_16:
        return 2;
    case SF_FORMAT_PCM_24:
        return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4;
    case SF_FORMAT_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

std::uint32_t readLE32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

// Walks the RIFF chunks up to "data" and returns the offset just past the data chunk's declared end,
// or -1 when the file has no readable chunk list. libsndfile quietly shortens a data chunk that runs
// past the end of the file; a sound cut off in transfer must be refused instead of played in part.
std::int64_t declaredDataEnd(int fd, std::uint64_t fileSize)
{
    unsigned char head[12];
    if (pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return -1;
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return -1;
    std::uint64_t offset = 12;
    for (int guard = 0; guard < 4096 && offset + 8 <= fileSize; ++guard) {
        unsigned char chunk[8];
        if (pread(fd, chunk, sizeof chunk, static_cast<off_t>(offset)) != static_cast<ssize_t>(sizeof chunk))
            return -1;
        const std::uint32_t size = readLE32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) return static_cast<std::int64_t>(offset + 8 + size);
        offset += 8 + std::uint64_t(size) + (size & 1u);
    }
    return -1;
}

// An open, checked WAVE file: the descriptor and libsndfile's handle, closed together.
struct OpenWave {
    int fd = -1;
    SNDFILE* file = nullptr;
    SF_INFO info{};
    OpenWave() = default;
    OpenWave(const OpenWave&) = delete;
    OpenWave& operator=(const OpenWave&) = delete;
    ~OpenWave()
    {
        if (file) sf_close(file);
        if (fd >= 0) ::close(fd);
    }
};

// Opens path and checks everything but the sample count: a regular file, uncompressed WAVE with
// one or two channels, frames present, and no more data claimed than the file holds.
DecodeError openWave(const std::string& path, OpenWave& w, std::uint64_t maxFrames)
{
    w.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (w.fd < 0) return DecodeError::CannotOpen;
    struct stat st {};
    if (fstat(w.fd, &st) != 0 || !S_ISREG(st.st_mode)) return DecodeError::CannotOpen;
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);
    w.file = sf_open_fd(w.fd, SFM_READ, &w.info, SF_FALSE);
    if (!w.file) return DecodeError::NotWave;
    const int type = w.info.format & SF_FORMAT_TYPEMASK;
    if (type != SF_FORMAT_WAV && type != SF_FORMAT_WAVEX) return DecodeError::NotWave;
    const int bytesPerSample = storedBytesPerSample(w.info.format & SF_FORMAT_SUBMASK);
    if (bytesPerSample == 0 || w.info.channels < 1 || w.info.channels > 2 || w.info.samplerate < 1)
        return DecodeError::Unsupported;
    if (w.info.frames <= 0) return DecodeError::Empty;
    const auto channels = static_cast<std::uint64_t>(w.info.channels);
    const auto frames = static_cast<std::uint64_t>(w.info.frames);
    if (frames > maxFrames) return DecodeError::TooLarge;
    // The samples must fit in the file, and the data chunk must not claim more than is there.
    const std::uint64_t dataBytes = frames * channels * static_cast<std::uint64_t>(bytesPerSample);
    const std::int64_t dataEnd = declaredDataEnd(w.fd, fileSize);
    if (dataBytes > fileSize || dataEnd < 0 || static_cast<std::uint64_t>(dataEnd) > fileSize)
        return DecodeError::Truncated;
    return DecodeError::None;
}

}  // namespace

DecodeResult probeWaveFile(const std::string& path, std::uint64_t maxFrames, StreamedFile& format)
{
    DecodeResult result;
    OpenWave w;
    result.error = openWave(path, w, std::min(maxFrames, kMaxStreamedFrames));
    if (result.error != DecodeError::None) return result;
    format.path = path;
    format.sampleRate = static_cast<std::uint32_t>(w.info.samplerate);
    format.channels = static_cast<std::uint16_t>(w.info.channels);
    format.frames = static_cast<std::uint64_t>(w.info.frames);
    return result;
}

DecodeResult decodeWaveFile(const std::string& path, std::uint64_t maxSamples)
{
    DecodeResult result;
    OpenWave w;
    result.error = openWave(path, w, kMaxStreamedFrames);
    if (result.error != DecodeError::None) return result;
    const auto channels = static_cast<std::uint64_t>(w.info.channels);
    const auto frames = static_cast<std::uint64_t>(w.info.frames);
    if (frames > maxSamples / channels) {
        result.error = DecodeError::TooLarge;
        return result;
    }

    auto sound = std::make_shared<DecodedSound>();
    try {
        sound->samples.resize(static_cast<std::size_t>(frames * channels));
    } catch (const std::bad_alloc&) {
        result.error = DecodeError::TooLarge;
        return result;
    }
    std::uint64_t done = 0;
    constexpr std::uint64_t kChunkFrames = 65536;
    while (done < frames) {
        const std::uint64_t want = std::min(kChunkFrames, frames - done);
        const sf_count_t got = sf_readf_float(w.file, sound->samples.data() + done * channels,
                                              static_cast<sf_count_t>(want));
        if (got <= 0) break;
        done += static_cast<std::uint64_t>(got);
    }
    if (done != frames) {
        result.error = DecodeError::Truncated;
        return result;
    }
    // Non-finite or huge values (possible in float files) would poison the whole mix.
    for (float& s : sound->samples) s = saneSample(s);
    sound->sampleRate = static_cast<std::uint32_t>(w.info.samplerate);
    sound->channels = static_cast<std::uint16_t>(w.info.channels);
    sound->frames = frames;
    result.sound = std::move(sound);
    return result;
}

// ---- reduced copies ----------------------------------------------------------------------------

double besselI0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

namespace {

constexpr double kStopBandDb = 70.0;

// Half the length of the Kaiser window, in source frames, for a transition band of `width` cycles
// per source frame.
double kaiserHalfWidth(double width) { return (kStopBandDb - 8.0) / (2.285 * 2.0 * M_PI * width) / 2.0; }

}  // namespace

int ReductionKernel::halfFor(double pass, double stop)
{
    return static_cast<int>(std::ceil(kaiserHalfWidth(stop - pass)));
}

ReductionKernel makeReductionKernel(double pass, double stop)
{
    constexpr int kPhases = ReductionKernel::kPhases;
    const double fc = 0.5 * (pass + stop);  // cut-off, cycles per source frame
    const double beta = 0.1102 * (kStopBandDb - 8.7);
    const double halfWidth = kaiserHalfWidth(stop - pass);
    const int k = ReductionKernel::halfFor(pass, stop);
    const int taps = 2 * k;
    const double i0beta = besselI0(beta);

    ReductionKernel kernel;
    kernel.half = k;
    kernel.taps = taps;
    // Row q: the weight of source frame floor(c) - k + 1 + t for an output centred at c with
    // frac(c) = q / kPhases.
    kernel.table.resize(static_cast<std::size_t>(kPhases + 1) * taps);
    std::vector<double> row(static_cast<std::size_t>(taps));
    for (int q = 0; q <= kPhases; ++q) {
        double sum = 0.0;
        for (int t = 0; t < taps; ++t) {
            const double x = t - k + 1 - static_cast<double>(q) / kPhases;
            const double u = x / halfWidth;
            double w = 0.0;
            if (std::fabs(u) < 1.0) {
                const double arg = 2.0 * fc * x;
                const double sinc = arg == 0.0 ? 1.0 : std::sin(M_PI * arg) / (M_PI * arg);
                w = 2.0 * fc * sinc * besselI0(beta * std::sqrt(1.0 - u * u)) / i0beta;
            }
            row[static_cast<std::size_t>(t)] = w;
            sum += w;
        }
        for (int t = 0; t < taps; ++t)
            kernel.table[static_cast<std::size_t>(q) * taps + t] = static_cast<float>(row[static_cast<std::size_t>(t)] / sum);
    }
    return kernel;
}

double reductionRatio(int level) { return kCopyHeadroom / levelTopStep(level); }

double levelTopStep(int level) { return std::exp2(static_cast<double>(level) / 8.0); }

const ReductionKernel& levelKernel(int level)
{
    static std::mutex mutex;
    static std::array<std::unique_ptr<const ReductionKernel>, kReducedLevels + 1> kernels;
    std::lock_guard lock(mutex);
    auto& k = kernels[static_cast<std::size_t>(level)];
    if (!k) {
        // In source frames: the kept band at the bottom of the level's steps passes, what would
        // lie above the output's half rate at the top of them is stopped.
        const double pass = kKeptBand / levelTopStep(level - 1);
        const double stop = 0.5 / levelTopStep(level);
        k = std::make_unique<const ReductionKernel>(makeReductionKernel(pass, stop));
    }
    return *k;
}

namespace {

// Resamples the whole sound (circularly, so a loop stays seamless) to dst.frames frames through
// the reduction kernel of the level. False when `cancel` was set meanwhile.
bool resampleDown(const DecodedSound& src, ReducedCopy& dst, int level, const std::atomic<bool>* cancel)
{
    const std::uint64_t n = src.frames;
    const std::uint64_t m = dst.frames;
    const int ch = src.channels;
    const ReductionKernel& kernel = levelKernel(level);
    const int k = kernel.half;
    const int taps = kernel.taps;

    // The source with k frames of wrap-around on each side, one channel at a time.
    std::vector<std::vector<float>> ext(static_cast<std::size_t>(ch),
                                        std::vector<float>(static_cast<std::size_t>(n) + 2 * static_cast<std::size_t>(k)));
    for (int c = 0; c < ch; ++c) {
        std::vector<float>& e = ext[static_cast<std::size_t>(c)];
        for (std::size_t i = 0; i < e.size(); ++i) {
            const std::int64_t j = static_cast<std::int64_t>(i) - k;
            const auto wrapped = static_cast<std::uint64_t>(((j % static_cast<std::int64_t>(n)) + static_cast<std::int64_t>(n)) %
                                                            static_cast<std::int64_t>(n));
            e[i] = src.samples[static_cast<std::size_t>(wrapped) * ch + c];
        }
    }
    std::vector<float> weights(static_cast<std::size_t>(taps));
    dst.samples.assign(static_cast<std::size_t>(m) * ch, 0.0f);
    for (std::uint64_t o = 0; o < m; ++o) {
        if ((o & 4095u) == 0 && cancel && cancel->load(std::memory_order_relaxed)) return false;
        // Centre o * n / m in source frames, exactly.
        const unsigned __int128 num = static_cast<unsigned __int128>(o) * n;
        const auto whole = static_cast<std::uint64_t>(num / m);
        const double frac = static_cast<double>(static_cast<std::uint64_t>(num % m)) / static_cast<double>(m);
        kernel.weights(frac, weights.data());
        for (int c = 0; c < ch; ++c) {
            // ext index of source frame whole - k + 1 is whole + 1.
            const float* x = ext[static_cast<std::size_t>(c)].data() + whole + 1;
            // Four running sums (taps is even, a multiple of two): independent chains run side by side.
            float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            int t = 0;
            for (; t + 4 <= taps; t += 4)
                for (int j = 0; j < 4; ++j) acc[j] += x[t + j] * weights[static_cast<std::size_t>(t + j)];
            for (; t < taps; ++t) acc[0] += x[t] * weights[static_cast<std::size_t>(t)];
            dst.samples[static_cast<std::size_t>(o) * ch + c] = saneSample((acc[0] + acc[1]) + (acc[2] + acc[3]));
        }
    }
    return true;
}

}  // namespace

std::uint64_t reducedFrames(std::uint64_t frames, int level)
{
    const double r = reductionRatio(level);
    return std::max<std::uint64_t>(4, static_cast<std::uint64_t>(std::llround(static_cast<double>(frames) * r)));
}

const ReducedCopy* DecodedSound::reduced(int level, const std::atomic<bool>* cancel) const
{
    if (level < 1 || level > kReducedLevels) return nullptr;
    std::lock_guard lock(reducedMutex_);
    auto& slot = reduced_[static_cast<std::size_t>(level)];
    if (!slot) {
        auto copy = std::make_unique<ReducedCopy>();
        copy->frames = reducedFrames(frames, level);
        try {
            if (!resampleDown(*this, *copy, level, cancel)) return nullptr;
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        reducedBytes_.fetch_add(copy->samples.size() * sizeof(float), std::memory_order_relaxed);
        slot = std::move(copy);
        made_[static_cast<std::size_t>(level)].store(slot.get(), std::memory_order_release);
    }
    return slot.get();
}

SoundCache::~SoundCache()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        pending_.clear();
    }
    prefetchChanged_.notify_all();
    if (worker_.joinable()) {
        if (workerOwner_ == static_cast<int>(::getpid()))
            worker_.join();
        else
            worker_.detach();
    }
}

void SoundCache::prefetch(std::vector<std::string> paths, std::uint64_t maxSamples)
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        pending_.assign(std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
        pendingMaxSamples_ = maxSamples;
        if (!worker_.joinable() && !pending_.empty()) {
            workerOwner_ = static_cast<int>(::getpid());
            worker_ = std::thread([this] { prefetchLoop(); });
        }
    }
    prefetchChanged_.notify_all();
}

void SoundCache::waitForPrefetch() const
{
    std::unique_lock lock(mutex_);
    prefetchChanged_.wait(lock, [&] { return stopping_ || (pending_.empty() && !workerBusy_); });
}

void SoundCache::prefetchLoop()
{
    // The worker keeps the priority of the thread that would otherwise decode the file: the
    // user-interface thread may wait for the file it decodes, which a lower priority would stretch
    // on a busy machine.
    for (;;) {
        std::string path;
        std::uint64_t maxSamples = 0;
        {
            std::unique_lock lock(mutex_);
            prefetchChanged_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
            if (stopping_) return;
            path = std::move(pending_.front());
            pending_.pop_front();
            maxSamples = pendingMaxSamples_;
            workerBusy_ = true;
        }
        try {
            load(path, maxSamples);
        } catch (...) {
            // Memory ran short: the file is decoded when it is first played, or refused then.
        }
        {
            std::lock_guard lock(mutex_);
            workerBusy_ = false;
        }
        prefetchChanged_.notify_all();
    }
}

DecodeResult SoundCache::load(const std::string& path, std::uint64_t maxSamples)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        DecodeResult r;
        r.error = DecodeError::CannotOpen;
        return r;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const std::int64_t mtimeNs = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    {
        // A file that another thread decodes at this moment is waited for: its decoded data is
        // then taken from the cache, not decoded a second time.
        std::unique_lock lock(mutex_);
        for (;;) {
            auto it = index_.find(path);
            if (it != index_.end()) {
                Entry& e = *it->second;
                if (e.size == size && e.mtimeNs == mtimeNs &&
                    e.sound->frames * e.sound->channels <= maxSamples) {
                    lru_.splice(lru_.begin(), lru_, it->second);
                    DecodeResult r;
                    r.sound = e.sound;
                    return r;
                }
                held_ -= e.sound->bytes();
                lru_.erase(it->second);
                index_.erase(it);
            }
            if (!decoding_.contains(path)) break;
            prefetchChanged_.wait(lock);
        }
        decoding_.insert(path);
    }
    struct DecodingMark {
        SoundCache& cache;
        const std::string& path;
        ~DecodingMark()
        {
            {
                std::lock_guard lock(cache.mutex_);
                cache.decoding_.erase(path);
            }
            cache.prefetchChanged_.notify_all();
        }
    } mark{*this, path};
    // A file too large to keep decoded is checked and then streamed.
    std::size_t capacity;
    {
        std::lock_guard lock(mutex_);
        capacity = capacity_;
    }
    {
        StreamedFile format;
        DecodeResult probe = probeWaveFile(path, kMaxStreamedFrames, format);
        if (probe.error != DecodeError::None) return probe;
        const std::uint64_t decodedBytes = format.frames * format.channels * sizeof(float);
        if (decodedBytes > capacity / 4) {
            probe.stream = std::make_shared<const StreamedFile>(std::move(format));
            return probe;
        }
    }
    // Decode outside the lock; a file that changes while being read is caught next time by its
    // new size or time.
    DecodeResult r = decodeWaveFile(path, maxSamples);
    if (!r.sound) return r;
    std::lock_guard lock(mutex_);
    if (r.sound->bytes() > capacity_) return r;
    if (auto it = index_.find(path); it != index_.end()) {
        held_ -= it->second->sound->bytes();
        lru_.erase(it->second);
        index_.erase(it);
    }
    lru_.push_front(Entry{path, size, mtimeNs, r.sound});
    index_[path] = lru_.begin();
    held_ += r.sound->bytes();
    evictLocked();
    return r;
}

void SoundCache::evictLocked()
{
    // Reduced copies made since an entry came in count too.
    held_ = 0;
    for (const Entry& e : lru_) held_ += e.sound->bytes();
    while (held_ > capacity_ && !lru_.empty()) {
        Entry& last = lru_.back();
        held_ -= last.sound->bytes();
        index_.erase(last.path);
        lru_.pop_back();
    }
}

void SoundCache::setCapacity(std::size_t capacityBytes)
{
    std::lock_guard lock(mutex_);
    capacity_ = capacityBytes;
    evictLocked();
}

std::size_t SoundCache::capacity() const
{
    std::lock_guard lock(mutex_);
    return capacity_;
}

std::size_t SoundCache::heldBytes() const
{
    std::lock_guard lock(mutex_);
    std::size_t held = 0;
    for (const Entry& e : lru_) held += e.sound->bytes();
    return held;
}

std::size_t SoundCache::entries() const
{
    std::lock_guard lock(mutex_);
    return lru_.size();
}

bool SoundCache::holds(const std::string& path) const
{
    std::lock_guard lock(mutex_);
    return index_.contains(path);
}

void SoundCache::clear()
{
    std::lock_guard lock(mutex_);
    lru_.clear();
    index_.clear();
    held_ = 0;
}

SoundCache& SoundCache::shared()
{
    static SoundCache cache(256u * 1024u * 1024u);
    return cache;
}

}  // namespace platform::sound
