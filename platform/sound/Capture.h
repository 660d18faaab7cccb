#pragma once
// The sound input layer: one capture device recording PCM in a chosen format into memory, and the
// recording saved as a RIFF WAVE file.
//
// SDL's capture thread hands the captured bytes to the caller's thread through a lock-free ring
// buffer of several seconds; the caller drains it (a timer of the window that records, and every
// query below drains first), so nothing is lost while the caller is busy for a second or two.
// The capture thread never allocates and never waits on the caller. No Qt here.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::sound {

// PCM capture format: 8-bit samples are unsigned, 16-bit samples signed little-endian.
struct CaptureFormat {
    int samplesPerSec = 44100;
    int channels = 1;       // 1 or 2
    int bitsPerSample = 8;  // 8 or 16

    int blockAlign() const { return channels * bitsPerSample / 8; }
    int bytesPerSec() const { return blockAlign() * samplesPerSec; }
    // A format the layer can record: 1 or 2 channels, 8 or 16 bits, 4000..192000 samples a second.
    bool valid() const;
};

class CaptureDevice {
public:
    // Opens the system's default capture device (paused) for the format. Returns nullptr and the
    // reason in *error when there is no sound input or it refuses the format.
    static std::unique_ptr<CaptureDevice> open(const CaptureFormat& format, std::string* error = nullptr);
    // True when a capture device can be opened at all (opened and closed again at once).
    static bool available(std::string* error = nullptr);

    ~CaptureDevice();
    CaptureDevice(const CaptureDevice&) = delete;
    CaptureDevice& operator=(const CaptureDevice&) = delete;

    const CaptureFormat& format() const { return format_; }

    // Starts (or resumes) recording; stop pauses it. What was recorded stays until clear().
    void start();
    void stop();
    bool recording() const { return recording_; }
    // Forgets what was recorded (the position goes back to the start).
    void clear();

    // At most this many bytes are kept; what comes after is dropped (0 = no limit). The limit is
    // rounded down to whole sample frames.
    void setLimitBytes(std::size_t bytes);

    // Moves what the capture thread has queued into the recording; returns the bytes moved.
    std::size_t drain();
    // The recorded bytes, whole sample frames only (drains first).
    const std::vector<std::uint8_t>& data();
    std::size_t capturedBytes() { return data().size(); }
    // The recorded length in milliseconds.
    std::int64_t positionMs();
    // Bytes the capture thread had to drop because the ring was full (the caller did not drain
    // for longer than the ring holds).
    std::uint64_t droppedBytes() const;

    // Writes the recording (or its first maxBytes, whole frames) as a PCM WAVE file. The file is
    // written beside the target under a temporary name and renamed into place only when complete,
    // so a failed save leaves no half-written file. Returns false with the reason in *error.
    bool saveWave(const std::string& path, std::string* error = nullptr,
                  std::optional<std::size_t> maxBytes = std::nullopt);

    // Tests: the SDL capture device name to open instead of the default ("" = the default;
    // a name that no device has makes open() fail as with no sound input).
    static void SetDeviceNameForTesting(std::optional<std::string> name);

    struct Impl;

private:
    CaptureDevice(std::unique_ptr<Impl> impl, const CaptureFormat& format);
    void appendWholeFrames();

    std::unique_ptr<Impl> impl_;
    CaptureFormat format_;
    bool recording_ = false;
    std::size_t limit_ = 0;
    std::vector<std::uint8_t> data_;
    std::vector<std::uint8_t> partial_;  // bytes of a sample frame not yet complete
};

// Writes PCM bytes (whole frames of the format) as a WAVE file through a temporary file beside
// the target, renamed into place when complete.
bool WritePcmWave(const std::string& path, const CaptureFormat& format, const std::uint8_t* bytes,
                  std::size_t length, std::string* error = nullptr);

}  // namespace platform::sound
