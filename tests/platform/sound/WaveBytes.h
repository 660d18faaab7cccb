/*
 * Builds WAVE files in memory from float samples and stores them on disk. waveBytes joins the
 * chunk from fmtChunk and the bytes from sampleBytes, both driven by the same Format, so the
 * header and the data agree unless a caller overrides the declared size. The result is a plain
 * string, which a test can cut or patch before writeFile stores it. The multi-byte numbers pass
 * through put16 and put32, which fix the little-endian order whatever the host uses.
 */
#pragma once
// Small writer of RIFF WAVE bytes for the sound layer's tests: every PCM width, float, the
// extensible header, and hand-made damaged files.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace wavetest {

enum class Encoding { Pcm, Float, ExtensiblePcm, ExtensibleFloat };

// For the float encodings bits is ignored and 32 is used. For PCM it should be 8, 16, 24 or 32:
// sampleBytes writes four bytes for any width it has no case for, while fmtChunk states the number
// as given.
struct Format {
    Encoding encoding = Encoding::Pcm;
    int bits = 16;
    int channels = 1;
    int rate = 44100;
};

// Bits above the low 16 are dropped, so a negative sample cast to unsigned keeps its two's
// complement form: -2 is stored as FE FF.
inline void put16(std::string& s, std::uint32_t v)
{
    s.push_back(static_cast<char>(v & 0xff));
    s.push_back(static_cast<char>((v >> 8) & 0xff));
}
inline void put32(std::string& s, std::uint32_t v)
{
    put16(s, v & 0xffff);
    put16(s, v >> 16);
}

// The sample bytes of interleaved values in [-1, 1].
inline std::string sampleBytes(const Format& f, const std::vector<float>& samples)
{
    std::string d;
    const bool isFloat = f.encoding == Encoding::Float || f.encoding == Encoding::ExtensibleFloat;
    for (float x : samples) {
        if (isFloat) {
            std::uint32_t bits;
            // Copies the bit pattern instead of converting the value, so float samples are stored
            // exactly and without clamping.
            std::memcpy(&bits, &x, 4);
            put32(d, bits);
            continue;
        }
        const double clamped = std::fmax(-1.0, std::fmin(1.0, static_cast<double>(x)));
        switch (f.bits) {
        case 8:
            // 8-bit WAVE samples are unsigned around 128: -1.0 becomes 1, 0.0 becomes 128 and 1.0
            // becomes 255.
            d.push_back(static_cast<char>(static_cast<std::uint8_t>(std::lround(clamped * 127.0) + 128)));
            break;
        case 16:
            // 0.5 scales to 16383.5, which lround takes away from zero to 16384, stored as 00 40.
            put16(d, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(clamped * 32767.0))));
            break;
        case 24: {
            const auto v = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(clamped * 8388607.0)));
            put16(d, v & 0xffff);
            d.push_back(static_cast<char>((v >> 16) & 0xff));
            break;
        }
        default:
            put32(d, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::llround(clamped * 2147483647.0))));
            break;
        }
    }
    return d;
}

// The "fmt " chunk (with its header).
inline std::string fmtChunk(const Format& f)
{
    const bool ext = f.encoding == Encoding::ExtensiblePcm || f.encoding == Encoding::ExtensibleFloat;
    const bool isFloat = f.encoding == Encoding::Float || f.encoding == Encoding::ExtensibleFloat;
    const int bits = isFloat ? 32 : f.bits;
    // Bytes in one frame over all channels: 16-bit stereo gives 2 * 16 / 8 = 4, and at 44100 Hz a
    // byte rate of 176400.
    const std::uint32_t block = static_cast<std::uint32_t>(f.channels * bits / 8);
    std::string c = "fmt ";
    // The chunk size leaves out its own 8-byte header. The extensible form adds 24 bytes to the
    // basic 16: a 2-byte length field holding 22, then valid bits (2), speaker mask (4) and
    // sub-format (16).
    put32(c, ext ? 40 : 16);
    put16(c, ext ? 0xFFFE : (isFloat ? 3 : 1));
    put16(c, static_cast<std::uint32_t>(f.channels));
    put32(c, static_cast<std::uint32_t>(f.rate));
    put32(c, static_cast<std::uint32_t>(f.rate) * block);
    put16(c, block);
    put16(c, static_cast<std::uint32_t>(bits));
    if (ext) {
        put16(c, 22);
        put16(c, static_cast<std::uint32_t>(bits));              // valid bits
        put32(c, f.channels == 1 ? 0x4u : 0x3u);                 // speaker mask
        put32(c, isFloat ? 3u : 1u);                              // sub-format GUID
        const unsigned char tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        c.append(reinterpret_cast<const char*>(tail), sizeof tail);
    }
    return c;
}

// A whole file. declaredDataBytes overrides the data chunk's size field (to make lying headers).
inline std::string waveBytes(const Format& f, const std::vector<float>& samples,
                             long long declaredDataBytes = -1)
{
    const std::string data = sampleBytes(f, samples);
    std::string body = "WAVE" + fmtChunk(f) + "data";
    // Only the size field changes; the data written below stays as it is. A negative argument
    // means the true size, so zero can be declared too.
    put32(body, declaredDataBytes >= 0 ? static_cast<std::uint32_t>(declaredDataBytes)
                                       : static_cast<std::uint32_t>(data.size()));
    body += data;
    // RIFF chunks start on even offsets. The pad byte is not part of the data chunk's size but
    // does count in the RIFF size: three 8-bit samples declare 3 and occupy 4 bytes.
    if (data.size() & 1) body.push_back('\0');
    std::string file = "RIFF";
    // Taken from the real body, so an overridden data size does not show up here.
    put32(file, static_cast<std::uint32_t>(body.size()));
    return file + body;
}

inline void writeFile(const std::filesystem::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void writeWave(const std::filesystem::path& p, const Format& f, const std::vector<float>& samples)
{
    writeFile(p, waveBytes(f, samples));
}

// `frames` frames of a sine of `period` frames and amplitude `amp` (both channels alike when stereo,
// the right one at half the amplitude so that the sides can be told apart).
inline std::vector<float> sine(std::size_t frames, double period, double amp = 0.5, int channels = 1)
{
    std::vector<float> s;
    s.reserve(frames * static_cast<std::size_t>(channels));
    for (std::size_t n = 0; n < frames; ++n) {
        const double v = amp * std::sin(2.0 * M_PI * static_cast<double>(n) / period);
        s.push_back(static_cast<float>(v));
        if (channels == 2) s.push_back(static_cast<float>(v * 0.5));
    }
    return s;
}

// A fresh folder for one test's files, removed afterwards.
class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ml-sound-XXXXXX").string();
        // mkdtemp writes the unique name over the X characters in place, which is why it gets the
        // string's own buffer and path_ is set only afterwards.
        if (!mkdtemp(tmpl.data())) std::abort();
        path_ = tmpl;
    }
    ~TempDir()
    {
        // The overload with an error code reports a failed removal without throwing, which in a
        // destructor would end the process.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the folder while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // An empty name yields the folder itself with a trailing separator.
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace wavetest
