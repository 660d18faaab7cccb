// Reading sound files: every WAVE variant decodes to the same waveform, hostile files are refused
// without harm, and the cache of decoded files.
#include "platform/sound/DirectSound.h"
#include "platform/sound/SoundFile.h"
#include "WaveBytes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fcntl.h>
#include <functional>
#include <random>

using namespace platform::sound;
using wavetest::Encoding;
using wavetest::Format;

namespace {

struct FormatCase {
    const char* name;
    Format format;
    double tolerance;  // the quantisation of the stored width
};

// The folder belongs to the fixture object, so the cases can all use the same file name without
// meeting each other's files.
class WaveVariants : public ::testing::TestWithParam<FormatCase> {
protected:
    wavetest::TempDir dir;
};

}  // namespace

TEST_P(WaveVariants, DecodeToTheSameWaveform)
{
    const FormatCase c = GetParam();
    const std::size_t frames = 3000;
    const auto src = wavetest::sine(frames, 73.0, 0.8, c.format.channels);
    const auto path = dir / "sound.msf";
    wavetest::writeWave(path, c.format, src);

    const DecodeResult r = decodeWaveFile(path.string(), 1'000'000);
    ASSERT_EQ(r.error, DecodeError::None);
    ASSERT_NE(r.sound, nullptr);
    EXPECT_EQ(r.sound->channels, c.format.channels);
    EXPECT_EQ(r.sound->sampleRate, static_cast<std::uint32_t>(c.format.rate));
    ASSERT_EQ(r.sound->frames, frames);
    ASSERT_EQ(r.sound->samples.size(), src.size());
    // Keeps the largest error over all samples of both channels, so a single bad sample fails the
    // case and the message shows how far off it was.
    double worst = 0.0;
    for (std::size_t i = 0; i < src.size(); ++i)
        worst = std::max(worst, std::fabs(static_cast<double>(r.sound->samples[i]) - src[i]));
    EXPECT_LE(worst, c.tolerance);
}

// The tolerances follow the writer's rounding. At 8 bits half a step is about 0.004 against an
// allowance of 0.01; at 16 bits it is about 0.000015 against 0.0001. Float samples are stored bit
// for bit, so they must come back exactly. The lambda turns name into the test's suffix, so names
// must be unique and made of characters that gtest accepts.
INSTANTIATE_TEST_SUITE_P(
    Formats, WaveVariants,
    ::testing::Values(FormatCase{"pcm8", {Encoding::Pcm, 8, 1, 22050}, 1.0 / 100},
                      FormatCase{"pcm16", {Encoding::Pcm, 16, 1, 44100}, 1e-4},
                      FormatCase{"pcm16stereo", {Encoding::Pcm, 16, 2, 48000}, 1e-4},
                      FormatCase{"pcm24", {Encoding::Pcm, 24, 1, 44100}, 1e-6},
                      FormatCase{"pcm32", {Encoding::Pcm, 32, 2, 44100}, 1e-6},
                      FormatCase{"float", {Encoding::Float, 32, 1, 11025}, 0.0},
                      FormatCase{"extensible16", {Encoding::ExtensiblePcm, 16, 2, 44100}, 1e-4},
                      FormatCase{"extensible24", {Encoding::ExtensiblePcm, 24, 1, 96000}, 1e-6},
                      FormatCase{"extensiblefloat", {Encoding::ExtensibleFloat, 32, 2, 44100}, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// Builds a well-formed file of a different, big-endian chunk format, so that its refusal rests on
// the container type and not on damage.
std::string aiffBytes()
{
    auto be16 = [](std::string& s, std::uint32_t v) {
        s.push_back(static_cast<char>((v >> 8) & 0xff));
        s.push_back(static_cast<char>(v & 0xff));
    };
    auto be32 = [&](std::string& s, std::uint32_t v) {
        be16(s, v >> 16);
        be16(s, v & 0xffff);
    };
    const std::uint32_t frames = 1000;
    std::string comm = "COMM";
    // 18 bytes follow: channels (2), frame count (4), bits per sample (2) and the rate as a
    // ten-byte extended float.
    be32(comm, 18);
    be16(comm, 1);
    be32(comm, frames);
    be16(comm, 16);
    const unsigned char rate44100[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    comm.append(reinterpret_cast<const char*>(rate44100), sizeof rate44100);
    std::string ssnd = "SSND";
    // The size covers the two 4-byte fields below, offset and block size, plus two bytes a frame:
    // 8 + 2000 = 2008.
    be32(ssnd, 8 + frames * 2);
    be32(ssnd, 0);
    be32(ssnd, 0);
    // A ramp that the mask keeps in the positive 16-bit range: the last frame gives 999 * 37 =
    // 36963, which wraps to 4195.
    for (std::uint32_t i = 0; i < frames; ++i) be16(ssnd, (i * 37) & 0x7fff);
    std::string body = "AIFF" + comm + ssnd;
    std::string file = "FORM";
    be32(file, static_cast<std::uint32_t>(body.size()));
    return file + body;
}

std::string randomBytes(std::size_t n)
{
    // The seed is fixed and the generator's sequence is set by the C++ standard, so a failure can
    // be repeated with the same bytes.
    std::mt19937 rng(1234);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xff);
    return s;
}

// A WAVE file whose fmt chunk names the given channel count, with `frames` frames of 16-bit data.
std::string waveWithChannels(int channels, std::size_t frames)
{
    Format f{Encoding::Pcm, 16, channels, 44100};
    std::vector<float> samples(frames * static_cast<std::size_t>(std::max(channels, 1)), 0.25f);
    std::string bytes = wavetest::waveBytes(f, samples);
    if (channels == 0) {
        // fmt of zero channels and a zero block size, followed by some data all the same.
        bytes = wavetest::waveBytes(Format{Encoding::Pcm, 16, 1, 44100}, samples);
        // Offsets from the start of the file: the RIFF header takes 12 bytes, the fmt chunk's
        // header 8 and the format tag 2, which puts the channel count at 22. The block size
        // follows ten bytes later, at 32.
        bytes[22] = 0;  // channels
        bytes[23] = 0;
        bytes[32] = 0;  // block align
        bytes[33] = 0;
    }
    return bytes;
}

// bytes is a function, so the content is produced when the test runs and not while the cases are
// being registered. error is what decodeWaveFile must report for it.
struct BadCase {
    const char* name;
    DecodeError error;
    std::function<std::string()> bytes;
};

class HostileFiles : public ::testing::TestWithParam<BadCase> {
protected:
    wavetest::TempDir dir;
};

}  // namespace

TEST_P(HostileFiles, AreRefusedWithoutABuffer)
{
    // The shared cache outlives single tests; without clearing it, sounds left by an earlier test
    // would upset the count of entries at the end.
    SoundCache::shared().clear();
    const auto path = dir / "hostile.msf";
    wavetest::writeFile(path, GetParam().bytes());
    auto device = Device::createOffline();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->createSoundBufferFromFile(path.string(), BufferDesc{}), nullptr);
    // The device answers only with null, so the reason is read by decoding the same file directly
    // with the default cap.
    EXPECT_EQ(decodeWaveFile(path.string(), DeviceOptions{}.maxSamplesPerFile).error, GetParam().error);
    EXPECT_EQ(SoundCache::shared().entries(), 0u);
}

// The two lying headers declare 4294967280 and 50000000 data bytes but are followed by only 16
// samples, and both count as truncated. Zero channels make the file no WAVE at all, whereas three
// channels are valid but unsupported. The header-only case stops at byte 30, inside the fmt chunk,
// which runs from 12 to 36.
INSTANTIATE_TEST_SUITE_P(
    Bad, HostileFiles,
    ::testing::Values(
        BadCase{"Empty", DecodeError::NotWave, [] { return std::string(); }},
        BadCase{"RandomBytes", DecodeError::NotWave, [] { return randomBytes(5000); }},
        BadCase{"RandomBytesAfterARiffMark", DecodeError::NotWave, [] { return "RIFF" + randomBytes(5000); }},
        BadCase{"Aiff", DecodeError::NotWave, [] { return aiffBytes(); }},
        BadCase{"Truncated", DecodeError::Truncated,
                [] {
                    // The full file has 44 header bytes and 88200 data bytes. The cut at 1000
                    // keeps the header whole and leaves 956 bytes of data.
                    auto b = wavetest::waveBytes(Format{}, wavetest::sine(44100, 100.0));
                    return b.substr(0, 1000);
                }},
        BadCase{"HeaderClaimsBillionsOfFrames", DecodeError::Truncated,
                [] { return wavetest::waveBytes(Format{Encoding::Pcm, 8, 1, 8000}, std::vector<float>(16, 0.1f), 0xFFFFFFF0ll); }},
        BadCase{"HeaderClaimsMoreThanTheFileWithinTheCap", DecodeError::Truncated,
                [] { return wavetest::waveBytes(Format{}, std::vector<float>(16, 0.1f), 50'000'000ll); }},
        BadCase{"ZeroChannels", DecodeError::NotWave, [] { return waveWithChannels(0, 100); }},
        BadCase{"ThreeChannels", DecodeError::Unsupported, [] { return waveWithChannels(3, 100); }},
        BadCase{"NoFrames", DecodeError::Empty, [] { return wavetest::waveBytes(Format{}, {}); }},
        BadCase{"HeaderOnly", DecodeError::NotWave, [] { return wavetest::waveBytes(Format{}, {}).substr(0, 30); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SoundFiles, AMissingFileGivesNoBuffer)
{
    auto device = Device::createOffline();
    EXPECT_EQ(device->createSoundBufferFromFile("/nonexistent/folder/x.msf", BufferDesc{}), nullptr);
    wavetest::TempDir dir;
    // On Linux a folder can be opened for reading and fails only at the first read, so it is a
    // different case from a missing path.
    EXPECT_EQ(device->createSoundBufferFromFile((dir / "").string(), BufferDesc{}), nullptr)
        << "a folder is not a sound file";
}

TEST(SoundFiles, MoreSamplesThanTheCapAreRefusedAndTheCapItselfIsAccepted)
{
    SoundCache::shared().clear();
    wavetest::TempDir dir;
    DeviceOptions opt;
    // The cap counts samples over all channels, not frames: 1000 stereo frames make exactly 2000
    // and pass, 1001 make 2002 and are refused.
    opt.maxSamplesPerFile = 2000;
    auto device = Device::createOffline(opt);
    wavetest::writeWave(dir / "at.msf", Format{Encoding::Pcm, 16, 2, 44100}, wavetest::sine(1000, 50.0, 0.5, 2));
    wavetest::writeWave(dir / "over.msf", Format{Encoding::Pcm, 16, 2, 44100}, wavetest::sine(1001, 50.0, 0.5, 2));
    EXPECT_NE(device->createSoundBufferFromFile((dir / "at.msf").string(), BufferDesc{}), nullptr);
    EXPECT_EQ(device->createSoundBufferFromFile((dir / "over.msf").string(), BufferDesc{}), nullptr);
    EXPECT_EQ(decodeWaveFile((dir / "over.msf").string(), 2000).error, DecodeError::TooLarge);
}

TEST(SoundFiles, TheFormatComesFromTheFileNotFromTheDescription)
{
    SoundCache::shared().clear();
    wavetest::TempDir dir;
    wavetest::writeWave(dir / "s.msf", Format{Encoding::Pcm, 8, 1, 11025}, wavetest::sine(500, 50.0));
    auto device = Device::createOffline();
    // The description is consistent in itself (2 channels * 2 bytes = 4 a frame, * 22050 = 88200 a
    // second) but disagrees with the file in channels, width and rate. The expected values below
    // can therefore come only from the file.
    BufferDesc desc;
    desc.flags = 0xC0E2;
    desc.formatTag = 1;
    desc.channels = 2;
    desc.samplesPerSec = 22050;
    desc.bitsPerSample = 16;
    desc.blockAlign = 4;
    desc.avgBytesPerSec = 88200;
    auto b = device->createSoundBufferFromFile((dir / "s.msf").string(), desc);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->channels(), 1);
    EXPECT_EQ(b->sampleRate(), 11025u);
    EXPECT_EQ(b->frames(), 500u);
    EXPECT_EQ(b->getFrequency(), 11025);
}

namespace {

// Setting the time explicitly makes two quick writes differ for certain, whatever the resolution
// of the file system's clock. The function returns void because ASSERT_EQ needs that; a failure
// here leaves this helper but does not stop the calling test.
void setMtime(const std::filesystem::path& p, long seconds)
{
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

}  // namespace

TEST(SoundCacheTest, TheSameFileGivesTheSameDecodedDataAndAChangedFileIsReloaded)
{
    wavetest::TempDir dir;
    SoundCache cache(64u * 1024u * 1024u);
    const auto path = dir / "c.msf";
    wavetest::writeWave(path, Format{}, std::vector<float>(1000, 0.25f));
    setMtime(path, 1'000'000);
    // This pointer is kept to the end of the test. It keeps the first decoded sound alive, so a
    // later one cannot land at the same address and look like a cache hit.
    const auto a = cache.load(path.string(), 1'000'000).sound;
    const auto b = cache.load(path.string(), 1'000'000).sound;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(cache.entries(), 1u);

    // Same size, new content and time: reloaded.
    wavetest::writeWave(path, Format{}, std::vector<float>(1000, -0.5f));
    setMtime(path, 1'000'100);
    const auto c = cache.load(path.string(), 1'000'000).sound;
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c.get(), a.get());
    EXPECT_NEAR(c->samples[10], -0.5f, 1e-4);
    EXPECT_NEAR(a->samples[10], 0.25f, 1e-4) << "a sound in use is never changed";
    // The reloaded sound takes the place of the old entry instead of adding a second one for the
    // same path.
    EXPECT_EQ(cache.entries(), 1u);

    // Another size: reloaded too.
    wavetest::writeWave(path, Format{}, std::vector<float>(2000, 0.125f));
    // The time is the same as for the previous version, so only the size tells the two files
    // apart.
    setMtime(path, 1'000'100);
    const auto d = cache.load(path.string(), 1'000'000).sound;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->frames, 2000u);

    // A file that became unreadable is not served from the cache.
    std::filesystem::remove(path);
    EXPECT_EQ(cache.load(path.string(), 1'000'000).sound, nullptr);
}

TEST(SoundCacheTest, LeastRecentlyUsedFilesGoWhenTheBoundIsPassed)
{
    wavetest::TempDir dir;
    // The bound is measured in decoded float bytes, not in file size: each file takes 4000 bytes,
    // so four of them fill the 16000 exactly and the fifth forces one out.
    const std::size_t oneFile = 1000 * sizeof(float);
    SoundCache cache(4 * oneFile);
    for (const char* name : {"a", "b", "c", "d", "e"})
        wavetest::writeWave(dir / name, Format{}, std::vector<float>(1000, 0.1f));
    // Holding a and b keeps their memory in use after eviction, which gives the pointer
    // comparisons below their meaning: a fresh decode must have a different address.
    const auto a = cache.load((dir / "a").string(), 1'000'000).sound;
    const auto b = cache.load((dir / "b").string(), 1'000'000).sound;
    cache.load((dir / "c").string(), 1'000'000);
    cache.load((dir / "d").string(), 1'000'000);
    EXPECT_EQ(cache.load((dir / "a").string(), 1'000'000).sound.get(), a.get());  // a is now the newest
    cache.load((dir / "e").string(), 1'000'000);                                    // b goes
    EXPECT_EQ(cache.entries(), 4u);
    EXPECT_LE(cache.heldBytes(), 4 * oneFile);
    // a is checked before b, because loading b again pushes out another file.
    EXPECT_EQ(cache.load((dir / "a").string(), 1'000'000).sound.get(), a.get());
    EXPECT_NE(cache.load((dir / "b").string(), 1'000'000).sound.get(), b.get());
}

TEST(SoundCacheTest, AFileTooLargeForTheBoundIsCheckedAndStreamedNotDecoded)
{
    wavetest::TempDir dir;
    // 2000 interleaved values are 1000 stereo frames. Decoded they would need 8000 bytes, twice
    // the 4000 that the cache below may hold.
    wavetest::writeWave(dir / "long", Format{Encoding::Pcm, 16, 2, 22050}, std::vector<float>(2000, 0.1f));
    SoundCache tiny(1000 * sizeof(float));
    const DecodeResult r = tiny.load((dir / "long").string(), 1'000'000);
    EXPECT_EQ(r.sound, nullptr);
    ASSERT_NE(r.stream, nullptr);
    EXPECT_EQ(r.stream->frames, 1000u);
    EXPECT_EQ(r.stream->channels, 2);
    EXPECT_EQ(r.stream->sampleRate, 22050u);
    // A streamed file takes up neither an entry nor any of the bound.
    EXPECT_EQ(tiny.entries(), 0u);
    EXPECT_EQ(tiny.heldBytes(), 0u);

    // The checks of a decoded file hold for a streamed one: a cut-off file is refused.
    wavetest::writeWave(dir / "cut", Format{Encoding::Pcm, 16, 2, 22050}, std::vector<float>(2000, 0.1f));
    // The file shrinks from 4044 to 3944 bytes while its header still declares 4000 bytes of data.
    std::filesystem::resize_file(dir / "cut", std::filesystem::file_size(dir / "cut") - 100);
    const DecodeResult cut = tiny.load((dir / "cut").string(), 1'000'000);
    EXPECT_EQ(cut.stream, nullptr);
    EXPECT_EQ(cut.error, DecodeError::Truncated);
}

TEST(SoundCacheTest, PrefetchedFilesAreDecodedOnceInTheBackgroundAndTheRestOnlyChecked)
{
    wavetest::TempDir dir;
    const Format stereo{Encoding::Pcm, 16, 2, 48000};
    // Two seconds of stereo each: long enough that a load right after the prefetch call meets the
    // worker decoding the same file.
    for (const char* name : {"a", "b"}) wavetest::writeWave(dir / name, stereo, std::vector<float>(192000, 0.2f));
    wavetest::writeWave(dir / "long", stereo, std::vector<float>(800000, 0.1f));
    // The bound is 8000000 bytes. "long" would decode to 3200000, above the quarter of 2000000,
    // while "a" and "b" need 768000 each and can both be held.
    SoundCache cache(2'000'000 * sizeof(float));  // "long" is above a quarter of it: streamed
    const std::string a = (dir / "a").string(), b = (dir / "b").string(), gone = (dir / "gone").string(),
                      streamed = (dir / "long").string();

    // b stands first so that the load below is likely to meet it in progress. The missing file
    // sits in the middle to show that a failure does not keep the worker from the names after it.
    cache.prefetch({b, gone, a, streamed}, 1'000'000);
    const auto first = cache.load(b, 1'000'000).sound;
    ASSERT_NE(first, nullptr);
    // The load waited for b at most; a may still be on its way, so the checks of what is held have
    // to come after this.
    cache.waitForPrefetch();
    EXPECT_TRUE(cache.holds(a));
    EXPECT_TRUE(cache.holds(b));
    EXPECT_FALSE(cache.holds(gone));
    EXPECT_FALSE(cache.holds(streamed));
    EXPECT_EQ(cache.entries(), 2u);
    // The same address as first shows that the load and the worker ended up with one shared
    // result, whichever of them came to the file first.
    EXPECT_EQ(cache.load(b, 1'000'000).sound.get(), first.get()) << "the file was decoded a second time";
    EXPECT_NE(cache.load(streamed, 1'000'000).stream, nullptr);

    // A file held already is not decoded again; a list naming it only refreshes its place.
    const auto heldA = cache.load(a, 1'000'000).sound;
    cache.prefetch({a}, 1'000'000);
    cache.waitForPrefetch();
    EXPECT_EQ(cache.load(a, 1'000'000).sound.get(), heldA.get());
}
