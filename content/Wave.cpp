// RIFF WAVE writer: PCM 8/16/24/32-bit and 32-bit float, any channel count.
#include "content/ContentBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace content {
namespace {

// WAVE numbers are little-endian; shifting gives that order on any host. 44100 is 0xAC44 and is
// written as 44 AC.
void put16(std::vector<unsigned char>& out, std::uint16_t v) {
    out.push_back(static_cast<unsigned char>(v & 0xff));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void put32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xff));
}

// Copies exactly four characters and no terminator, so a tag must have at least four; "fmt " needs
// its trailing space.
void putTag(std::vector<unsigned char>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// Rounds a sample in -1..1 to a signed integer of the given full scale, clipping at the ends.
std::int32_t quantise(float s, double fullScale) {
    // Worked out in double because a float cannot hold 2147483647 exactly. At 16 bits, 1.0 gives
    // 32767 and -1.0 gives -32767.
    double v = std::clamp(static_cast<double>(s), -1.0, 1.0) * fullScale;
    v = std::nearbyint(v);
    return static_cast<std::int32_t>(std::clamp(v, -fullScale - 1.0, fullScale));
}

}  // namespace

bool WriteWave(const std::string& path, int sampleRate, int channels, const std::vector<float>& interleaved,
               int bitsPerSample, bool floatFormat) {
    if (sampleRate <= 0 || channels <= 0 || channels > 8) return false;
    if (floatFormat ? bitsPerSample != 32
                    : (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32))
        return false;
    // The division drops an incomplete last frame: 5 samples in stereo give 2 frames, and 4
    // samples are written.
    const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
    const std::uint32_t bytesPerSample = static_cast<std::uint32_t>(bitsPerSample / 8);
    const std::uint64_t dataBytes64 = static_cast<std::uint64_t>(frames) * channels * bytesPerSample;
    // The product is taken in 64 bits so that it cannot wrap before this test. The margin below
    // 2^32 leaves room for the header bytes that the RIFF size adds.
    if (dataBytes64 > 0xFFFFFF00ULL) return false;
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(dataBytes64);
    const std::uint32_t blockAlign = static_cast<std::uint32_t>(channels) * bytesPerSample;

    std::vector<unsigned char> out;
    out.reserve(44 + dataBytes + 1);
    putTag(out, "RIFF");
    // Chunks are padded to an even length. The pad byte counts in the RIFF size but not in the
    // data size: three 8-bit mono samples give data size 3, RIFF size 40 and a file of 48 bytes.
    const std::uint32_t pad = dataBytes & 1u;
    put32(out, 4 + (8 + 16) + (8 + dataBytes + pad));
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 16);
    put16(out, floatFormat ? 3 : 1);
    put16(out, static_cast<std::uint16_t>(channels));
    put32(out, static_cast<std::uint32_t>(sampleRate));
    put32(out, static_cast<std::uint32_t>(sampleRate) * blockAlign);
    put16(out, static_cast<std::uint16_t>(blockAlign));
    put16(out, static_cast<std::uint16_t>(bitsPerSample));
    putTag(out, "data");
    put32(out, dataBytes);

    const std::size_t count = frames * static_cast<std::size_t>(channels);
    for (std::size_t i = 0; i < count; ++i) {
        const float s = interleaved[i];
        if (floatFormat) {
            float f = std::isfinite(s) ? s : 0.0f;
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            put32(out, bits);
            continue;
        }
        switch (bitsPerSample) {
        case 8:  // unsigned, centred on 128
            // quantise gives -127..127 here, so the stored byte is 1..255 and silence is 128.
            out.push_back(static_cast<unsigned char>(quantise(s, 127.0) + 128));
            break;
        case 16:
            put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(quantise(s, 32767.0))));
            break;
        case 24: {
            // The unsigned conversion keeps the two's complement bits, so -1 is stored as FF FF
            // FF.
            const std::uint32_t v = static_cast<std::uint32_t>(quantise(s, 8388607.0));
            out.push_back(static_cast<unsigned char>(v & 0xff));
            out.push_back(static_cast<unsigned char>((v >> 8) & 0xff));
            out.push_back(static_cast<unsigned char>((v >> 16) & 0xff));
            break;
        }
        default:
            put32(out, static_cast<std::uint32_t>(quantise(s, 2147483647.0)));
            break;
        }
    }
    if (pad) out.push_back(0);

    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!f) return false;
    if (std::fwrite(out.data(), 1, out.size(), f.get()) != out.size()) return false;
    // Flushing here lets a failed write of buffered data reach the caller; the result of the
    // fclose in the deleter is discarded.
    return std::fflush(f.get()) == 0;
}

}  // namespace content
