/*
 * Carries captured sound from SDL's callback into a ring, from there through partial_ into data_,
 * and on request into a WAVE file written by libsndfile. The callback touches only the ring and
 * the dropped-byte counter; the recording, limit and flags have no lock and belong to one calling
 * thread. Each query that needs the recording drains the ring first, so it sees what was queued up
 * to that moment. A device opens paused, so nothing arrives until start().
 */
#include "platform/sound/Capture.h"

#include <SDL.h>
#include <sndfile.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <unistd.h>

namespace platform::sound {

namespace {

// The ring holds this many seconds of sound, so a caller busy for a second loses nothing.
constexpr int kRingSeconds = 8;

std::mutex g_testDeviceMutex;
std::optional<std::string> g_testDeviceName;

// Returns a copy made under the lock, so open() can hand its characters to SDL while another
// thread sets a new name.
std::optional<std::string> TestDeviceName()
{
    std::lock_guard lock(g_testDeviceMutex);
    return g_testDeviceName;
}

// A single-producer, single-consumer byte ring: SDL's capture thread writes, the caller reads.
class ByteRing {
public:
    explicit ByteRing(std::size_t capacity)
    {
        // The capacity is rounded up to a power of two so that a mask can replace the modulo: 8
        // seconds at 44100 bytes a second ask for 352800 bytes and get 524288.
        std::size_t n = 1;
        while (n < capacity) n <<= 1;
        buf_.assign(n, 0);
        mask_ = n - 1;
    }

    // Capture thread: copies what fits; returns the number of bytes taken.
    std::size_t push(const std::uint8_t* src, std::size_t len)
    {
        // head_ and tail_ are running totals, masked only when used as an index, so head - tail is
        // the queued byte count even after the unsigned counters wrap. The acquire load ensures
        // the caller has finished copying out of the room it gave back.
        const std::size_t head = head_.load(std::memory_order_relaxed);
        const std::size_t tail = tail_.load(std::memory_order_acquire);
        const std::size_t room = buf_.size() - (head - tail);
        const std::size_t n = len < room ? len : room;
        for (std::size_t done = 0; done < n;) {
            const std::size_t at = (head + done) & mask_;
            // A chunk stops at the end of the buffer and the rest goes to its start: with 8 bytes,
            // at = 6 and n = 5, 2 bytes are copied and then 3.
            const std::size_t chunk = std::min(n - done, buf_.size() - at);
            std::memcpy(buf_.data() + at, src + done, chunk);
            done += chunk;
        }
        // Published only after the copy; the release pairs with the acquire in popAll, which
        // otherwise could read bytes not yet written.
        head_.store(head + n, std::memory_order_release);
        return n;
    }

    // Caller: appends everything queued to out; returns the number of bytes moved.
    std::size_t popAll(std::vector<std::uint8_t>& out)
    {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t head = head_.load(std::memory_order_acquire);
        // Bytes pushed after head was read wait for the next call.
        const std::size_t n = head - tail;
        const std::size_t start = out.size();
        out.resize(start + n);
        for (std::size_t done = 0; done < n;) {
            const std::size_t at = (tail + done) & mask_;
            const std::size_t chunk = std::min(n - done, buf_.size() - at);
            std::memcpy(out.data() + start + done, buf_.data() + at, chunk);
            done += chunk;
        }
        // Gives the room back only once the bytes are copied out, or push could overwrite them.
        tail_.store(tail + n, std::memory_order_release);
        return n;
    }

private:
    std::vector<std::uint8_t> buf_;
    std::size_t mask_ = 0;
    std::atomic<std::size_t> head_ {0};
    std::atomic<std::size_t> tail_ {0};
};

}  // namespace

bool CaptureFormat::valid() const
{
    return (channels == 1 || channels == 2) && (bitsPerSample == 8 || bitsPerSample == 16) &&
           samplesPerSec >= 4000 && samplesPerSec <= 192000;
}

// SDL keeps this object's address as the callback's userdata, so it stays in one place on the
// heap. The destructor body closes the device before the ring is destroyed, and undoes only the
// steps that succeeded, which lets open() return early at any point.
struct CaptureDevice::Impl {
    bool sdlInit = false;
    SDL_AudioDeviceID device = 0;
    ByteRing ring;
    std::atomic<std::uint64_t> dropped {0};

    explicit Impl(std::size_t ringBytes) : ring(ringBytes) {}
    ~Impl()
    {
        if (device) SDL_CloseAudioDevice(device);  // waits for a running callback to return
        if (sdlInit) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    static void Callback(void* userdata, Uint8* stream, int len)
    {
        auto* self = static_cast<Impl*>(userdata);
        const auto n = static_cast<std::size_t>(len);
        // When the ring is full the older bytes stay and the end of the new block is dropped and
        // counted.
        const std::size_t taken = self->ring.push(stream, n);
        if (taken < n) self->dropped.fetch_add(n - taken, std::memory_order_relaxed);
    }
};

std::unique_ptr<CaptureDevice> CaptureDevice::open(const CaptureFormat& format, std::string* error)
{
    auto fail = [&](const std::string& why) -> std::unique_ptr<CaptureDevice> {
        if (error) *error = why;
        return nullptr;
    };
    // Checked first because the ring's size is computed from the format.
    if (!format.valid()) return fail("the recording format is not supported");
    auto impl = std::make_unique<Impl>(static_cast<std::size_t>(format.bytesPerSec()) * kRingSeconds);
    impl->sdlInit = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!impl->sdlInit) return fail(std::string("the sound system could not be started: ") + SDL_GetError());

    SDL_AudioSpec want {};
    want.freq = format.samplesPerSec;
    want.format = format.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(format.channels);
    want.samples = 1024;
    want.callback = &Impl::Callback;
    want.userdata = impl.get();
    SDL_AudioSpec have {};
    const std::optional<std::string> name = TestDeviceName();
    const char* deviceName = name && !name->empty() ? name->c_str() : nullptr;
    // No changes allowed: SDL converts whatever the device delivers into the format asked for.
    impl->device = SDL_OpenAudioDevice(deviceName, 1, &want, &have, 0);
    if (impl->device == 0) return fail(std::string("no sound input could be opened: ") + SDL_GetError());
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<CaptureDevice>(new CaptureDevice(std::move(impl), format));
}

bool CaptureDevice::available(std::string* error)
{
    return open(CaptureFormat {}, error) != nullptr;
}

CaptureDevice::CaptureDevice(std::unique_ptr<Impl> impl, const CaptureFormat& format)
    : impl_(std::move(impl)), format_(format)
{
}

CaptureDevice::~CaptureDevice() = default;

void CaptureDevice::start()
{
    SDL_PauseAudioDevice(impl_->device, 0);
    recording_ = true;
}

void CaptureDevice::stop()
{
    // Pausing locks the device, so no callback runs once it returns; what it queued is drained.
    SDL_PauseAudioDevice(impl_->device, 1);
    recording_ = false;
    drain();
}

// Queued bytes and a partial frame are discarded too, or they would turn up at the start of the
// next recording. The limit, the recording state and the dropped count stay as they are.
void CaptureDevice::clear()
{
    std::vector<std::uint8_t> discard;
    impl_->ring.popAll(discard);
    data_.clear();
    partial_.clear();
}

// With 4-byte frames 1003 becomes 1000. A lower limit does not shorten what is already kept.
void CaptureDevice::setLimitBytes(std::size_t bytes)
{
    const auto align = static_cast<std::size_t>(format_.blockAlign());
    limit_ = bytes - bytes % align;
}

// The result counts bytes taken from the ring, including those that then exceed the limit or wait
// in partial_.
std::size_t CaptureDevice::drain()
{
    const std::size_t moved = impl_->ring.popAll(partial_);
    appendWholeFrames();
    return moved;
}

// With 4-byte frames, a limit of 100, 96 bytes kept and 10 in partial_, whole falls from 8 to 4: 4
// bytes are appended, 4 dropped and the last 2 carried over.
void CaptureDevice::appendWholeFrames()
{
    const auto align = static_cast<std::size_t>(format_.blockAlign());
    std::size_t whole = partial_.size() - partial_.size() % align;
    // The min keeps the unsigned subtraction from wrapping when data_ is already longer than a
    // limit lowered later.
    if (limit_ != 0 && data_.size() + whole > limit_) whole = limit_ - std::min(limit_, data_.size());
    const std::size_t kept = partial_.size() % align;
    data_.insert(data_.end(), partial_.begin(), partial_.begin() + static_cast<std::ptrdiff_t>(whole));
    // Bytes past the limit are dropped; only the start of an incomplete frame is carried over.
    std::vector<std::uint8_t> rest(partial_.end() - static_cast<std::ptrdiff_t>(kept), partial_.end());
    partial_.swap(rest);
}

// The reference is to the live recording: a later call that drains may reallocate it and
// invalidate pointers into it.
const std::vector<std::uint8_t>& CaptureDevice::data()
{
    drain();
    return data_;
}

// Multiplies in 64 bits before dividing, so fractions of a second survive: 66150 bytes at 44100 a
// second give 1500.
std::int64_t CaptureDevice::positionMs()
{
    const auto bytes = static_cast<std::int64_t>(data().size());
    return bytes * 1000 / format_.bytesPerSec();
}

// A total since the device was opened.
std::uint64_t CaptureDevice::droppedBytes() const
{
    return impl_->dropped.load(std::memory_order_relaxed);
}

bool CaptureDevice::saveWave(const std::string& path, std::string* error, std::optional<std::size_t> maxBytes)
{
    const std::vector<std::uint8_t>& bytes = data();
    std::size_t n = bytes.size();
    // Rounded down to whole frames; a maxBytes beyond the recording saves all of it.
    if (maxBytes && *maxBytes < n) n = *maxBytes - *maxBytes % static_cast<std::size_t>(format_.blockAlign());
    return WritePcmWave(path, format_, bytes.data(), n, error);
}

void CaptureDevice::SetDeviceNameForTesting(std::optional<std::string> name)
{
    std::lock_guard lock(g_testDeviceMutex);
    g_testDeviceName = std::move(name);
}

bool WritePcmWave(const std::string& path, const CaptureFormat& format, const std::uint8_t* bytes,
                  std::size_t length, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (!format.valid()) return fail("the recording format is not supported");
    length -= length % static_cast<std::size_t>(format.blockAlign());

    // The temporary file lies beside the target (same file system, so the rename is atomic) and is
    // hidden, so that nothing listing the folder takes it for a finished file.
    const std::size_t slash = path.find_last_of('/');
    // The folder keeps its slash, so "/a/b.wav" gives "/a/.b.wav.part-" plus the process id; a
    // bare name stays in the current directory.
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string temp = folder + "." + name + ".part-" + std::to_string(::getpid());

    SF_INFO info {};
    info.samplerate = format.samplesPerSec;
    info.channels = format.channels;
    info.format = SF_FORMAT_WAV | (format.bitsPerSample == 8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
    SNDFILE* file = sf_open(temp.c_str(), SFM_WRITE, &info);
    if (!file) return fail(std::string("the file could not be created: ") + sf_strerror(nullptr));
    // Samples go out as raw bytes, already in the file's layout; a length of 0 gives a file
    // without samples.
    const sf_count_t written = length ? sf_write_raw(file, bytes, static_cast<sf_count_t>(length)) : 0;
    const bool complete = written == static_cast<sf_count_t>(length);
    // The error text is fetched before sf_close, which frees the handle it comes from.
    const std::string writeError = complete ? std::string() : sf_strerror(file);
    const int closed = sf_close(file);
    if (!complete || closed != 0) {
        std::remove(temp.c_str());
        return fail("the file could not be written: " + (writeError.empty() ? std::string("close failed") : writeError));
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        // errno is read before std::remove can change it.
        const std::string why = std::strerror(errno);
        std::remove(temp.c_str());
        return fail("the file could not be put in place: " + why);
    }
    return true;
}

}  // namespace platform::sound
