#pragma once
// The channel pool: slots 0 to N of secondary buffers on the chosen output device, the rotation
// pointer, the per-channel fade state, the volume and pan scales, and the play routine that
// starts a sound on a channel.
//
// Slots: the rotation uses the channels 1 to N - 1; slots 0 and N serve only a looped sound whose
// recorded channel names them. An idle channel holds the placeholder "buffer.msf".

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sound/DirectSound.h"

namespace ml {

// --- ChannelPool
extern std::vector<std::unique_ptr<platform::sound::SecondaryBuffer>> oChannelBuffers;  // slots 0..N
extern std::int32_t lChannelCount;   // N: the environment's channel count
extern std::int32_t lBufferCount;    // upper slot index of the pool as last built
extern std::int32_t lNextChannel;    // rotation pointer
extern std::string sSoundFolder;     // folder of the sound files, with a trailing separator
extern bool bDirectSoundReady;
extern std::vector<bool> bChannelFading;              // 0..N
extern std::vector<std::int32_t> lChannelFadeTarget;  // 0..N
extern std::vector<std::int32_t> lChannelFadeLevel;   // 0..N
extern std::vector<std::int32_t> lChannelFadeOut;     // 0..N, 1 = fade out and stop
extern std::unique_ptr<platform::sound::Device> ds;  // the device object
extern std::optional<platform::sound::DeviceList> DSEnum;  // the output devices

namespace DX8Sound {

// sSoundFolder := folder followed by a separator.
void SetSoundFolder(const std::string& folder);
// Releases the slot's buffer and creates a new one from the file (relative to sSoundFolder); a
// missing, unreadable or unsafe file leaves the slot empty. rate 0 = 22050.
void LoadChannel(std::int32_t slot, const std::string& fileName, std::int32_t rate = 0);
// Has the device decode in the background the files of the in-memory sound table's one-shots that
// a draw can pick, so that no sound's first play decodes its file on this thread, and the
// environment's sounds take their memory when it loads rather than one by one over the hours it
// plays. Under "Mute All" it does nothing; clearing the box calls it.
void PrefetchSoundTable();
// Stops the slot, releases its buffer and reloads the placeholder.
void ReleaseChannel(std::int32_t slot);
// Device level of a volume 0..100 (v <= 0: -6000; else v * 60 - 6000).
std::int32_t VolumeToLevel(std::int32_t volume);
// Device pan of a pan 0..100 (0: -10000; 100: +10000; else p * 100 - 5000).
std::int32_t PanToDevice(std::int32_t pan);
// Sets the slot's level by the volume scale; a failure clears the slot's fade flag. A slot
// beyond the pool does nothing. Returns whether the device took the level.
bool SetChannelVolume(std::int32_t slot, std::int32_t volume);
// Sets the slot's pan by the pan scale; failures ignored.
void SetChannelPan(std::int32_t slot, std::int32_t pan);

// The play routine. Chooses the channel (a looped sound keeps its recorded channel), reloads it
// from <sSoundKey>.msf, shows the sound's picture, sets pan, frequency and volume (or starts a
// fade-in) and plays. Returns true when a sound was started (or a held loop kept playing with
// the new values). Database failures are thrown to the caller.
bool PlaySound(const std::string& sSoundKey, std::int32_t iVolume, std::int32_t bytPan, std::int32_t& bLoop,
               const std::string& sTitle, std::int32_t lFrequency, std::int32_t lRow);

// The buffer in a slot, or nullptr (empty slot or beyond the pool).
platform::sound::SecondaryBuffer* Buffer(std::int32_t slot);

}  // namespace DX8Sound

namespace modX {

// lNextChannel + 1, back to 1 after N - 1.
void NextChannel();
// Stops every channel and rebuilds the pool (unless the main window loads); schedulers off
// around it and on afterwards.
void ResetAllChannels();

}  // namespace modX

namespace engine {

// Builds the pool of AmountOfBuffer + 1 placeholder slots on the device chosen in the driver
// list (Host().Combo4ListIndex + 1). Sets bDirectSoundReady on success.
void SetupDX8Sound(std::int32_t AmountOfBuffer, const std::string& DefaultFile);
// Re-dimensions the four fade arrays to 0..n, keeping the values of the remaining slots.
void ResizeFadeArrays(std::int32_t n);
// Fills DSEnum from the platform's device list.
void EnumerateDevices();

// How SetupDX8Sound makes its device (tests pass an offline device). nullptr restores SDL output.
using DeviceFactory = std::function<std::unique_ptr<platform::sound::Device>(const platform::sound::DeviceList&, int entry)>;
void SetDeviceFactory(DeviceFactory factory);

}  // namespace engine
}  // namespace ml
