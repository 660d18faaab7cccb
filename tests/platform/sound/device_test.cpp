// Output devices over SDL (the tests run with SDL's dummy driver).
#include "platform/sound/DirectSound.h"
#include "platform/sound/SoundFile.h"
#include "WaveBytes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace platform::sound;
using wavetest::Encoding;
using wavetest::Format;

// Works on the device list and on devices that run a live output stream. The stream's own thread
// mixes while the test goes on, so results are read from outside: from a buffer's status, or from
// the bytes the shared cache holds. Tests that load sounds empty that process-wide cache first,
// write waves to a temporary directory, load them through the device, and let buffers go before
// the device.
TEST(DeviceList, TheFirstEntryIsTheSystemDefaultOutput)
{
    const DeviceList list = DeviceList::enumerate();
    ASSERT_GE(list.count(), 1);
    EXPECT_EQ(list.description(1), "Primary Sound Driver");
    EXPECT_EQ(list.guid(1), std::string());
    EXPECT_EQ(list.description(0), "");
    EXPECT_EQ(list.description(list.count() + 1), "");
    // Entries count from 1. An index outside the list gives no guid at all, which differs from an
    // entry whose guid is an empty string.
    EXPECT_EQ(list.guid(0), std::nullopt);
    EXPECT_EQ(list.guid(list.count() + 1), std::nullopt);
}

TEST(Device, CreationOnAnEntryOutsideTheListFails)
{
    const DeviceList list = DeviceList::enumerate();
    EXPECT_EQ(Device::create(list, 0), nullptr);
    EXPECT_EQ(Device::create(list, list.count() + 1), nullptr);
    // Index 1 is the default output on a filled list, but here it is already count() + 1.
    EXPECT_EQ(Device::create(DeviceList({}), 1), nullptr);
}

TEST(Device, TheDefaultOutputOpensAndPlaysASoundToItsEnd)
{
    SoundCache::shared().clear();
    wavetest::TempDir dir;
    wavetest::writeWave(dir / "short.msf", Format{Encoding::Pcm, 16, 2, 22050}, wavetest::sine(2205, 50.0, 0.5, 2));
    wavetest::writeWave(dir / "loop.msf", Format{Encoding::Pcm, 16, 1, 44100}, wavetest::sine(4410, 100.0));

    const DeviceList list = DeviceList::enumerate();
    auto device = Device::create(list, 1);
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(device->isOffline());
    EXPECT_GT(device->outputRate(), 0);
    EXPECT_TRUE(device->setCooperativeLevel(0, 1));

    auto loop = device->createSoundBufferFromFile((dir / "loop.msf").string(), BufferDesc{});
    auto once = device->createSoundBufferFromFile((dir / "short.msf").string(), BufferDesc{});
    ASSERT_NE(loop, nullptr);
    ASSERT_NE(once, nullptr);
    ASSERT_TRUE(loop->play(DSBPLAY_LOOPING));
    ASSERT_TRUE(once->play(DSBPLAY_DEFAULT));
    EXPECT_EQ(once->getStatus(), DSBSTATUS_PLAYING);

    // A tenth of a second of sound: the stream's thread mixes it and reports its end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The deadline only bounds a failing run. A status that can't be read also differs from 0, so
    // it keeps the wait going instead of passing for the end.
    while (once->getStatus() != 0u && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(once->getStatus(), 0u);
    // The loop is a tenth of a second long too and started first, so it still plays only because
    // it wrapped.
    EXPECT_EQ(loop->getStatus(), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
}

TEST(Device, BuffersComeAndGoWhileTheStreamMixes)
{
    // The engine reloads a channel twice for every sound it starts; the stream thread must never see
    // a buffer that is gone.
    SoundCache::shared().clear();
    wavetest::TempDir dir;
    wavetest::writeWave(dir / "a.msf", Format{Encoding::Pcm, 16, 1, 44100}, wavetest::sine(441, 20.0));
    DeviceOptions opt;
    // Short periods bring the stream thread round more often, so more mixes fall between the
    // replacements below.
    opt.periodFrames = 64;
    auto device = Device::create(DeviceList::enumerate(), 1, opt);
    ASSERT_NE(device, nullptr);
    std::vector<std::unique_ptr<SecondaryBuffer>> channels(16);
    for (int round = 0; round < 400; ++round) {
        auto& slot = channels[static_cast<std::size_t>(round) % channels.size()];
        // From round 16 on the slot is occupied: the new buffer is made first, then the assignment
        // destroys the old one, possibly in mid-sound.
        slot = device->createSoundBufferFromFile((dir / "a.msf").string(), BufferDesc{});
        ASSERT_NE(slot, nullptr);
        slot->setVolume(-(round % 50) * 100);
        slot->setPan((round % 21 - 10) * 1000);
        // Round 399 gives 47900 Hz; volume runs from 0 to -4900 and pan from -10000 to 10000, all
        // within the accepted ranges.
        slot->setFrequency(8000 + round * 100);
        slot->play(round % 3 == 0 ? DSBPLAY_LOOPING : DSBPLAY_DEFAULT);
        if (round % 40 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    channels.clear();
    device.reset();
}

TEST(Device, AFastVoiceOnARunningStreamGetsItsReducedCopyFromTheMixersWorker)
{
    // The caller sets the rate and goes on; the copy comes from the mixer's worker. A device that
    // goes while a long copy is being made stops the copy and closes at once.
    SoundCache::shared().clear();
    wavetest::TempDir dir;
    wavetest::writeWave(dir / "short.msf", Format{Encoding::Float, 32, 2, 44100}, wavetest::sine(44100, 50.0, 0.5, 2));
    wavetest::writeWave(dir / "long.msf", Format{Encoding::Float, 32, 2, 44100},
                        wavetest::sine(44100 * 30, 50.0, 0.5, 2));
    auto device = Device::create(DeviceList::enumerate(), 1);
    ASSERT_NE(device, nullptr);
    auto b = device->createSoundBufferFromFile((dir / "short.msf").string(), BufferDesc{});
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->play(DSBPLAY_LOOPING));
    // Taken after the load and before the rate change, so later growth comes from the reduced copy
    // alone.
    const std::size_t held = SoundCache::shared().heldBytes();
    ASSERT_TRUE(b->setFrequency(70000));
    // At least 30 seconds (6000 waits of 5 ms) before giving up.
    for (int wait = 0; wait < 6000 && SoundCache::shared().heldBytes() == held; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(SoundCache::shared().heldBytes(), held) << "the copy was made";
    EXPECT_EQ(b->getStatus(), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);

    auto longer = device->createSoundBufferFromFile((dir / "long.msf").string(), BufferDesc{});
    ASSERT_NE(longer, nullptr);
    ASSERT_TRUE(longer->setFrequency(100000));
    ASSERT_TRUE(longer->play(DSBPLAY_LOOPING));
    // No check follows: a close that never returned would show as a hang.
    b.reset();
    longer.reset();
    device.reset();
}
