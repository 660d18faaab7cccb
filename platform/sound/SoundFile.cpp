#include "platform/sound/SoundFile.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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

}  // namespace

DecodeResult decodeWaveFile(const std::string& path, std::uint64_t maxSamples)
{
    DecodeResult result;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.error = DecodeError::CannotOpen;
        return result;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        result.error = DecodeError::CannotOpen;
        return result;
    }
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);

    SF_INFO info {};
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    if (!file) {
        ::close(fd);
        result.error = DecodeError::NotWave;
        return result;
    }
    struct Closer {
        SNDFILE* f;
        int fd;
        ~Closer()
        {
            sf_close(f);
            ::close(fd);
        }
    } closer{file, fd};

    const int type = info.format & SF_FORMAT_TYPEMASK;
    if (type != SF_FORMAT_WAV && type != SF_FORMAT_WAVEX) {
        result.error = DecodeError::NotWave;
        return result;
    }
    const int bytesPerSample = storedBytesPerSample(info.format & SF_FORMAT_SUBMASK);
    if (bytesPerSample == 0 || info.channels < 1 || info.channels > 2 || info.samplerate < 1) {
        result.error = DecodeError::Unsupported;
        return result;
    }
    if (info.frames <= 0) {
        result.error = DecodeError::Empty;
        return result;
    }
    const auto channels = static_cast<std::uint64_t>(info.channels);
    const auto frames = static_cast<std::uint64_t>(info.frames);
    if (frames > maxSamples / channels) {
        result.error = DecodeError::TooLarge;
        return result;
    }
    // The samples must fit in the file, and the data chunk must not claim more than is there.
    const std::uint64_t dataBytes = frames * channels * static_cast<std::uint64_t>(bytesPerSample);
    const std::int64_t dataEnd = declaredDataEnd(fd, fileSize);
    if (dataBytes > fileSize || dataEnd < 0 || static_cast<std::uint64_t>(dataEnd) > fileSize) {
        result.error = DecodeError::Truncated;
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
        const sf_count_t got = sf_readf_float(file, sound->samples.data() + done * channels,
                                              static_cast<sf_count_t>(want));
        if (got <= 0) break;
        done += static_cast<std::uint64_t>(got);
    }
    if (done != frames) {
        result.error = DecodeError::Truncated;
        return result;
    }
    // Non-finite values (possible in float files) would poison the whole mix.
    for (float& s : sound->samples)
        if (!std::isfinite(s)) s = 0.0f;
    sound->sampleRate = static_cast<std::uint32_t>(info.samplerate);
    sound->channels = static_cast<std::uint16_t>(info.channels);
    sound->frames = frames;
    result.sound = std::move(sound);
    return result;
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
        std::lock_guard lock(mutex_);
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
    return held_;
}

std::size_t SoundCache::entries() const
{
    std::lock_guard lock(mutex_);
    return lru_.size();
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
