#include "platform/sound/DirectSound.h"

#include "platform/sound/Mixer.h"
#include "platform/sound/PulseOutput.h"
#include "platform/sound/SoundFile.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform::sound {

namespace {

constexpr const char* kDefaultDeviceDescription = "Primary Sound Driver";

// SDL's audio subsystem, initialised for as long as one of these lives (SDL counts the calls).
struct SdlAudio {
    bool ok = false;
    SdlAudio() { ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; }
    ~SdlAudio()
    {
        if (ok) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;
};

}  // namespace

// ---- device list -------------------------------------------------------------------------------

DeviceList DeviceList::enumerate()
{
    SdlAudio sdl;
    std::vector<Entry> entries;
    if (!sdl.ok) return DeviceList(std::move(entries));
    entries.push_back(Entry{kDefaultDeviceDescription, ""});
    const int n = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < n; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        if (name && *name) entries.push_back(Entry{name, name});
    }
    return DeviceList(std::move(entries));
}

std::string DeviceList::description(int entry) const
{
    if (entry < 1 || entry > count()) return {};
    return entries_[static_cast<std::size_t>(entry - 1)].description;
}

std::optional<std::string> DeviceList::guid(int entry) const
{
    if (entry < 1 || entry > count()) return std::nullopt;
    return entries_[static_cast<std::size_t>(entry - 1)].sdlName;
}

// ---- secondary buffer --------------------------------------------------------------------------

struct SecondaryBuffer::Impl {
    std::shared_ptr<Mixer> mixer;
    Voice* voice = nullptr;
    std::int32_t volume = 0;
    std::int32_t pan = 0;
    std::int32_t frequency = 0;  // 0 = the file's rate
    std::uint32_t generation = 0;

    void applyGains()
    {
        const float base = attenuationGain(-volume);
        const float left = base * (pan > 0 ? attenuationGain(pan) : 1.0f);
        const float right = base * (pan < 0 ? attenuationGain(-pan) : 1.0f);
        voice->targetLeft.store(left, std::memory_order_relaxed);
        voice->targetRight.store(right, std::memory_order_relaxed);
    }
};

SecondaryBuffer::SecondaryBuffer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SecondaryBuffer::~SecondaryBuffer()
{
    if (impl_ && impl_->voice) impl_->mixer->removeVoice(impl_->voice);
}

bool SecondaryBuffer::play(std::uint32_t flags)
{
    const bool looping = (flags & DSBPLAY_LOOPING) != 0;
    const std::uint32_t gen = ++impl_->generation;
    impl_->voice->state.store((std::uint64_t(gen) << 32) | DSBSTATUS_PLAYING | (looping ? DSBSTATUS_LOOPING : 0),
                              std::memory_order_release);
    impl_->mixer->play(impl_->voice, gen, looping);
    return true;
}

bool SecondaryBuffer::stop()
{
    const std::uint32_t gen = ++impl_->generation;
    impl_->voice->state.store(std::uint64_t(gen) << 32, std::memory_order_release);
    impl_->mixer->stop(impl_->voice, gen);
    return true;
}

bool SecondaryBuffer::setVolume(std::int32_t centiBel)
{
    if (centiBel < DSBVOLUME_MIN || centiBel > DSBVOLUME_MAX) return false;
    impl_->volume = centiBel;
    impl_->applyGains();
    return true;
}

bool SecondaryBuffer::setPan(std::int32_t pan)
{
    if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return false;
    impl_->pan = pan;
    impl_->applyGains();
    return true;
}

bool SecondaryBuffer::setFrequency(std::int32_t hz)
{
    if (hz != DSBFREQUENCY_ORIGINAL && (hz < DSBFREQUENCY_MIN || hz > DSBFREQUENCY_MAX)) return false;
    impl_->frequency = hz;
    impl_->mixer->setRate(impl_->voice, static_cast<std::uint32_t>(getFrequency()));
    return true;
}

bool SecondaryBuffer::setCurrentPosition(std::uint32_t frame)
{
    if (frame >= impl_->voice->frames) return false;
    impl_->mixer->setPosition(impl_->voice, frame);
    return true;
}

std::optional<std::uint32_t> SecondaryBuffer::getStatus() const
{
    return static_cast<std::uint32_t>(impl_->voice->state.load(std::memory_order_acquire) & 0xffffffffu);
}

std::int32_t SecondaryBuffer::getVolume() const { return impl_->volume; }
std::int32_t SecondaryBuffer::getPan() const { return impl_->pan; }

std::int32_t SecondaryBuffer::getFrequency() const
{
    return impl_->frequency != DSBFREQUENCY_ORIGINAL ? impl_->frequency
                                                     : static_cast<std::int32_t>(sampleRate());
}

std::uint32_t SecondaryBuffer::sampleRate() const { return impl_->voice->sampleRate; }
std::uint16_t SecondaryBuffer::channels() const { return static_cast<std::uint16_t>(impl_->voice->channels); }
std::uint64_t SecondaryBuffer::frames() const { return impl_->voice->frames; }

// ---- device ------------------------------------------------------------------------------------

// The output a device plays through: the mixer and the stream that pulls its mix (none offline).
// Device objects made one after another for the same entry and options share it, as device objects
// of one sound card share its driver: when the engine makes a new device in place of the old one,
// the mix goes on, and the sounds it released just before fade out instead of being cut with a
// closing stream.
struct Output {
    std::shared_ptr<Mixer> mixer;
    std::unique_ptr<SdlAudio> sdl;
    SDL_AudioDeviceID stream = 0;
    std::unique_ptr<PulseOutput> pulse;
    std::string key;  // entry and options (empty: offline)

    static void callback(void* userdata, Uint8* out, int len)
    {
        auto* self = static_cast<Output*>(userdata);
        const auto frames = static_cast<std::size_t>(len) / (2 * sizeof(float));
        // SDL's thread keeps its pace whatever it is given; while no voice plays it is given
        // silence without a mix.
        if (self->mixer->quiet()) {
            std::memset(out, 0, static_cast<std::size_t>(len));
            return;
        }
        self->mixer->mix(reinterpret_cast<float*>(out), frames);
    }

    ~Output()
    {
        // Buffers may outlive the device: their commands no longer wake an output.
        if (mixer) mixer->setCommandListener({});
        pulse.reset();                             // joins the output's thread
        if (stream) SDL_CloseAudioDevice(stream);  // waits for a running callback to return
        if (mixer) mixer->setRealtime(false);
    }
};

struct Device::Impl {
    DeviceOptions options;
    std::shared_ptr<Output> output;
};

Device::Device(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Device::~Device() = default;

namespace {

// Whether the default output may go to PulseAudio directly: SDL_AUDIODRIVER, when set, names it.
bool pulseWanted()
{
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    return !driver || !*driver || std::strcmp(driver, "pulseaudio") == 0 || std::strcmp(driver, "pulse") == 0;
}

// The outputs that devices hold now, by entry and options.
std::mutex outputsMutex;
std::vector<std::weak_ptr<Output>>& liveOutputs()
{
    static std::vector<std::weak_ptr<Output>> outputs;
    return outputs;
}

std::shared_ptr<Output> openOutput(const std::string& name, const DeviceOptions& opt)
{
    auto out = std::make_shared<Output>();
    if (name.empty() && pulseWanted()) {
        // SDL's PulseAudio driver keeps a single period queued and wakes its thread several times
        // a period; our own stream keeps `periods` queued and wakes once a period.
        auto mixer = std::make_shared<Mixer>(opt.outputRate > 0 ? opt.outputRate : 48000);
        mixer->setRealtime(true);
        Mixer* m = mixer.get();
        // While nothing sounds the stream rests, and every command of the caller may end the rest.
        out->pulse = PulseOutput::open(
            mixer->outputRate(), opt.periodFrames, opt.periods,
            [m](float* o, std::size_t frames) { m->mix(o, frames); }, [m] { return m->quiet(); });
        if (out->pulse) {
            PulseOutput* p = out->pulse.get();
            mixer->setCommandListener([p] { p->wake(); });
            out->mixer = std::move(mixer);
            return out;
        }
        mixer->setRealtime(false);
    }
    out->sdl = std::make_unique<SdlAudio>();
    if (!out->sdl->ok) return nullptr;

    SDL_AudioSpec want {};
    want.freq = opt.outputRate > 0 ? opt.outputRate : 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(opt.periodFrames > 0 && opt.periodFrames <= 32768 ? opt.periodFrames : 1024);
    want.callback = &Output::callback;
    want.userdata = out.get();
    SDL_AudioSpec have {};
    out->stream = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, &have,
                                      SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (out->stream == 0) return nullptr;
    // The stream starts paused, so the callback cannot run before the mixer exists.
    out->mixer = std::make_shared<Mixer>(have.freq > 0 ? have.freq : want.freq);
    out->mixer->setRealtime(true);
    SDL_PauseAudioDevice(out->stream, 0);
    return out;
}

}  // namespace

std::unique_ptr<Device> Device::create(const DeviceList& list, int entry, const DeviceOptions& opt)
{
    const std::optional<std::string> name = list.guid(entry);
    if (!name) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->options = opt;
    const std::string key = *name + '\n' + std::to_string(opt.outputRate) + ' ' + std::to_string(opt.periodFrames) +
                            ' ' + std::to_string(opt.periods);
    {
        std::lock_guard lock(outputsMutex);
        auto& outputs = liveOutputs();
        outputs.erase(std::remove_if(outputs.begin(), outputs.end(), [](const auto& w) { return w.expired(); }),
                      outputs.end());
        for (const auto& w : outputs) {
            auto o = w.lock();
            if (o && o->key == key) {
                impl->output = std::move(o);
                break;
            }
        }
    }
    if (!impl->output) {
        impl->output = openOutput(*name, opt);
        if (!impl->output) return nullptr;
        impl->output->key = key;
        std::lock_guard lock(outputsMutex);
        liveOutputs().push_back(impl->output);
    }
    SoundCache::shared().setCapacity(opt.cacheBytes);
    return std::unique_ptr<Device>(new Device(std::move(impl)));
}

std::unique_ptr<Device> Device::createOffline(const DeviceOptions& opt)
{
    auto impl = std::make_unique<Impl>();
    impl->options = opt;
    impl->output = std::make_shared<Output>();
    impl->output->mixer = std::make_shared<Mixer>(opt.outputRate > 0 ? opt.outputRate : 48000);
    SoundCache::shared().setCapacity(opt.cacheBytes);
    return std::unique_ptr<Device>(new Device(std::move(impl)));
}

std::unique_ptr<Device> Device::createOfflineOn(const Device& other)
{
    auto impl = std::make_unique<Impl>();
    impl->options = other.impl_->options;
    impl->output = other.impl_->output;
    return std::unique_ptr<Device>(new Device(std::move(impl)));
}

bool Device::setCooperativeLevel(std::uintptr_t /*windowHandle*/, int level)
{
    // Normal, priority, exclusive and write-primary are all the same to a software mixer.
    return level >= 1 && level <= 4;
}

std::unique_ptr<SecondaryBuffer> Device::createSoundBufferFromFile(const std::string& path,
                                                                   const BufferDesc& /*desc*/)
{
    // A file too large to keep decoded comes back to be streamed from disk.
    const DecodeResult decoded = SoundCache::shared().load(path, impl_->options.maxSamplesPerFile);
    Mixer& mixer = *impl_->output->mixer;
    Voice* voice = nullptr;
    if (decoded.sound)
        voice = mixer.addVoice(decoded.sound);
    else if (decoded.stream)
        voice = mixer.addVoice(decoded.stream);
    if (!voice) return nullptr;
    auto b = std::make_unique<SecondaryBuffer::Impl>();
    b->mixer = impl_->output->mixer;
    b->voice = voice;
    b->applyGains();
    return std::make_unique<SecondaryBuffer>(std::move(b));
}

void Device::prefetchFiles(std::vector<std::string> paths)
{
    SoundCache::shared().prefetch(std::move(paths), impl_->options.maxSamplesPerFile);
}

void Device::render(float* out, std::size_t frames)
{
    if (!isOffline()) {
        // The stream pulls the mix itself.
        std::memset(out, 0, frames * 2 * sizeof(float));
        return;
    }
    impl_->output->mixer->render(out, frames);
}

int Device::outputRate() const { return impl_->output->mixer->outputRate(); }
bool Device::isResting() const { return impl_->output->pulse && impl_->output->pulse->resting(); }
bool Device::isOffline() const { return impl_->output->stream == 0 && !impl_->output->pulse; }

}  // namespace platform::sound
