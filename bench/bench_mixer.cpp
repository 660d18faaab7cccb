// The mixer under a pool of 32, 126 (the usual full pool) and 256 looping voices (mono and stereo
// sources at 22.05, 44.1 and 48 kHz, each with its own volume, pan and rate) rendered offline to
// 48 kHz stereo. Reports the share of one core the mix takes at real time (core_pct; the aim at 126
// voices is at most 2 %) and, when OpenAL Soft is installed, the same voices through its loopback
// device with its cubic resampler, measured block by block in the same run.
#include "platform/sound/DirectSound.h"
#include "platform/sound/SoundFile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#ifdef MEADOWLIGHT_HAVE_OPENAL
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#endif

namespace {

using namespace platform::sound;

// The benchmarks take the first n entries of voices() without a range check, so no Arg below may
// be larger than this.
constexpr int kMaxVoices = 256;
constexpr int kOutputRate = 48000;
constexpr std::size_t kBlock = 1024;  // frames per render call, as the stream asks for them

// rate is the rate the samples were made at and frequency the rate they are played at, so
// frequency / rate is the pitch. Stereo samples are interleaved.
struct VoiceSpec {
    int channels;
    int rate;
    std::int32_t volume;     // hundredths of a dB
    std::int32_t pan;        // hundredths of a dB
    std::int32_t frequency;  // Hz
    std::vector<float> samples;
};

// The fixed seed makes every call build the same voices. All values come from one generator in
// sequence, so one more or one fewer draw changes every voice after it and makes older results
// incomparable.
std::vector<VoiceSpec> makeVoices()
{
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    const int rates[3] = {22050, 44100, 48000};
    std::vector<VoiceSpec> voices;
    for (int i = 0; i < kMaxVoices; ++i) {
        VoiceSpec v;
        // The two divisions walk through all six pairs of channel count and rate: i = 0 is mono
        // and i = 1 stereo at 22050, i = 2 and 3 are at 44100, i = 4 and 5 at 48000, and i = 6
        // starts again.
        v.channels = 1 + (i % 2);
        v.rate = rates[(i / 2) % 3];
        // Volume falls between 0 and -30 dB and pan within 30 dB to either side. Frequency is 0.75
        // to 1.25 times the source rate, so a 44100 Hz voice plays at 33075 to 55125 Hz and nearly
        // all voices need resampling.
        v.volume = -static_cast<std::int32_t>(uni(rng) * 3000.0);
        v.pan = static_cast<std::int32_t>((uni(rng) * 2.0 - 1.0) * 3000.0);
        v.frequency = static_cast<std::int32_t>(v.rate * (0.75 + uni(rng) * 0.5));
        // One to three seconds of a noisy tone; every voice has its own data.
        const std::size_t frames = static_cast<std::size_t>(v.rate * (1.0 + 2.0 * uni(rng)));
        const double f = 110.0 + 800.0 * uni(rng);
        v.samples.resize(frames * static_cast<std::size_t>(v.channels));
        // The channel number is added to the phase, so left and right differ by one radian. The
        // tone peaks at 0.3 and the noise at 0.025, which keeps each sample within full scale.
        for (std::size_t n = 0; n < frames; ++n)
            for (int c = 0; c < v.channels; ++c)
                v.samples[n * static_cast<std::size_t>(v.channels) + static_cast<std::size_t>(c)] =
                    static_cast<float>(0.3 * std::sin(2.0 * M_PI * f * static_cast<double>(n) / v.rate + c) +
                                       0.05 * (uni(rng) - 0.5));
        voices.push_back(std::move(v));
    }
    return voices;
}

// Built once, on the first call, and shared by both mixers so that they play identical data. That
// first call comes from a mix's constructor, before any timed loop.
const std::vector<VoiceSpec>& voices()
{
    static const std::vector<VoiceSpec> v = makeVoices();
    return v;
}

// Writes the low byte first, as RIFF wants, whatever the host's byte order; bits above the lower
// 16 are dropped.
void put16(std::string& s, std::uint32_t v)
{
    s.push_back(static_cast<char>(v & 0xff));
    s.push_back(static_cast<char>((v >> 8) & 0xff));
}
void put32(std::string& s, std::uint32_t v)
{
    put16(s, v & 0xffff);
    put16(s, v >> 16);
}

// A 32-bit float WAVE file.
void writeFloatWave(const std::filesystem::path& path, const VoiceSpec& v)
{
    // The floats are copied as they lie in memory, so this part, unlike the header fields, relies
    // on a little-endian host.
    std::string data(v.samples.size() * 4, '\0');
    std::memcpy(data.data(), v.samples.data(), data.size());
    std::string f = "RIFF";
    // The RIFF size counts what follows it: 4 bytes for "WAVE", 24 for the fmt chunk with its
    // header, 8 for the data chunk's header, then the data. One second of mono at 22050 Hz has
    // 88200 data bytes and gives 88236.
    put32(f, static_cast<std::uint32_t>(4 + 24 + 8 + data.size()));
    f += "WAVEfmt ";
    put32(f, 16);
    // Format tag 3 marks IEEE float samples; with tag 1 the same bytes would be read as integers.
    put16(f, 3);
    put16(f, static_cast<std::uint32_t>(v.channels));
    put32(f, static_cast<std::uint32_t>(v.rate));
    // Bytes per second, then bytes per frame: 48 kHz stereo gives 384000 and 8.
    put32(f, static_cast<std::uint32_t>(v.rate * v.channels * 4));
    put16(f, static_cast<std::uint32_t>(v.channels * 4));
    put16(f, 32);
    f += "data";
    put32(f, static_cast<std::uint32_t>(data.size()));
    f += data;
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // the caller opens it.
    std::ofstream(path, std::ios::binary).write(f.data(), static_cast<std::streamsize>(f.size()));
}

// CPU time of the calling thread alone: waiting and preemption are left out, and so is anything
// done on another thread.
double threadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Our mixer with the first n voices playing.
struct OurMix {
    std::filesystem::path dir;
    std::unique_ptr<Device> device;
    std::vector<std::unique_ptr<SecondaryBuffer>> buffers;

    explicit OurMix(std::size_t n)
    {
        char tmpl[] = "/tmp/ml-bench-mixer-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so tmpl has to be a writable array and not
        // a pointer to a literal.
        if (!mkdtemp(tmpl)) std::abort();
        dir = tmpl;
        DeviceOptions opt;
        opt.outputRate = kOutputRate;
        device = Device::createOffline(opt);
        for (std::size_t i = 0; i < n; ++i) {
            const VoiceSpec& v = voices()[i];
            // Each voice gets a file of its own, so no two voices share decoded data.
            const auto path = dir / ("v" + std::to_string(i) + ".msf");
            writeFloatWave(path, v);
            auto b = device->createSoundBufferFromFile(path.string(), BufferDesc{});
            if (!b) std::abort();
            b->setVolume(v.volume);
            b->setPan(v.pan);
            b->setFrequency(v.frequency);
            // The sources last one to three seconds, while a run may render far more than that;
            // looping keeps the voice count at n throughout.
            b->play(DSBPLAY_LOOPING);
            buffers.push_back(std::move(b));
        }
    }
    ~OurMix()
    {
        // The buffers go before the device that made them, and the files last. The error_code
        // overload keeps a failed removal from throwing out of the destructor.
        buffers.clear();
        device.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void render(float* out, std::size_t frames) { device->render(out, frames); }
};

#ifdef MEADOWLIGHT_HAVE_OPENAL
// OpenAL Soft's loopback device rendering the same voices with its cubic resampler.
struct OpenAlMix {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    LPALCRENDERSAMPLESSOFT renderSamples = nullptr;
    std::vector<ALuint> sources;
    std::vector<ALuint> alBuffers;
    std::string resampler = "(default)";
    // Stays false on every early return of the constructor. Callers must test it before render(),
    // because renderSamples and context may still be null.
    bool ok = false;

    explicit OpenAlMix(std::size_t n)
    {
        // The loopback functions belong to an extension, so they are looked up by name at run time
        // and each step may fail. An early return still leaves a constructed object, whose
        // destructor releases whatever was obtained.
        if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return;
        auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
            alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        renderSamples = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        if (!openLoopback || !renderSamples) return;
        device = openLoopback(nullptr);
        if (!device) return;
        // Key and value pairs closed by a 0. Channels, sample type and rate have to match the
        // interleaved float stereo buffer that render() is given. 256 sources of each kind are
        // requested to cover the largest run, and HRTF filtering is off so that its cost is not
        // measured.
        const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                ALC_FREQUENCY, kOutputRate, ALC_MONO_SOURCES, 256, ALC_STEREO_SOURCES, 256,
                                ALC_HRTF_SOFT, ALC_FALSE, 0};
        context = alcCreateContext(device, attrs);
        if (!context || !alcMakeContextCurrent(context)) return;
        // Without a distance model a source's position sets only its direction, and its loudness
        // comes from AL_GAIN alone.
        alDistanceModel(AL_NONE);

        // -1 means that no fitting resampler was found; the sources then keep the library's
        // default and the label reads "(default)".
        ALint spline = -1;
        if (alIsExtensionPresent("AL_SOFT_source_resampler")) {
            auto getStringi = reinterpret_cast<LPALGETSTRINGISOFT>(alGetProcAddress("alGetStringiSOFT"));
            const ALint n = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
            // The search goes on after a match, so the last name containing "cubic" or "spline" is
            // used.
            for (ALint i = 0; getStringi && i < n; ++i) {
                std::string name = getStringi(AL_RESAMPLER_NAME_SOFT, i);
                std::string lower = name;
                std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
                if (lower.find("cubic") != std::string::npos || lower.find("spline") != std::string::npos) {
                    spline = i;
                    resampler = name;
                }
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            const VoiceSpec& v = voices()[i];
            ALuint buf = 0, src = 0;
            alGenBuffers(1, &buf);
            alBufferData(buf, v.channels == 1 ? AL_FORMAT_MONO_FLOAT32 : AL_FORMAT_STEREO_FLOAT32, v.samples.data(),
                         static_cast<ALsizei>(v.samples.size() * sizeof(float)), v.rate);
            alGenSources(1, &src);
            alSourcei(src, AL_BUFFER, static_cast<ALint>(buf));
            alSourcei(src, AL_LOOPING, AL_TRUE);
            // Hundredths of a decibel become a linear gain: -600 gives 10^-0.3, about 0.50, and
            // -3000 about 0.03.
            alSourcef(src, AL_GAIN, static_cast<float>(std::pow(10.0, v.volume / 2000.0)));
            alSourcef(src, AL_PITCH, static_cast<float>(v.frequency) / static_cast<float>(v.rate));
            // Pan by position on a unit circle in front of the listener.
            const float angle = static_cast<float>(v.pan) / 10000.0f * static_cast<float>(M_PI) / 2.0f;
            // The position is relative to the listener, with -z in front. Pan 10000 would be 90
            // degrees to the right; the largest pan made here, close to 3000, is about 27 degrees,
            // or x = 0.45 and z = -0.89.
            alSourcei(src, AL_SOURCE_RELATIVE, AL_TRUE);
            alSource3f(src, AL_POSITION, std::sin(angle), 0.0f, -std::cos(angle));
            if (spline >= 0) alSourcei(src, AL_SOURCE_RESAMPLER_SOFT, spline);
            alSourcePlay(src);
            alBuffers.push_back(buf);
            sources.push_back(src);
        }
        // OpenAL keeps the first error until it is read, so this one test covers all the calls
        // above.
        ok = alGetError() == AL_NO_ERROR;
    }
    ~OpenAlMix()
    {
        // Order matters: a buffer cannot be deleted while a source uses it, a context should not
        // be current when destroyed, and the device closes only after its context is gone.
        if (context) {
            alcMakeContextCurrent(context);
            for (ALuint s : sources) alSourceStop(s);
            if (!sources.empty()) alDeleteSources(static_cast<ALsizei>(sources.size()), sources.data());
            if (!alBuffers.empty()) alDeleteBuffers(static_cast<ALsizei>(alBuffers.size()), alBuffers.data());
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(context);
        }
        if (device) alcCloseDevice(device);
    }
    void render(float* out, std::size_t frames)
    {
        alcMakeContextCurrent(context);
        renderSamples(device, out, static_cast<ALCsizei>(frames));
    }
};
#endif

// Works with any type that has render(float*, frames). A block of 1024 frames is 21.3 ms of sound,
// so a block costing 0.213 ms of CPU time gives core_pct 1 and x_realtime 100.
template <typename Mix>
void runMix(benchmark::State& state, Mix& mix)
{
    std::vector<float> out(kBlock * 2);
    mix.render(out.data(), kBlock);  // warm up
    // Read after the warm-up block, so that first-use costs stay out of the result.
    const double t0 = threadSeconds();
    for (auto _ : state) {
        mix.render(out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const double cpu = threadSeconds() - t0;
    const double audio = static_cast<double>(state.iterations()) * kBlock / kOutputRate;
    state.counters["core_pct"] = 100.0 * cpu / audio;
    state.counters["x_realtime"] = audio / cpu;
}

// The library may call this several times with growing iteration counts; each call builds a new
// mix, outside the timed loop.
void BM_Mixer(benchmark::State& state)
{
    OurMix mix(static_cast<std::size_t>(state.range(0)));
    runMix(state, mix);
}
BENCHMARK(BM_Mixer)->ArgName("voices")->Arg(32)->Arg(126)->Arg(256)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

#ifdef MEADOWLIGHT_HAVE_OPENAL
void BM_OpenAlSoft(benchmark::State& state)
{
    OpenAlMix mix(static_cast<std::size_t>(state.range(0)));
    // This must come before runMix, whose warm-up block would otherwise call through a null
    // pointer.
    if (!mix.ok) {
        state.SkipWithError("OpenAL Soft loopback device not available");
        return;
    }
    state.SetLabel("resampler: " + mix.resampler);
    runMix(state, mix);
}
BENCHMARK(BM_OpenAlSoft)->ArgName("voices")->Arg(32)->Arg(126)->Arg(256)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// Both in turn, block by block, so that the ratio is measured under the same conditions.
void BM_MixerAgainstOpenAlSoft(benchmark::State& state)
{
    OurMix ours(static_cast<std::size_t>(state.range(0)));
    OpenAlMix theirs(static_cast<std::size_t>(state.range(0)));
    if (!theirs.ok) {
        state.SkipWithError("OpenAL Soft loopback device not available");
        return;
    }
    state.SetLabel("resampler: " + theirs.resampler);
    std::vector<float> out(kBlock * 2);
    double oursCpu = 0.0, theirsCpu = 0.0;
    for (auto _ : state) {
        double t = threadSeconds();
        ours.render(out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
        // One reading ends our share and starts theirs, so no time falls between the two.
        double u = threadSeconds();
        oursCpu += u - t;
        theirs.render(out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
        theirsCpu += threadSeconds() - u;
    }
    // Each mixer rendered this much sound, so both percentages share one divisor. A ratio above 1
    // means that OpenAL Soft used more CPU time.
    const double audio = static_cast<double>(state.iterations()) * kBlock / kOutputRate;
    state.counters["ours_core_pct"] = 100.0 * oursCpu / audio;
    state.counters["openal_core_pct"] = 100.0 * theirsCpu / audio;
    state.counters["openal_over_ours"] = theirsCpu / oursCpu;
}
BENCHMARK(BM_MixerAgainstOpenAlSoft)
    ->ArgName("voices")
    ->Arg(32)
    ->Arg(126)
    ->Arg(256)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);
#endif

// The largest file kept in memory (a quarter of the decoded-file cache: 64 MB of float samples,
// about three minutes of stereo at 48 kHz) played faster than the output rate on a device with a
// running output stream: how long setFrequency holds the caller (the user-interface thread) and
// how long the reduced copy takes to be made on the mixer's worker.
void BM_ReducedCopyOfTheLargestFile(benchmark::State& state)
{
    // The final 0 keeps a driver already chosen in the environment; otherwise the dummy driver
    // lets this run without sound hardware.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const DeviceOptions opt;
    // A stereo float frame takes 8 bytes, so a 64 MB quarter holds 8388608 frames, about 175 s at
    // 48 kHz.
    const std::size_t frames = opt.cacheBytes / 4 / (2 * sizeof(float));
    char tmpl[] = "/tmp/ml-bench-large-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    const std::filesystem::path dir = tmpl;
    VoiceSpec big;
    big.channels = 2;
    big.rate = kOutputRate;
    big.samples.resize(frames * 2);
    for (std::size_t n = 0; n < frames; ++n) {
        big.samples[2 * n] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(n) / kOutputRate));
        big.samples[2 * n + 1] = big.samples[2 * n];
    }
    writeFloatWave(dir / "big.msf", big);
    big.samples = {};
    double stallMs = 0.0, copyMs = 0.0;
    for (auto _ : state) {
        // Starts from an empty cache, so that the reduced copy has to be made and cannot be left
        // over from an earlier pass.
        SoundCache::shared().clear();
        auto device = Device::create(DeviceList::enumerate(), 1, opt);
        if (!device) {
            state.SkipWithError("no output device");
            // Leaves the loop rather than the function, so that the directory is still removed
            // below.
            break;
        }
        auto b = device->createSoundBufferFromFile((dir / "big.msf").string(), BufferDesc{});
        if (!b) std::abort();
        b->play(DSBPLAY_LOOPING);
        // Has to be read before setFrequency: if the worker added its copy first, the wait below
        // would never see a change.
        const std::size_t held = SoundCache::shared().heldBytes();
        const auto t0 = std::chrono::steady_clock::now();
        // 70000 is about 1.46 times the 48000 Hz output rate, fast enough to call for the reduced
        // copy.
        b->setFrequency(70000);
        const auto t1 = std::chrono::steady_clock::now();
        while (SoundCache::shared().heldBytes() == held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto t2 = std::chrono::steady_clock::now();
        // Both times start at t0, so copy_ms includes the stall. The wait polls every 5 ms, so
        // copy_ms can come out late by about that much.
        stallMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
        copyMs = std::chrono::duration<double, std::milli>(t2 - t0).count();
    }
    state.counters["stall_ms"] = stallMs;
    state.counters["copy_ms"] = copyMs;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_ReducedCopyOfTheLargestFile)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main(), which runs whatever was registered above; the OpenAL benchmarks are among them
// only when MEADOWLIGHT_HAVE_OPENAL is defined.
BENCHMARK_MAIN();
