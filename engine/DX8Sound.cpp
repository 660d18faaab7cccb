#include "engine/DX8Sound.h"
#include "state/Steps.h"

#include <algorithm>

#include "state/ProgramState.h"
#include "state/ProgramTimer.h"
#include "engine/EngineHost.h"
#include "engine/EngineState.h"
#include "engine/EngineTimers.h"
#include "engine/Guards.h"
#include "engine/SoundMatrix.h"
#include "engine/Sql.h"

namespace ml {

using platform::sound::BufferDesc;
using platform::sound::SecondaryBuffer;

std::vector<std::unique_ptr<SecondaryBuffer>> oChannelBuffers;
std::int32_t lChannelCount = 0;
std::int32_t lBufferCount = 0;
std::int32_t lNextChannel = 0;
std::string sSoundFolder;
bool bDirectSoundReady = false;
std::vector<bool> bChannelFading;
std::vector<std::int32_t> lChannelFadeTarget;
std::vector<std::int32_t> lChannelFadeLevel;
std::vector<std::int32_t> lChannelFadeOut;
std::unique_ptr<platform::sound::Device> ds;
std::optional<platform::sound::DeviceList> DSEnum;

namespace {

bool gPlayBusy = false;

engine::DeviceFactory& Factory() {
    static engine::DeviceFactory f;
    return f;
}

bool FadeSlot(std::int32_t slot) {
    return slot >= 0 && static_cast<std::size_t>(slot) < bChannelFading.size() &&
           static_cast<std::size_t>(slot) < lChannelFadeTarget.size() &&
           static_cast<std::size_t>(slot) < lChannelFadeLevel.size() && static_cast<std::size_t>(slot) < lChannelFadeOut.size();
}

// A file name inside the sound folder: no separator, no "..", no control character.
bool SafeFileName(const std::string& name) {
    if (name.empty() || name.size() > 64 || name.find("..") != std::string::npos) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':') return false;
    return true;
}

}  // namespace

namespace DX8Sound {

void SetSoundFolder(const std::string& folder) {
    sSoundFolder = folder;
    if (sSoundFolder.empty() || (sSoundFolder.back() != '/' && sSoundFolder.back() != '\\')) sSoundFolder += '/';
}

SecondaryBuffer* Buffer(std::int32_t slot) {
    if (slot < 0 || static_cast<std::size_t>(slot) >= oChannelBuffers.size()) return nullptr;
    return oChannelBuffers[slot].get();
}

void LoadChannel(std::int32_t slot, const std::string& fileName, std::int32_t rate) {
    if (rate == 0) rate = 22050;
    BufferDesc desc;
    desc.flags = platform::sound::DSBCAPS_STATIC | platform::sound::DSBCAPS_CTRLFREQUENCY | platform::sound::DSBCAPS_CTRLPAN |
                 platform::sound::DSBCAPS_CTRLVOLUME | platform::sound::DSBCAPS_STICKYFOCUS | platform::sound::DSBCAPS_GLOBALFOCUS;
    desc.formatTag = 1;
    desc.channels = 2;
    desc.samplesPerSec = static_cast<std::uint32_t>(rate);
    desc.bitsPerSample = 16;
    desc.blockAlign = 4;
    desc.avgBytesPerSec = static_cast<std::uint32_t>(rate) * 4u;
    if (slot < 0 || static_cast<std::size_t>(slot) >= oChannelBuffers.size()) return;
    oChannelBuffers[slot].reset();
    if (!ds || !SafeFileName(fileName)) return;
    try {
        oChannelBuffers[slot] = ds->createSoundBufferFromFile(sSoundFolder + fileName, desc);
    } catch (...) {
        oChannelBuffers[slot].reset();
    }
}

void PrefetchSoundTable() {
    if (!ds || !vSoundMatrix) return;
    // Under "Mute All" no draw plays anything: the files are decoded when the box is cleared.
    if (engine::Host().Check7.Ticked()) return;
    std::vector<std::string> paths;
    for (int r = 0; r < vSoundMatrix->rows(); ++r) {
        // The one-shots a draw can pick: the loops are loaded when they start, and a sound marked
        // never to play or of rarity nought is never drawn (its rarity does not drift either).
        if (vSoundMatrix->at(colNeverPlay, r).toInt(0) == 1) continue;
        if (IsLoopCategory(vSoundMatrix->at(colCategory, r).toText(""))) continue;
        if (vSoundMatrix->at(colRarity, r).toInt(0) == 0) continue;
        const std::string key = vSoundMatrix->key(r);
        if (!engine::IsSafeSoundKey(key)) continue;
        // A file named twice is found held the second time.
        paths.push_back(sSoundFolder + key + sSoundExt);
    }
    ds->prefetchFiles(std::move(paths));
}

void ReleaseChannel(std::int32_t slot) {
    if (SecondaryBuffer* b = Buffer(slot)) b->stop();
    if (slot >= 0 && static_cast<std::size_t>(slot) < oChannelBuffers.size()) oChannelBuffers[slot].reset();
    LoadChannel(slot, "buffer.msf");
}

std::int32_t VolumeToLevel(std::int32_t volume) { return volume <= 0 ? -6000 : volume * 60 - 6000; }

std::int32_t PanToDevice(std::int32_t pan) {
    if (pan == 0) return -10000;
    if (pan == 100) return 10000;
    return pan * 100 - 5000;
}

bool SetChannelVolume(std::int32_t slot, std::int32_t volume) {
    if (slot > lBufferCount) return false;
    bool ok = false;
    // The level is computed in 16 bits: a volume whose product leaves that range fails.
    if (volume <= 546) {
        SecondaryBuffer* b = Buffer(slot);
        ok = b && b->setVolume(VolumeToLevel(volume));
    }
    if (!ok && FadeSlot(slot)) bChannelFading[slot] = false;
    return ok;
}

void SetChannelPan(std::int32_t slot, std::int32_t pan) {
    if (SecondaryBuffer* b = Buffer(slot)) b->setPan(PanToDevice(pan));
}

bool PlaySound(const std::string& sSoundKey, std::int32_t iVolume, std::int32_t bytPan, std::int32_t& bLoop,
               const std::string& sTitle, std::int32_t lFrequency, std::int32_t lRow) {
    (void)sTitle;
    (void)lRow;  // the row is found again by its key below
    // Busy mark.
    if (gPlayBusy) DoEvents();
    gPlayBusy = true;

    auto finish = [&](bool started) {
        bPreviewFrequency = false;
        bPreviewPan = false;
        gPlayBusy = false;
        DoEvents();
        gPlayBusy = false;
        return started;
    };

    // The current sound table.
    modX::LoadSoundTable();
    const std::string table = engine::EnvTable(sCurrentEnvKey);
    auto heldByLoop = [&](std::int32_t ch, const std::string& exceptKey) {
        platform::db::Recordset rs = engine::Execute("select pk from " + table + " where h=1 and i=?", {ch});
        for (; !rs.eof(); rs.moveNext())
            if (exceptKey.empty() || TrimBlanks(rs.field("pk").toText("")) != TrimBlanks(exceptKey)) return true;
        return false;
    };
    // One full cycle of the rotation channels, then the search gives up.
    const std::int32_t cycle = std::max<std::int32_t>(1, lChannelCount - 1) + 1;

    // Choose the channel.
    bool held = false;
    bool free = true;
    if (bLoop == 1) {
        // The loop is the sound named by the call (its own key), whatever the selection is.
        platform::db::Recordset rs = engine::Execute("select h, i from " + table + " where pk = ?", {sSoundKey});
        if (rs.eof())
            throw platform::db::DbError(platform::db::ErrorKind::Statement, "The looped sound has no row in the sound table.");
        const std::int64_t i = rs.field("i").toInt(0);
        const std::int64_t h = rs.field("h").toInt(0);
        // A recorded channel counts when it lies in the pool and no other running loop holds it.
        if (i <= 0 || i > lChannelCount || (h != 1 && heldByLoop(static_cast<std::int32_t>(i), sSoundKey))) {
            modX::NextChannel();
            std::int32_t tries = 0;
            while (heldByLoop(lNextChannel, {})) {
                if (++tries >= cycle) {
                    free = false;
                    break;
                }
                modX::NextChannel();
            }
        } else {
            lNextChannel = static_cast<std::int32_t>(i);
            held = (h == 1);
        }
        if (!free) return finish(false);
        if (!held) {
            // The claim is made by the sound's key.
            engine::Execute("update " + table + " set h = 1, i = ? where pk = ?", {lNextChannel, sSoundKey});
            modX::LoadSoundTable();
        }
        modX::FindSoundRow();
    } else {
        // A pointer left beyond the pool (the channel count was lowered while no loop moved it)
        // goes back into the rotation first, as a loop's recorded channel does.
        if (lNextChannel > lChannelCount) modX::NextChannel();
        std::int32_t tries = 0;
        while (heldByLoop(lNextChannel, {})) {
            if (++tries >= cycle) {
                free = false;
                break;
            }
            modX::NextChannel();
        }
        if (!free) return finish(false);
    }
    const std::int32_t ch = lNextChannel;

    // Load the channel.
    if (!held && !(bPreviewPan && bPreviewFrequency)) {
        LoadChannel(ch, "buffer.msf");
        if (ch > lChannelCount) return finish(false);
        const std::string key = TrimBlanks(sSoundKey);
        if (engine::IsSafeSoundKey(key)) {
            LoadChannel(ch, key + sSoundExt);
        } else if (static_cast<std::size_t>(ch) < oChannelBuffers.size()) {
            oChannelBuffers[ch].reset();
        }
        // A new sound on the channel ends a pending fade-out of the sound it replaced.
        if (FadeSlot(ch)) lChannelFadeOut[ch] = 0;
    }

    // Picture.
    if (bShowImageWithSound && engine::Host().Check27.Ticked() && vSoundMatrix) {
        const int r = vSoundMatrix->findKey(sSoundKey);
        if (r >= 0) {
            const std::string img = vSoundMatrix->at(colImageLink, r).toText("");
            if (!TrimBlanks(img).empty() && engine::Host().DisplayNewImage) engine::Host().DisplayNewImage(img, false);
        }
    }

    // Pan.
    SetChannelPan(ch, bytPan);
    // A channel beyond the pool plays nothing.
    if (ch > lBufferCount) return finish(false);
    // Frequency: a rate of 0 (a Null or 0 stored frequency, the re-apply of a loop) plays the
    // sound file at its own rate, so a 48 kHz or 22.05 kHz file keeps its true pitch.
    SecondaryBuffer* buf = Buffer(ch);
    if (buf) buf->setFrequency(lFrequency == 0 ? platform::sound::DSBFREQUENCY_ORIGINAL : lFrequency);
    // Volume.
    const bool fadeBox = engine::Host().Check15.Ticked();
    if (fadeBox && bLoop == 1 && !held && !bPreviewVolume) {
        if (FadeSlot(ch)) {
            bChannelFading[ch] = true;
            lChannelFadeTarget[ch] = iVolume;
            lChannelFadeLevel[ch] = 1;
            engine::Timer12().Wake();  // the fade timer rests while nothing fades
        }
        SetChannelVolume(ch, 0);
    } else if ((!fadeBox && bLoop == 1) || bLoop != 1 || held) {
        if (FadeSlot(ch)) {
            bChannelFading[ch] = false;
            lChannelFadeLevel[ch] = iVolume;
        }
        SetChannelVolume(ch, iVolume);
    }
    // Start.
    bool started = false;
    if (FadeSlot(ch) && lChannelFadeOut[ch] == 1 && iVolume <= 0) {
        if (buf) buf->stop();
        engine::Execute("update " + table + " set h = 0 where pk = ?", {sSoundKey});
        modX::LoadSoundTable();
        bChannelFading[ch] = false;
        lChannelFadeOut[ch] = 0;
    } else if (buf) {
        started = buf->play(bLoop == 1 ? platform::sound::DSBPLAY_LOOPING : platform::sound::DSBPLAY_DEFAULT);
    }
    // Settle: a one-shot dips to volume 1 and comes back to its volume.
    if (bLoop != 1) {
        SetChannelVolume(ch, 1);
        SetChannelVolume(ch, iVolume);
    }
    // The next channel of the rotation.
    modX::NextChannel();
    return finish(started);
}

}  // namespace DX8Sound

namespace modX {

void NextChannel() {
    lNextChannel = lNextChannel + 1;
    if (lNextChannel > lChannelCount - 1) lNextChannel = 1;
}

void ResetAllChannels() {
    engine::Timer1().SetEnabled(false);
    engine::Timer2().SetEnabled(false);
    for (std::int32_t slot = 0; slot <= lBufferCount; ++slot) DX8Sound::ReleaseChannel(slot);
    if (!bMainFormLoading) engine::SetupDX8Sound(lChannelCount, "buffer.msf");
    engine::Timer1().SetEnabled(true);
    engine::Timer2().SetEnabled(true);
}

}  // namespace modX

namespace engine {

void SetDeviceFactory(DeviceFactory factory) { Factory() = std::move(factory); }

void EnumerateDevices() { DSEnum = platform::sound::DeviceList::enumerate(); }

void ResizeFadeArrays(std::int32_t n) {
    const std::size_t size = static_cast<std::size_t>(std::max<std::int32_t>(n, 0)) + 1;
    bChannelFading.resize(size, false);
    lChannelFadeTarget.resize(size, 0);
    lChannelFadeLevel.resize(size, 0);
    lChannelFadeOut.resize(size, 0);
}

void SetupDX8Sound(std::int32_t AmountOfBuffer, const std::string& DefaultFile) {
    // A new, empty pool; the old buffers are released (before their device goes).
    oChannelBuffers.clear();
    oChannelBuffers.resize(static_cast<std::size_t>(std::max<std::int32_t>(AmountOfBuffer, 0)) + 1);
    // The device of the chosen list entry. The old device goes once the new one is made: on the
    // same output the two share its stream, so the sounds just released fade out in it.
    const std::unique_ptr<platform::sound::Device> previous = std::move(ds);
    if (!DSEnum) EnumerateDevices();
    const int entry = Host().Combo4ListIndex + 1;
    if (Factory()) {
        ds = Factory()(*DSEnum, entry);
    } else {
        ds = platform::sound::Device::create(*DSEnum, entry);
    }
    if (!ds) return;
    if (!ds->setCooperativeLevel(Host().windowHandle, 1)) return;
    // One channel buffer per channel, each holding the placeholder sound.
    BufferDesc desc;
    desc.flags = platform::sound::DSBCAPS_CTRLFREQUENCY | platform::sound::DSBCAPS_CTRLPAN | platform::sound::DSBCAPS_CTRLVOLUME;
    for (std::int32_t i = 0; i <= AmountOfBuffer; ++i) {
        oChannelBuffers[i] = ds->createSoundBufferFromFile(sSoundFolder + DefaultFile, desc);
        if (!oChannelBuffers[i]) return;
        lBufferCount = AmountOfBuffer;
    }
    // The pool is ready.
    bDirectSoundReady = true;
}

}  // namespace engine
}  // namespace ml
