// Sounds too large for the decoded-file cache, streamed from disk: an hour-long loop, the transport
// (stop, play, position) of a streamed voice, and streaming through a real output stream. (What a
// streamed voice faster than the output rate lets through is tested with the in-memory voices',
// in mix_quality_test.cpp.)
#include "platform/sound/DirectSound.h"
#include "platform/sound/SoundFile.h"
#include "WaveBytes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

using namespace platform::sound;
using wavetest::Encoding;
using wavetest::Format;

namespace {

// Resident memory of this process in bytes.
std::size_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t total = 0, resident = 0;
    statm >> total >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The value a 16-bit file gives back for x.
float pcm16(float x) { return static_cast<float>(std::lround(static_cast<double>(x) * 32767.0)) / 32768.0f; }

}  // namespace

TEST(LongLoops, AnHourLongStereoLoopPlaysItsLastMinuteAndWrapsToItsStart)
{
    SoundCache::shared().clear();
    wavetest::TempDir dir;
    const auto path = dir / "hour.msf";
    const std::uint64_t rate = 44100;
    const std::uint64_t frames = rate * 3600;
    const std::uint64_t lastMinute = frames - rate * 60;
    const Format format{Encoding::Pcm, 16, 2, static_cast<int>(rate)};
    {
        // A sparse file: the header, a first second of a constant, the last minute of a tone and
        // silence between.
        const std::string header = wavetest::waveBytes(format, {}, static_cast<long long>(frames * 4)).substr(0, 44);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(44 + frames * 4)), 0);
        std::string riff = header;
        const auto riffSize = static_cast<std::uint32_t>(36 + frames * 4);
        std::memcpy(riff.data() + 4, &riffSize, 4);
        ASSERT_EQ(pwrite(fd, riff.data(), riff.size(), 0), static_cast<ssize_t>(riff.size()));
        std::vector<float> head;
        for (std::uint64_t n = 0; n < rate; ++n) {
            head.push_back(0.25f);
            head.push_back(-0.25f);
        }
        const std::string headBytes = wavetest::sampleBytes(format, head);
        ASSERT_EQ(pwrite(fd, headBytes.data(), headBytes.size(), 44), static_cast<ssize_t>(headBytes.size()));
        const std::string tail = wavetest::sampleBytes(format, wavetest::sine(rate * 60, 100.0, 0.5, 2));
        ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(44 + lastMinute * 4)),
                  static_cast<ssize_t>(tail.size()));
        ::close(fd);
    }

    const std::size_t residentBefore = residentBytes();
    auto device = Device::createOffline(DeviceOptions{static_cast<int>(rate)});
    auto b = device->createSoundBufferFromFile(path.string(), BufferDesc{});
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->frames(), frames);
    EXPECT_EQ(b->channels(), 2);
    EXPECT_EQ(SoundCache::shared().heldBytes(), 0u) << "an hour of sound is not decoded";

    ASSERT_TRUE(b->setCurrentPosition(static_cast<std::uint32_t>(lastMinute)));
    ASSERT_TRUE(b->play(DSBPLAY_LOOPING));
    std::vector<float> out(rate * 2);
    for (std::uint64_t second = 0; second < 60; ++second) {
        device->render(out.data(), rate);
        for (std::uint64_t k = 0; k < rate; ++k) {
            const double v = 0.5 * std::sin(2.0 * M_PI * static_cast<double>(second * rate + k) / 100.0);
            ASSERT_FLOAT_EQ(out[2 * k], pcm16(static_cast<float>(v))) << "second " << second << " frame " << k;
            ASSERT_FLOAT_EQ(out[2 * k + 1], pcm16(static_cast<float>(v * 0.5))) << "second " << second << " frame " << k;
        }
    }
    // The hour is over: the loop goes on from its first frame.
    device->render(out.data(), rate);
    for (std::uint64_t k = 0; k < rate; ++k) {
        ASSERT_FLOAT_EQ(out[2 * k], pcm16(0.25f)) << k;
        ASSERT_FLOAT_EQ(out[2 * k + 1], pcm16(-0.25f)) << k;
    }
    EXPECT_EQ(b->getStatus().value_or(0), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    EXPECT_LT(residentBytes(), residentBefore + 32u * 1024u * 1024u) << "a small buffer, not the sound";
}

namespace {

// A sound streamed because the device's cache is tiny: mono, distinct values, 3 s at 8 kHz.
class Streamed : public ::testing::Test {
protected:
    void SetUp() override
    {
        SoundCache::shared().clear();
        for (std::size_t i = 0; i < kFrames; ++i) src.push_back(0.1f + 0.8f * static_cast<float>(i % 1009) / 1009.0f);
        wavetest::writeWave(dir / "s.msf", Format{Encoding::Float, 32, 1, 8000}, src);
        DeviceOptions o;
        o.outputRate = 8000;
        o.cacheBytes = 1024;
        device = Device::createOffline(o);
        b = device->createSoundBufferFromFile((dir / "s.msf").string(), BufferDesc{});
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(SoundCache::shared().entries(), 0u);
    }
    void TearDown() override
    {
        b.reset();
        device.reset();
        SoundCache::shared().setCapacity(DeviceOptions{}.cacheBytes);
    }
    std::vector<float> render(std::size_t frames)
    {
        std::vector<float> out(frames * 2);
        device->render(out.data(), frames);
        std::vector<float> left(frames);
        for (std::size_t k = 0; k < frames; ++k) left[k] = out[2 * k];
        return left;
    }

    static constexpr std::size_t kFrames = 24000;
    wavetest::TempDir dir;
    std::vector<float> src;
    std::unique_ptr<Device> device;
    std::unique_ptr<SecondaryBuffer> b;
};

}  // namespace

TEST_F(Streamed, StopKeepsThePositionPlayGoesOnFromItAndTheEndStopsAOneShot)
{
    ASSERT_TRUE(b->play(DSBPLAY_DEFAULT));
    auto out = render(5000);
    for (std::size_t k = 0; k < 5000; ++k) ASSERT_EQ(out[k], src[k]) << k;
    ASSERT_TRUE(b->stop());
    // The stop fades out within 10 ms (80 frames), then silence.
    out = render(200);
    EXPECT_EQ(std::vector<float>(out.begin() + 80, out.end()), std::vector<float>(120, 0.0f));
    ASSERT_TRUE(b->play(DSBPLAY_DEFAULT));
    out = render(kFrames);  // more than the rest of the sound, and more than one chunk
    for (std::size_t k = 0; k < kFrames - 5000; ++k) ASSERT_EQ(out[k], src[5000 + k]) << k;
    for (std::size_t k = kFrames - 5000; k < kFrames; ++k) ASSERT_EQ(out[k], 0.0f) << k;
    EXPECT_EQ(b->getStatus().value_or(99), 0u);
    // An ended one-shot starts over from the beginning.
    ASSERT_TRUE(b->play(DSBPLAY_DEFAULT));
    out = render(10);
    for (std::size_t k = 0; k < 10; ++k) ASSERT_EQ(out[k], src[k]) << k;
}

TEST_F(Streamed, ALoopWrapsWithoutAGapAndANewPositionTakesEffectWhilePlaying)
{
    ASSERT_TRUE(b->setCurrentPosition(kFrames - 300));
    ASSERT_TRUE(b->play(DSBPLAY_LOOPING));
    auto out = render(600);
    for (std::size_t k = 0; k < 600; ++k) ASSERT_EQ(out[k], src[(kFrames - 300 + k) % kFrames]) << k;
    ASSERT_TRUE(b->setCurrentPosition(1234));
    out = render(3 * kFrames);  // several times round
    for (std::size_t k = 0; k < 3 * kFrames; ++k) ASSERT_EQ(out[k], src[(1234 + k) % kFrames]) << k;
    // Play once from here: the loop's wrap no longer comes.
    ASSERT_TRUE(b->play(DSBPLAY_DEFAULT));
    out = render(kFrames);
    const std::size_t left = kFrames - 1234;
    for (std::size_t k = 0; k < left; ++k) ASSERT_EQ(out[k], src[1234 + k]) << k;
    EXPECT_EQ(out[left + 5], 0.0f);
    EXPECT_EQ(b->getStatus().value_or(99), 0u);
}

TEST_F(Streamed, ManyVoicesOfOneStreamedFileEachKeepTheirOwnPlace)
{
    auto c = device->createSoundBufferFromFile((dir / "s.msf").string(), BufferDesc{});
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(b->setVolume(-600));  // about half each, so the sum stays within full scale
    ASSERT_TRUE(c->setVolume(-600));
    ASSERT_TRUE(c->setCurrentPosition(7000));
    ASSERT_TRUE(b->play(DSBPLAY_LOOPING));
    ASSERT_TRUE(c->play(DSBPLAY_LOOPING));
    const float g = std::pow(10.0f, -600.0f / 2000.0f);
    const auto out = render(30000);
    for (std::size_t k = 0; k < 30000; ++k)
        ASSERT_NEAR(out[k], g * (src[k % kFrames] + src[(7000 + k) % kFrames]), 1e-6) << k;
}

TEST(StreamedOnAStream, AStreamedLoopPlaysStopsAndGoesWhileTheAudioThreadMixes)
{
    SoundCache::shared().clear();
    wavetest::TempDir dir;
    wavetest::writeWave(dir / "s.msf", Format{Encoding::Pcm, 16, 2, 44100}, wavetest::sine(88200, 100.0, 0.5, 2));
    const DeviceList list = DeviceList::enumerate();
    ASSERT_GE(list.count(), 1);
    DeviceOptions o;
    o.cacheBytes = 4096;
    auto device = Device::create(list, 1, o);
    ASSERT_NE(device, nullptr);
    auto b = device->createSoundBufferFromFile((dir / "s.msf").string(), BufferDesc{});
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->play(DSBPLAY_LOOPING));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_TRUE(b->setCurrentPosition(44100));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Faster than the output rate and back: the worker fills the ring at another level meanwhile.
    for (int hz : {100000, 70000, 0}) {
        ASSERT_TRUE(b->setFrequency(hz));
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    EXPECT_EQ(b->getStatus().value_or(0), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    ASSERT_TRUE(b->stop());
    ASSERT_TRUE(b->play(DSBPLAY_DEFAULT));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    b.reset();  // removed while the worker may be filling it
    device.reset();
    SoundCache::shared().setCapacity(DeviceOptions{}.cacheBytes);
}
