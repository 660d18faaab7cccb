#include "platform/sound/Mixer.h"

#include "platform/sound/DirectSound.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace platform::sound {

float attenuationGain(std::int32_t centiBel)
{
    if (centiBel <= 0) return 1.0f;
    if (centiBel >= 10000) return 0.0f;  // the bottom of the scale is silence
    return static_cast<float>(std::pow(10.0, -static_cast<double>(centiBel) / 2000.0));
}

namespace {

// The fraction keeps its top 24 bits, all a float holds; so the scalar and the vector paths compute
// the same weights.
constexpr float kFracScale = 1.0f / 16777216.0f;

struct Coeffs {
    float c0, c1, c2, c3;
};

// Catmull-Rom weights of the taps x[i-1], x[i], x[i+1], x[i+2] at fraction t; at t = 0 the weights
// are exactly (0, 1, 0, 0), so a voice at its own rate reproduces its samples exactly.
inline Coeffs catmullRom(float t)
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    return {0.5f * (-t3 + 2.0f * t2 - t), 0.5f * (3.0f * t3 - 5.0f * t2) + 1.0f,
            0.5f * (-3.0f * t3 + 4.0f * t2 + t), 0.5f * (t3 - t2)};
}

inline float fractionOf(std::uint64_t pos)
{
    return static_cast<float>(static_cast<std::int32_t>(static_cast<std::uint32_t>(pos) >> 8)) * kFracScale;
}

#if defined(__SSE2__)
// Four frames at a time: the positions' fractions as a vector, the four taps of each frame loaded
// as a row and transposed into one vector per tap.
struct Weights4 {
    __m128 c0, c1, c2, c3;
};

inline Weights4 catmullRom4(__m128i frac)
{
    const __m128 t = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(frac, 8)), _mm_set1_ps(kFracScale));
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 t2 = _mm_mul_ps(t, t);
    const __m128 t3 = _mm_mul_ps(t2, t);
    const __m128 two = _mm_set1_ps(2.0f);
    Weights4 w;
    // Same operations in the same order as catmullRom().
    w.c0 = _mm_mul_ps(half, _mm_sub_ps(_mm_add_ps(_mm_sub_ps(_mm_setzero_ps(), t3), _mm_mul_ps(two, t2)), t));
    w.c1 = _mm_add_ps(_mm_mul_ps(half, _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(3.0f), t3), _mm_mul_ps(_mm_set1_ps(5.0f), t2))),
                      _mm_set1_ps(1.0f));
    w.c2 = _mm_mul_ps(half, _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(-3.0f), t3), _mm_mul_ps(_mm_set1_ps(4.0f), t2)), t));
    w.c3 = _mm_mul_ps(half, _mm_sub_ps(t3, t2));
    return w;
}

inline __m128 dot4(const Weights4& w, __m128 x0, __m128 x1, __m128 x2, __m128 x3)
{
    return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(w.c0, x0), _mm_mul_ps(w.c1, x1)), _mm_mul_ps(w.c2, x2)),
                      _mm_mul_ps(w.c3, x3));
}

// Constant gains, every tap inside the sound; returns the frames done (a multiple of four).
template <int C>
std::size_t interior4(const float* data, std::uint64_t pos, std::uint64_t step, float* L, float* R,
                      std::size_t m, float gl, float gr)
{
    const std::size_t groups = m / 4;
    const auto stepLow = static_cast<std::uint32_t>(step);
    __m128i frac = _mm_setr_epi32(static_cast<int>(static_cast<std::uint32_t>(pos)),
                                  static_cast<int>(static_cast<std::uint32_t>(pos + step)),
                                  static_cast<int>(static_cast<std::uint32_t>(pos + 2 * step)),
                                  static_cast<int>(static_cast<std::uint32_t>(pos + 3 * step)));
    const __m128i fracStep = _mm_set1_epi32(static_cast<int>(stepLow * 4u));
    const __m128 vgl = _mm_set1_ps(gl);
    const __m128 vgr = _mm_set1_ps(gr);
    for (std::size_t g = 0; g < groups; ++g) {
        const std::uint64_t p0 = pos, p1 = pos + step, p2 = pos + 2 * step, p3 = pos + 3 * step;
        const Weights4 w = catmullRom4(frac);
        // Many voices stream at once, more than the hardware prefetcher follows.
        // (The address may lie past the sound's end; a prefetch never faults.)
        _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(data) +
                                                   (C * (p3 >> 32) + 64) * sizeof(float)),
                     _MM_HINT_T0);
        if constexpr (C == 1) {
            __m128 r0 = _mm_loadu_ps(data + (p0 >> 32) - 1);
            __m128 r1 = _mm_loadu_ps(data + (p1 >> 32) - 1);
            __m128 r2 = _mm_loadu_ps(data + (p2 >> 32) - 1);
            __m128 r3 = _mm_loadu_ps(data + (p3 >> 32) - 1);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            const __m128 s = dot4(w, r0, r1, r2, r3);
            _mm_storeu_ps(L, _mm_add_ps(_mm_loadu_ps(L), _mm_mul_ps(s, vgl)));
            _mm_storeu_ps(R, _mm_add_ps(_mm_loadu_ps(R), _mm_mul_ps(s, vgr)));
        } else {
            const float* q0 = data + 2 * ((p0 >> 32) - 1);
            const float* q1 = data + 2 * ((p1 >> 32) - 1);
            const float* q2 = data + 2 * ((p2 >> 32) - 1);
            const float* q3 = data + 2 * ((p3 >> 32) - 1);
            const __m128 a0 = _mm_loadu_ps(q0), b0 = _mm_loadu_ps(q0 + 4);
            const __m128 a1 = _mm_loadu_ps(q1), b1 = _mm_loadu_ps(q1 + 4);
            const __m128 a2 = _mm_loadu_ps(q2), b2 = _mm_loadu_ps(q2 + 4);
            const __m128 a3 = _mm_loadu_ps(q3), b3 = _mm_loadu_ps(q3 + 4);
            __m128 l0 = _mm_shuffle_ps(a0, b0, _MM_SHUFFLE(2, 0, 2, 0));
            __m128 l1 = _mm_shuffle_ps(a1, b1, _MM_SHUFFLE(2, 0, 2, 0));
            __m128 l2 = _mm_shuffle_ps(a2, b2, _MM_SHUFFLE(2, 0, 2, 0));
            __m128 l3 = _mm_shuffle_ps(a3, b3, _MM_SHUFFLE(2, 0, 2, 0));
            __m128 r0 = _mm_shuffle_ps(a0, b0, _MM_SHUFFLE(3, 1, 3, 1));
            __m128 r1 = _mm_shuffle_ps(a1, b1, _MM_SHUFFLE(3, 1, 3, 1));
            __m128 r2 = _mm_shuffle_ps(a2, b2, _MM_SHUFFLE(3, 1, 3, 1));
            __m128 r3 = _mm_shuffle_ps(a3, b3, _MM_SHUFFLE(3, 1, 3, 1));
            _MM_TRANSPOSE4_PS(l0, l1, l2, l3);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            const __m128 sl = dot4(w, l0, l1, l2, l3);
            const __m128 sr = dot4(w, r0, r1, r2, r3);
            _mm_storeu_ps(L, _mm_add_ps(_mm_loadu_ps(L), _mm_mul_ps(sl, vgl)));
            _mm_storeu_ps(R, _mm_add_ps(_mm_loadu_ps(R), _mm_mul_ps(sr, vgr)));
        }
        frac = _mm_add_epi32(frac, fracStep);
        pos += 4 * step;
        L += 4;
        R += 4;
    }
    return groups * 4;
}
#endif

// One source sample near an edge: looped voices wrap, one-shots see silence outside the sound.
inline float edgeTap(const Voice& v, std::int64_t j, std::uint32_t ch)
{
    const auto n = static_cast<std::int64_t>(v.levelFrames);
    if (j < 0 || j >= n) {
        if (!v.looping) return 0.0f;
        j %= n;
        if (j < 0) j += n;
    }
    return v.levelData[static_cast<std::size_t>(j) * v.channels + ch];
}

template <int C, bool Ramp>
struct Span {
    // Mixes up to n frames of v into L/R; returns the frames made (fewer when a one-shot ends).
    static std::size_t run(Voice& v, float* L, float* R, std::size_t n, std::uint64_t step)
    {
        const std::uint64_t frames = v.levelFrames;
        const std::uint64_t end = frames << 32;
        std::uint64_t pos = v.position;
        float gl = v.gainLeft, gr = v.gainRight;
        const float dl = Ramp ? v.rampStepLeft : 0.0f;
        const float dr = Ramp ? v.rampStepRight : 0.0f;
        std::size_t k = 0;
        while (k < n) {
            std::uint64_t i = pos >> 32;
            if (i >= frames) {
                if (!v.looping) {
                    v.position = pos;
                    v.gainLeft = gl;
                    v.gainRight = gr;
                    return k;
                }
                pos %= end;
                i = pos >> 32;
            }
            if (i >= 1 && i + 2 < frames) {
                // Interior: every tap is inside the sound.
                const std::uint64_t limit = (frames - 2) << 32;
                std::size_t m = static_cast<std::size_t>((limit - pos + step - 1) / step);
                m = std::min(m, n - k);
                interior(v.levelData, pos, step, L + k, R + k, m, gl, gr, dl, dr);
                pos += step * m;
                if (Ramp) {
                    gl += dl * static_cast<float>(m);
                    gr += dr * static_cast<float>(m);
                }
                k += m;
                continue;
            }
            // Edge: taps wrap (loop) or read silence (one-shot).
            const Coeffs c = catmullRom(fractionOf(pos));
            const auto j = static_cast<std::int64_t>(i);
            float s[2];
            for (int ch = 0; ch < C; ++ch) {
                const auto uch = static_cast<std::uint32_t>(ch);
                s[ch] = c.c0 * edgeTap(v, j - 1, uch) + c.c1 * edgeTap(v, j, uch) +
                        c.c2 * edgeTap(v, j + 1, uch) + c.c3 * edgeTap(v, j + 2, uch);
            }
            L[k] += s[0] * gl;
            R[k] += s[C - 1] * gr;
            if (Ramp) {
                gl += dl;
                gr += dr;
            }
            pos += step;
            ++k;
        }
        if (!v.looping || pos < end) {
            v.position = pos;
        } else {
            v.position = pos % end;
        }
        v.gainLeft = gl;
        v.gainRight = gr;
        return k;
    }

    static void interior(const float* data, std::uint64_t pos, std::uint64_t step, float* L, float* R,
                         std::size_t m, float gl, float gr, float dl, float dr)
    {
        std::size_t k = 0;
#if defined(__SSE2__)
        if constexpr (!Ramp) {
            k = interior4<C>(data, pos, step, L, R, m, gl, gr);
            pos += step * k;
        }
#endif
        for (; k < m; ++k) {
            const Coeffs c = catmullRom(fractionOf(pos));
            const float* p = data + ((pos >> 32) - 1) * C;
            if constexpr (C == 1) {
                const float s = c.c0 * p[0] + c.c1 * p[1] + c.c2 * p[2] + c.c3 * p[3];
                L[k] += s * gl;
                R[k] += s * gr;
            } else {
                const float sl = c.c0 * p[0] + c.c1 * p[2] + c.c2 * p[4] + c.c3 * p[6];
                const float sr = c.c0 * p[1] + c.c1 * p[3] + c.c2 * p[5] + c.c3 * p[7];
                L[k] += sl * gl;
                R[k] += sr * gr;
            }
            if (Ramp) {
                gl += dl;
                gr += dr;
            }
            pos += step;
        }
    }
};

}  // namespace

namespace {

// The source step of reduction level j: 2^(j/4) source frames per stream frame, in 32.32.
const std::array<std::uint64_t, DecodedSound::kReducedLevels + 1> kLevelSteps = [] {
    std::array<std::uint64_t, DecodedSound::kReducedLevels + 1> steps{};
    for (int j = 0; j <= DecodedSound::kReducedLevels; ++j)
        steps[static_cast<std::size_t>(j)] =
            static_cast<std::uint64_t>(std::llround(std::exp2(static_cast<double>(j) / 4.0) * 4294967296.0));
    return steps;
}();

// The low-pass of level j (1..kReducedLevels), made once by the first thread that asks for it
// (the caller's thread when it sets the rate, or the streaming worker; never the mixing thread).
const ReductionKernel& levelKernel(int level)
{
    static std::mutex mutex;
    static std::array<std::unique_ptr<const ReductionKernel>, DecodedSound::kReducedLevels + 1> kernels;
    std::lock_guard lock(mutex);
    auto& k = kernels[static_cast<std::size_t>(level)];
    if (!k) k = std::make_unique<const ReductionKernel>(makeReductionKernel(std::exp2(-static_cast<double>(level) / 4.0)));
    return *k;
}

// The stream frames of a one-shot from file frame `start` on at source step q: all the stream
// frames whose centres lie inside the file.
std::uint64_t streamLength(std::uint64_t frames, std::uint64_t start, std::uint64_t q)
{
    const unsigned __int128 rest = static_cast<unsigned __int128>(frames - std::min(frames, start)) << 32;
    return static_cast<std::uint64_t>((rest + q - 1) / q);
}

// The step through a stream of level j for a voice whose step through the sound is `step`.
std::uint64_t levelStep(std::uint64_t step, int level)
{
    if (level == 0) return step;
    const std::uint64_t q = kLevelSteps[static_cast<std::size_t>(level)];
    const auto s = static_cast<std::uint64_t>(((static_cast<unsigned __int128>(step) << 32) + q / 2) / q);
    return s == 0 ? 1 : s;
}

}  // namespace

// The streaming buffer of one streamed voice. A streamed voice that plays faster than the output
// rate reads a stream of its file at a reduced rate (a reduction level, as the reduced copies of
// decoded sounds have): the filler low-passes and resamples the file into the buffer, so the
// mixing thread plays it at a step of at most one and nothing folds back.
//
// Stream frame n of an epoch lies at file frame start + n * q, q the level's source step (one at
// level 0; wrapped at the end for a loop; a one-shot's stream ends with three frames of silence).
// Frame n lives in slot n mod kFrames of one of the ring's two sides; a side holds the slots from
// its second frame on, with copies of the last slot before them and of the first two after them,
// so every four-tap window is contiguous. One side is played; when the level changes the other
// side is filled at the new level from where the voice is, while the voice goes on playing the
// first, and the voice changes over once the new side holds its place: a rate change never
// interrupts the sound.
struct StreamRing {
    static constexpr std::uint64_t kFrames = std::uint64_t(1) << 16;  // about 1.4 s at 44.1 kHz
    static constexpr std::uint64_t kMask = kFrames - 1;
    static constexpr std::uint64_t kCountMask = (std::uint64_t(1) << 40) - 1;
    static constexpr std::uint64_t kStartMask = (std::uint64_t(1) << 32) - 1;
    static constexpr std::uint64_t kChunk = 8192;

    // (epoch << 40) | (looping << 39) | (side << 38) | (level << 32) | first file frame.
    static std::uint64_t want(std::uint32_t epoch, bool looping, int side, int level, std::uint64_t start)
    {
        return (std::uint64_t(epoch) << 40) | (std::uint64_t(looping ? 1 : 0) << 39) | (std::uint64_t(side & 1) << 38) |
               (std::uint64_t(level & 0x3f) << 32) | (start & kStartMask);
    }

    struct Side {
        std::vector<float> buf;
        // Filler to mixing thread: the epoch the side holds, and its stream frames written so far.
        std::atomic<std::uint32_t> epoch{0};
        std::atomic<std::uint64_t> written{0};
        // Mixing thread to filler: (epoch << 40) | stream frames it no longer needs.
        std::atomic<std::uint64_t> consumed{0};
    };

    StreamRing(SNDFILE* f, std::uint32_t ch, std::uint64_t n)
        : channels(ch), fileFrames(n), file(f), scratch(kChunk * ch)
    {
        for (Side& s : sides) s.buf.assign((kFrames + 3) * ch, 0.0f);
        const auto widest = static_cast<std::size_t>(
            ReductionKernel::halfFor(std::exp2(-static_cast<double>(DecodedSound::kReducedLevels) / 4.0)));
        source.assign((kChunk + 2 * widest + 8) * ch, 0.0f);
        weights.assign(2 * widest, 0.0f);
    }
    ~StreamRing()
    {
        if (file) sf_close(file);
    }
    StreamRing(const StreamRing&) = delete;
    StreamRing& operator=(const StreamRing&) = delete;

    const float* slots(int side) const { return sides[side].buf.data() + channels; }

    const std::uint32_t channels;
    const std::uint64_t fileFrames;
    Side sides[2];

    // Mixing thread to filler: the epoch to fill, as want() makes it.
    std::atomic<std::uint64_t> wanted{0};

    // The filler's own (the worker, or render() offline; one at a time).
    std::mutex fillMutex;
    SNDFILE* file;
    std::vector<float> scratch;
    std::uint32_t fillEpoch = 0;
    int fillSide = 0;
    int fillLevel = 0;
    bool fillLooping = false;
    std::uint64_t fillEnd = 0;       // stream frames of this epoch (one-shot), else unbounded
    std::uint64_t fillWritten = 0;
    std::uint64_t filePos = 0;       // the next file frame to read
    // The reduction of a level above zero: source frame s is file frame start + s; `source` holds
    // sourceCount of them from sourceFirst on; the next stream frame is centred at
    // centreWhole + centreFrac / 2^32.
    const ReductionKernel* kernel = nullptr;
    std::uint64_t q = std::uint64_t(1) << 32;
    std::vector<float> source;
    std::vector<float> weights;
    std::int64_t sourceFirst = 0;
    std::uint64_t sourceCount = 0;
    std::int64_t centreWhole = 0;
    std::uint32_t centreFrac = 0;

    void fill();
    void store(Side& s, std::uint64_t slot, const float* frame)
    {
        const std::uint32_t c = channels;
        std::memcpy(s.buf.data() + (slot + 1) * c, frame, c * sizeof(float));
        if (slot == kFrames - 1) std::memcpy(s.buf.data(), frame, c * sizeof(float));
        if (slot < 2) std::memcpy(s.buf.data() + (kFrames + 1 + slot) * c, frame, c * sizeof(float));
    }
    // Reads the next `count` frames of the file (looping, or silence past a one-shot's end) into out.
    void read(float* out, std::uint64_t count);
    // Starts a reduced stream at file frame `first`.
    void startReduction(std::uint64_t first);
    // Makes up to `count` frames of the reduced stream into scratch; returns how many.
    std::uint64_t reduce(std::uint64_t count);
};

void StreamRing::read(float* out, std::uint64_t count)
{
    std::uint64_t got = 0;
    while (got < count) {
        if (filePos >= fileFrames) {
            if (!fillLooping) break;
            sf_seek(file, 0, SEEK_SET);
            filePos = 0;
        }
        const std::uint64_t want = std::min(count - got, fileFrames - filePos);
        const sf_count_t n = sf_readf_float(file, out + got * channels, static_cast<sf_count_t>(want));
        if (n <= 0) break;  // the file shrank under us: the rest is silence
        got += static_cast<std::uint64_t>(n);
        filePos += static_cast<std::uint64_t>(n);
    }
    std::fill(out + got * channels, out + count * channels, 0.0f);
    for (std::uint64_t i = 0; i < count * channels; ++i) out[i] = saneSample(out[i]);
}

void StreamRing::startReduction(std::uint64_t first)
{
    kernel = &levelKernel(fillLevel);
    q = kLevelSteps[static_cast<std::size_t>(fillLevel)];
    fillEnd = fillLooping ? ~std::uint64_t(0) : streamLength(fileFrames, first, q) + 3;
    // The first stream frame weighs the source frames from 1 - half on: the file before the
    // first frame (a loop's end, or silence before a one-shot's start).
    sourceFirst = 1 - kernel->half;
    sourceCount = 0;
    centreWhole = 0;
    centreFrac = 0;
    const std::int64_t from = static_cast<std::int64_t>(first) + sourceFirst;
    const auto n = static_cast<std::int64_t>(fileFrames);
    if (fillLooping) {
        filePos = static_cast<std::uint64_t>(((from % n) + n) % n);
    } else if (from < 0) {
        sourceCount = static_cast<std::uint64_t>(-from);
        std::fill(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(sourceCount * channels), 0.0f);
        filePos = 0;
    } else {
        filePos = static_cast<std::uint64_t>(from);
    }
    sf_seek(file, static_cast<sf_count_t>(filePos), SEEK_SET);
}

std::uint64_t StreamRing::reduce(std::uint64_t count)
{
    const std::uint32_t ch = channels;
    const int half = kernel->half;
    const int taps = kernel->taps;
    // No more stream frames than the source buffer holds the frames of.
    count = std::min(count, std::max<std::uint64_t>(1, (kChunk << 32) / q));
    // Drop the source frames that no stream frame from here on weighs.
    const std::int64_t firstNeeded = centreWhole - half + 1;
    const std::int64_t held = sourceFirst + static_cast<std::int64_t>(sourceCount);
    if (firstNeeded >= held) {
        // Nothing held is needed any more; skip to the first frame that is.
        std::uint64_t skip = static_cast<std::uint64_t>(firstNeeded - held);
        while (skip > 0) {
            const std::uint64_t n = std::min(skip, kChunk);
            read(scratch.data(), n);
            skip -= n;
        }
        sourceFirst = firstNeeded;
        sourceCount = 0;
    } else if (firstNeeded > sourceFirst) {
        const auto drop = static_cast<std::uint64_t>(firstNeeded - sourceFirst);
        std::memmove(source.data(), source.data() + drop * ch, (sourceCount - drop) * ch * sizeof(float));
        sourceCount -= drop;
        sourceFirst = firstNeeded;
    }
    // Read up to the last source frame the last of these stream frames weighs.
    const std::int64_t lastWhole =
        centreWhole + static_cast<std::int64_t>((std::uint64_t(centreFrac) + (count - 1) * q) >> 32);
    const std::int64_t lastNeeded = lastWhole + half;
    const std::int64_t end = sourceFirst + static_cast<std::int64_t>(sourceCount);
    if (lastNeeded >= end) {
        const auto more = static_cast<std::uint64_t>(lastNeeded + 1 - end);
        read(source.data() + sourceCount * ch, more);
        sourceCount += more;
    }
    float* out = scratch.data();
    float* w = weights.data();
    for (std::uint64_t o = 0; o < count; ++o) {
        kernel->weights(static_cast<double>(centreFrac) / 4294967296.0, w);
        const float* x = source.data() + static_cast<std::size_t>(centreWhole - half + 1 - sourceFirst) * ch;
        if (ch == 1) {
            float acc = 0.0f;
            for (int t = 0; t < taps; ++t) acc += x[t] * w[t];
            out[o] = saneSample(acc);
        } else {
            float l = 0.0f, r = 0.0f;
            for (int t = 0; t < taps; ++t) {
                l += x[2 * t] * w[t];
                r += x[2 * t + 1] * w[t];
            }
            out[2 * o] = saneSample(l);
            out[2 * o + 1] = saneSample(r);
        }
        const std::uint64_t next = std::uint64_t(centreFrac) + q;
        centreWhole += static_cast<std::int64_t>(next >> 32);
        centreFrac = static_cast<std::uint32_t>(next);
    }
    return count;
}

void StreamRing::fill()
{
    std::lock_guard lock(fillMutex);
    const std::uint64_t w = wanted.load(std::memory_order_acquire);
    const auto e = static_cast<std::uint32_t>(w >> 40);
    if (e == 0) return;
    bool restarted = false;
    if (e != fillEpoch) {
        // The mixing thread reads nothing of this side while it waits for this epoch: it is ours.
        fillEpoch = e;
        fillLooping = ((w >> 39) & 1u) != 0;
        fillSide = static_cast<int>((w >> 38) & 1u);
        fillLevel = static_cast<int>((w >> 32) & 0x3fu);
        const std::uint64_t start = w & kStartMask;
        const std::uint64_t first = fillLooping ? start % fileFrames : std::min(start, fileFrames);
        fillWritten = 0;
        if (fillLevel == 0) {
            filePos = first;
            fillEnd = fillLooping ? ~std::uint64_t(0) : fileFrames - filePos + 3;
            sf_seek(file, static_cast<sf_count_t>(filePos), SEEK_SET);
        } else {
            startReduction(first);
        }
        Side& s = sides[fillSide];
        std::fill(s.buf.begin(), s.buf.begin() + channels, 0.0f);  // nothing before the first frame
        s.written.store(0, std::memory_order_relaxed);
        restarted = true;
    }
    Side& s = sides[fillSide];
    std::uint64_t used = s.consumed.load(std::memory_order_acquire);
    used = (used >> 40) == e ? (used & kCountMask) : 0;
    while (fillWritten < fillEnd) {
        const std::uint64_t room = kFrames - 4 - (fillWritten - used);
        if (room == 0 || room > kFrames) break;
        std::uint64_t count = std::min({room, kChunk, fillEnd - fillWritten});
        if (fillLevel == 0)
            read(scratch.data(), count);
        else
            count = reduce(count);
        for (std::uint64_t i = 0; i < count; ++i) store(s, (fillWritten + i) & kMask, scratch.data() + i * channels);
        fillWritten += count;
        s.written.store(fillWritten, std::memory_order_release);
        if (restarted) {
            s.epoch.store(e, std::memory_order_release);  // playing may begin
            restarted = false;
        }
    }
    if (restarted) s.epoch.store(e, std::memory_order_release);
}

namespace {

// A streamed voice: the ring read as the sound, as far as the filler has filled it. Returns the
// frames made; fewer when a one-shot ends. While the ring is not filled yet the voice is silent and
// its position waits.
template <int C, bool Ramp>
std::size_t streamSpan(Voice& v, float* L, float* R, std::size_t n, std::uint64_t step)
{
    StreamRing& r = *v.ring;
    StreamRing::Side& side = r.sides[v.streamSide];
    if (side.epoch.load(std::memory_order_acquire) != v.streamEpoch) return n;
    const std::uint64_t written = side.written.load(std::memory_order_acquire);
    const std::uint64_t length = v.looping ? ~std::uint64_t(0) : v.streamLength;
    const float* slots = r.slots(v.streamSide);
    std::uint64_t pos = v.position;
    float gl = v.gainLeft, gr = v.gainRight;
    const float dl = Ramp ? v.rampStepLeft : 0.0f;
    const float dr = Ramp ? v.rampStepRight : 0.0f;
    std::size_t k = 0;
    bool ended = false;
    while (k < n) {
        const std::uint64_t i = v.streamBase + (pos >> 32);
        if (i >= length) {
            ended = true;
            break;
        }
        if (i + 2 >= written) break;  // the filler is behind: silence, the position waits
        const std::uint64_t slot = i & StreamRing::kMask;
        std::uint64_t limit = std::min(written - 2, i - slot + StreamRing::kFrames);
        limit = std::min(limit, length);
        const std::uint64_t local = (slot << 32) | (pos & 0xffffffffu);
        const std::uint64_t localLimit = (limit - (i - slot)) << 32;
        const std::size_t m = static_cast<std::size_t>(
            std::min<std::uint64_t>(n - k, (localLimit - local + step - 1) / step));
        Span<C, Ramp>::interior(slots, local, step, L + k, R + k, m, gl, gr, dl, dr);
        pos += step * m;
        if (Ramp) {
            gl += dl * static_cast<float>(m);
            gr += dr * static_cast<float>(m);
        }
        k += m;
    }
    // Keep the phase's whole frames small; the stream's frame count goes into streamBase.
    if ((pos >> 32) >= (std::uint64_t(1) << 30)) {
        v.streamBase += pos >> 32;
        pos &= 0xffffffffu;
    }
    v.position = pos;
    v.gainLeft = gl;
    v.gainRight = gr;
    const std::uint64_t i = v.streamBase + (pos >> 32);
    side.consumed.store((std::uint64_t(v.streamEpoch) << 40) | ((i > 0 ? i - 1 : 0) & StreamRing::kCountMask),
                        std::memory_order_release);
    if (ended) return k;
    if (Ramp && k < n) {
        // A ramp runs on in time even while the ring is behind.
        v.gainLeft += dl * static_cast<float>(n - k);
        v.gainRight += dr * static_cast<float>(n - k);
    }
    return n;
}

template <bool Ramp>
std::size_t runSpan(Voice& v, float* L, float* R, std::size_t n, std::uint64_t step)
{
    if (v.ring)
        return v.channels == 1 ? streamSpan<1, Ramp>(v, L, R, n, step) : streamSpan<2, Ramp>(v, L, R, n, step);
    return v.channels == 1 ? Span<1, Ramp>::run(v, L, R, n, step) : Span<2, Ramp>::run(v, L, R, n, step);
}

}  // namespace

Voice::Voice(std::shared_ptr<const DecodedSound> s)
    : sound(std::move(s)), data(sound->samples.data()), frames(sound->frames), channels(sound->channels),
      sampleRate(sound->sampleRate), levelData(data), levelFrames(frames)
{
}

Voice::Voice(std::shared_ptr<const StreamedFile> f, std::shared_ptr<StreamRing> r)
    : streamed(std::move(f)), ring(std::move(r)), data(nullptr), frames(streamed->frames),
      channels(streamed->channels), sampleRate(streamed->sampleRate), levelFrames(frames)
{
}

Voice::~Voice() = default;

Mixer::Mixer(int outputRate)
    : outputRate_(outputRate > 0 ? outputRate : 48000),
      rampFrames_(static_cast<std::uint32_t>(std::max(1, outputRate_ / 200)))  // 5 ms
{
    pending_.reserve(1024);
    processing_.reserve(1024);
    active_.reserve(kMaxVoices);
    left_.assign(kBlockFrames, 0.0f);
    right_.assign(kBlockFrames, 0.0f);
    // The limiter's gain returns to unity with a time constant of 50 ms after an overload.
    limiterRelease_ = static_cast<float>(std::exp(-1.0 / (0.05 * outputRate_)));
}

Mixer::~Mixer()
{
    {
        std::lock_guard lock(streamsMutex_);
        stopWorker_ = true;
    }
    streamsWake_.notify_all();
    if (worker_.joinable()) worker_.join();
    // No mixing thread runs any more (the device closed its stream before letting go of us).
    std::lock_guard lock(ownerMutex_);
    for (const Grave& g : graveyard_) delete g.voice;
    graveyard_.clear();
}

std::uint64_t Mixer::stepFor(std::uint32_t rateHz) const
{
    const unsigned __int128 num = static_cast<unsigned __int128>(rateHz) << 32;
    const auto den = static_cast<unsigned __int128>(outputRate_);
    return static_cast<std::uint64_t>((num + den / 2) / den);
}

Voice* Mixer::addVoice(std::shared_ptr<const DecodedSound> sound)
{
    if (!sound || sound->frames == 0 || sound->frames >= (std::uint64_t(1) << 31) ||
        (sound->channels != 1 && sound->channels != 2))
        return nullptr;
    collectGarbage();
    {
        std::lock_guard lock(ownerMutex_);
        if (liveVoices_ >= kMaxVoices) return nullptr;
        ++liveVoices_;
    }
    auto* v = new Voice(std::move(sound));
    setRate(v, v->sampleRate);
    post(Cmd{CmdType::Add, false, 0, v, 0});
    return v;
}

Voice* Mixer::addVoice(std::shared_ptr<const StreamedFile> file)
{
    if (!file || file->frames == 0 || file->frames > kMaxStreamedFrames || (file->channels != 1 && file->channels != 2))
        return nullptr;
    SF_INFO info{};
    SNDFILE* f = sf_open(file->path.c_str(), SFM_READ, &info);
    if (!f) return nullptr;
    if (info.channels != file->channels || info.frames != static_cast<sf_count_t>(file->frames)) {
        sf_close(f);  // changed since it was checked
        return nullptr;
    }
    auto ring = std::make_shared<StreamRing>(f, file->channels, file->frames);
    collectGarbage();
    {
        std::lock_guard lock(ownerMutex_);
        if (liveVoices_ >= kMaxVoices) return nullptr;
        ++liveVoices_;
    }
    auto* v = new Voice(std::move(file), ring);
    setRate(v, v->sampleRate);
    {
        std::lock_guard lock(streamsMutex_);
        streams_.push_back(ring);
    }
    if (realtime_.load(std::memory_order_acquire)) startWorker();
    post(Cmd{CmdType::Add, false, 0, v, 0});
    return v;
}

void Mixer::setRate(Voice* v, std::uint32_t rateHz)
{
    const std::uint64_t step = std::min(stepFor(rateHz), (std::uint64_t(1) << Voice::kLevelShift) - 1);
    int level = 0;
    // Faster than the output rate by more than a hundredth: only then would anything audible fold
    // back (what lies above the output's half rate divided by the step).
    const double ratio = static_cast<double>(step) / 4294967296.0;
    if (ratio > 1.01) {
        level = std::min(DecodedSound::kReducedLevels, static_cast<int>(std::ceil(4.0 * std::log2(ratio) - 1e-9)));
        level = std::max(level, 1);
    }
    if (v->sound && level > 0 && !v->levels[static_cast<std::size_t>(level)]) {
        const ReducedCopy* copy = v->sound->reduced(level);
        if (copy)
            v->levels[static_cast<std::size_t>(level)] = copy;
        else
            level = 0;  // out of memory: play the sound itself
    }
    if (v->ring && level > 0) {
        try {
            levelKernel(level);  // made here, so that the worker never waits for it
        } catch (const std::bad_alloc&) {
            level = 0;
        }
    }
    const std::uint64_t word = (std::uint64_t(level) << Voice::kLevelShift) | step;
    const std::uint64_t before = v->rate.exchange(word, std::memory_order_acq_rel);
    if (v->ring && static_cast<int>(before >> Voice::kLevelShift) != level) {
        // The mixing thread asks for the new level at its next block: look often for a while.
        {
            std::lock_guard lock(streamsMutex_);
            wakeSoon_ = true;
        }
        streamsWake_.notify_all();
    }
}

void Mixer::removeVoice(Voice* v)
{
    if (!v) return;
    if (v->ring) {
        std::lock_guard lock(streamsMutex_);
        streams_.erase(std::remove(streams_.begin(), streams_.end(), v->ring), streams_.end());
    }
    const std::uint64_t seq = post(Cmd{CmdType::Remove, false, 0, v, 0});
    {
        std::lock_guard lock(ownerMutex_);
        graveyard_.push_back(Grave{v, seq});
    }
    collectGarbage();
}

void Mixer::play(Voice* v, std::uint32_t generation, bool looping)
{
    post(Cmd{CmdType::Play, looping, generation, v, 0});
    if (v->ring) {
        // The mixing thread asks the ring for a new epoch at its next block: look often for a while.
        {
            std::lock_guard lock(streamsMutex_);
            wakeSoon_ = true;
        }
        streamsWake_.notify_all();
    }
}

void Mixer::stop(Voice* v, std::uint32_t generation)
{
    post(Cmd{CmdType::Stop, false, generation, v, 0});
}

void Mixer::setPosition(Voice* v, std::uint64_t frame)
{
    post(Cmd{CmdType::SetPosition, false, 0, v, frame});
    if (v->ring) {
        {
            std::lock_guard lock(streamsMutex_);
            wakeSoon_ = true;
        }
        streamsWake_.notify_all();
    }
}

void Mixer::startWorker()
{
    std::lock_guard lock(streamsMutex_);
    if (worker_.joinable() || stopWorker_) return;
    worker_ = std::thread([this] { workerLoop(); });
}

void Mixer::workerLoop()
{
    using namespace std::chrono_literals;
    std::unique_lock lock(streamsMutex_);
    int soon = 0;
    while (!stopWorker_) {
        if (wakeSoon_) {
            wakeSoon_ = false;
            soon = 20;  // 5 ms apart for 100 ms, until the mixing thread has asked for the restart
        }
        std::vector<std::shared_ptr<StreamRing>> rings = streams_;
        lock.unlock();
        for (const auto& r : rings) r->fill();
        rings.clear();
        lock.lock();
        if (stopWorker_) break;
        if (streams_.empty()) {
            streamsWake_.wait(lock, [this] { return stopWorker_ || wakeSoon_ || !streams_.empty(); });
        } else if (soon > 0) {
            --soon;
            streamsWake_.wait_for(lock, 5ms, [this] { return stopWorker_ || wakeSoon_; });
        } else {
            // A ring holds well over a second; a fill every 40 ms keeps it nearly full.
            streamsWake_.wait_for(lock, 40ms, [this] { return stopWorker_ || wakeSoon_; });
        }
    }
}

void Mixer::fillStreams()
{
    std::vector<std::shared_ptr<StreamRing>> rings;
    {
        std::lock_guard lock(streamsMutex_);
        if (streams_.empty()) return;
        rings = streams_;
    }
    for (const auto& r : rings) r->fill();
}

namespace {

std::uint32_t nextEpoch(Voice& v)
{
    v.epochCount = (v.epochCount + 1) & 0xffffffu;
    if (v.epochCount == 0) v.epochCount = 1;
    return v.epochCount;
}

}  // namespace

void Mixer::restartStream(Voice& v, std::uint64_t fileFrame)
{
    // The new epoch plays the rate set now, at the level that rate names.
    const std::uint64_t word = v.rate.load(std::memory_order_acquire);
    const int level = static_cast<int>(word >> Voice::kLevelShift);
    v.rateInUse = word;
    v.streamLevel = level;
    v.step = levelStep(word & ((std::uint64_t(1) << Voice::kLevelShift) - 1), level);
    v.pendingEpoch = 0;
    v.streamEpoch = nextEpoch(v);
    v.streamStart = std::min(fileFrame, v.frames - 1);
    v.streamLength = streamLength(v.frames, v.streamStart, kLevelSteps[static_cast<std::size_t>(level)]);
    v.streamBase = 0;
    v.position = 0;
    v.ring->wanted.store(StreamRing::want(v.streamEpoch, v.looping, v.streamSide, level, v.streamStart),
                         std::memory_order_release);
}

unsigned __int128 Mixer::streamFilePosition(const Voice& v) const
{
    const unsigned __int128 inStream = (static_cast<unsigned __int128>(v.streamBase) << 32) + v.position;
    return (static_cast<unsigned __int128>(v.streamStart) << 32) +
           ((inStream * kLevelSteps[static_cast<std::size_t>(v.streamLevel)]) >> 32);
}

std::uint64_t Mixer::streamFileFrame(const Voice& v) const
{
    const auto f = static_cast<std::uint64_t>(streamFilePosition(v) >> 32);
    if (v.looping) return f % v.frames;
    return f < v.frames ? f : 0;
}

void Mixer::followStreamRate(Voice& v, std::uint64_t word)
{
    if (v.pendingEpoch != 0) {
        // A change of level is on the way: the voice keeps its rate until the other side holds it.
        if (!finishLevelChange(v)) return;
        word = v.rate.load(std::memory_order_acquire);
        if (word == v.rateInUse) return;
    }
    const int level = static_cast<int>(word >> Voice::kLevelShift);
    const std::uint64_t step = word & ((std::uint64_t(1) << Voice::kLevelShift) - 1);
    if (level == v.streamLevel) {
        v.rateInUse = word;
        v.step = levelStep(step, level);
        return;
    }
    if (v.ring->sides[v.streamSide].epoch.load(std::memory_order_acquire) != v.streamEpoch) {
        // Nothing of this epoch has been heard yet: it starts over at the new level.
        if (v.streamBase == 0 && v.position == 0) restartStream(v, v.streamStart);
        return;
    }
    // The other side is filled at the new level from where the voice is now.
    v.pendingEpoch = nextEpoch(v);
    v.pendingWord = word;
    v.pendingStart = streamFileFrame(v);
    v.ring->wanted.store(StreamRing::want(v.pendingEpoch, v.looping, 1 - v.streamSide, level, v.pendingStart),
                         std::memory_order_release);
}

bool Mixer::finishLevelChange(Voice& v)
{
    const int other = 1 - v.streamSide;
    StreamRing::Side& side = v.ring->sides[other];
    if (side.epoch.load(std::memory_order_acquire) != v.pendingEpoch) return false;
    const std::uint64_t written = side.written.load(std::memory_order_acquire);
    // Where the voice is now, in frames of the new stream.
    const int level = static_cast<int>(v.pendingWord >> Voice::kLevelShift);
    const unsigned __int128 now = streamFilePosition(v);
    const unsigned __int128 start = static_cast<unsigned __int128>(v.pendingStart) << 32;
    unsigned __int128 ahead = 0;
    if (v.looping) {
        const unsigned __int128 length = static_cast<unsigned __int128>(v.frames) << 32;
        const unsigned __int128 at = now % length;
        ahead = at >= start ? at - start : at + length - start;
    } else if (now > start) {
        ahead = now - start;
    }
    const auto position = static_cast<std::uint64_t>((ahead << 32) / kLevelSteps[static_cast<std::size_t>(level)]);
    const std::uint64_t i = position >> 32;
    if (i + 3 > written) {
        // Not there yet; what lies behind the voice is no longer needed.
        side.consumed.store((std::uint64_t(v.pendingEpoch) << 40) | ((i > 1 ? i - 2 : 0) & StreamRing::kCountMask),
                            std::memory_order_release);
        return false;
    }
    v.streamSide = other;
    v.streamEpoch = v.pendingEpoch;
    v.streamLevel = level;
    v.streamStart = v.pendingStart;
    v.streamLength = streamLength(v.frames, v.streamStart, kLevelSteps[static_cast<std::size_t>(level)]);
    v.streamBase = 0;
    v.position = position;
    v.rateInUse = v.pendingWord;
    v.step = levelStep(v.pendingWord & ((std::uint64_t(1) << Voice::kLevelShift) - 1), level);
    v.pendingEpoch = 0;
    return true;
}

std::uint64_t Mixer::post(const Cmd& c)
{
    std::uint64_t seq;
    {
        std::lock_guard lock(queueMutex_);
        pending_.push_back(c);
        seq = ++postedSeq_;
    }
    if (!realtime_.load(std::memory_order_acquire)) {
        std::lock_guard lock(renderMutex_);
        applyCommands();
    }
    if (commandListener_) commandListener_();
    return seq;
}

bool Mixer::quiet()
{
    applyCommands();
    return std::none_of(active_.begin(), active_.end(), [](const Voice* v) { return v->playing; });
}

void Mixer::setRealtime(bool realtime)
{
    realtime_.store(realtime, std::memory_order_release);
    if (!realtime) {
        std::lock_guard lock(renderMutex_);
        applyCommands();
        collectGarbage();
    }
}

void Mixer::collectGarbage()
{
    const std::uint64_t applied = appliedSeq_.load(std::memory_order_acquire);
    std::lock_guard lock(ownerMutex_);
    auto keep = graveyard_.begin();
    for (auto it = graveyard_.begin(); it != graveyard_.end(); ++it) {
        if (it->seq <= applied) {
            delete it->voice;
            --liveVoices_;
        } else {
            *keep++ = *it;
        }
    }
    graveyard_.erase(keep, graveyard_.end());
}

void Mixer::applyCommands()
{
    std::uint64_t seq;
    {
        std::lock_guard lock(queueMutex_);
        if (pending_.empty()) return;
        processing_.swap(pending_);
        seq = postedSeq_;
    }
    for (const Cmd& c : processing_) {
        Voice& v = *c.voice;
        switch (c.type) {
        case CmdType::Add:
            if (active_.size() < active_.capacity()) active_.push_back(&v);
            break;
        case CmdType::Remove: {
            auto it = std::find(active_.begin(), active_.end(), &v);
            if (it != active_.end()) {
                *it = active_.back();
                active_.pop_back();
            }
            break;
        }
        case CmdType::Play:
            if (!v.playing) {
                // A voice starts at its target gain; only later changes ramp.
                v.gainLeft = v.rampTargetLeft = v.targetLeft.load(std::memory_order_relaxed);
                v.gainRight = v.rampTargetRight = v.targetRight.load(std::memory_order_relaxed);
                v.rampLeft = 0;
            }
            if (v.ring && (!v.playing || v.looping != c.looping)) {
                const std::uint64_t from = v.playing ? streamFileFrame(v) : v.resumeFrame;
                v.looping = c.looping;
                restartStream(v, from);
            }
            v.playing = true;
            v.looping = c.looping;
            v.generation = c.generation;
            break;
        case CmdType::Stop:
            if (v.ring && v.playing) v.resumeFrame = streamFileFrame(v);
            v.playing = false;
            v.generation = c.generation;
            break;
        case CmdType::SetPosition:
            if (v.ring) {
                v.resumeFrame = c.value;
                if (v.playing) restartStream(v, c.value);
            } else {
                // The frame of the sound, in the frames of the copy in use.
                const auto f = static_cast<std::uint64_t>(static_cast<unsigned __int128>(c.value) * v.levelFrames / v.frames);
                v.position = std::min(f, v.levelFrames - 1) << 32;
            }
            break;
        }
    }
    processing_.clear();
    appliedSeq_.store(seq, std::memory_order_release);
}

void Mixer::mixVoice(Voice& v, std::size_t frames)
{
    const float tl = v.targetLeft.load(std::memory_order_relaxed);
    const float tr = v.targetRight.load(std::memory_order_relaxed);
    if (tl != v.rampTargetLeft || tr != v.rampTargetRight) {
        v.rampTargetLeft = tl;
        v.rampTargetRight = tr;
        v.rampLeft = rampFrames_;
        v.rampStepLeft = (tl - v.gainLeft) / static_cast<float>(rampFrames_);
        v.rampStepRight = (tr - v.gainRight) / static_cast<float>(rampFrames_);
    }
    followRate(v);
    const std::uint64_t step = v.step;
    std::size_t done = 0;
    while (done < frames) {
        std::size_t made;
        std::size_t want = frames - done;
        if (v.rampLeft > 0) {
            want = std::min<std::size_t>(want, v.rampLeft);
            made = runSpan<true>(v, left_.data() + done, right_.data() + done, want, step);
            v.rampLeft -= static_cast<std::uint32_t>(made);
            if (v.rampLeft == 0) {
                v.gainLeft = v.rampTargetLeft;  // exact once the ramp is over
                v.gainRight = v.rampTargetRight;
            }
        } else {
            made = runSpan<false>(v, left_.data() + done, right_.data() + done, want, step);
        }
        done += made;
        if (made < want) {
            // A one-shot reached its end: it stops, and its position goes back to the start.
            v.playing = false;
            v.position = 0;
            v.resumeFrame = 0;
            v.rampLeft = 0;
            v.gainLeft = v.rampTargetLeft;
            v.gainRight = v.rampTargetRight;
            std::uint64_t expected = (std::uint64_t(v.generation) << 32) | DSBSTATUS_PLAYING;
            v.state.compare_exchange_strong(expected, std::uint64_t(v.generation) << 32,
                                            std::memory_order_acq_rel);
            return;
        }
    }
}

void Mixer::followRate(Voice& v)
{
    const std::uint64_t word = v.rate.load(std::memory_order_acquire);
    if (word == v.rateInUse && v.pendingEpoch == 0) return;
    if (v.ring) {
        followStreamRate(v, word);
        return;
    }
    v.rateInUse = word;
    const std::uint64_t step = word & ((std::uint64_t(1) << Voice::kLevelShift) - 1);
    const int level = static_cast<int>(word >> Voice::kLevelShift);
    const ReducedCopy* copy = level > 0 ? v.levels[static_cast<std::size_t>(level)] : nullptr;
    const float* data = copy ? copy->samples.data() : v.data;
    const std::uint64_t frames = copy ? copy->frames : v.frames;
    if (frames != v.levelFrames) {
        // The same place in the other copy.
        v.position = static_cast<std::uint64_t>(static_cast<unsigned __int128>(v.position) * frames / v.levelFrames);
        if ((v.position >> 32) >= frames) v.position = 0;
    }
    v.level = copy ? level : 0;
    v.levelData = data;
    v.levelFrames = frames;
    v.step = copy ? static_cast<std::uint64_t>((static_cast<unsigned __int128>(step) * frames + v.frames / 2) / v.frames)
                  : step;
    if (v.step == 0) v.step = 1;
}

void Mixer::limit(float* out, std::size_t n)
{
    const float* l = left_.data();
    const float* r = right_.data();
    float peak = 0.0f;
    for (std::size_t k = 0; k < n; ++k) peak = std::max(peak, std::max(std::fabs(l[k]), std::fabs(r[k])));
    if (limiterGain_ == 1.0f && peak <= 1.0f) {
        for (std::size_t k = 0; k < n; ++k) {
            out[2 * k] = l[k];
            out[2 * k + 1] = r[k];
        }
        return;
    }
    // Over full scale, or recovering from it: the gain drops at once to keep the peak at full
    // scale and then returns smoothly to unity.
    float g = limiterGain_;
    const float release = limiterRelease_;
    for (std::size_t k = 0; k < n; ++k) {
        const float a = std::max(std::fabs(l[k]), std::fabs(r[k]));
        if (a * g > 1.0f) g = 1.0f / a;
        out[2 * k] = saneSample(l[k] * g);
        out[2 * k + 1] = saneSample(r[k] * g);
        g = 1.0f - (1.0f - g) * release;
    }
    limiterGain_ = g > 0.9999f ? 1.0f : g;  // within 0.001 dB: unity again
}

void Mixer::mix(float* out, std::size_t frames)
{
#if defined(__SSE2__)
    // Denormal values (a float file, a gain near the bottom of the scale) would slow the mix down
    // many times over; flush them to zero while mixing.
    const unsigned int savedCsr = _mm_getcsr();
    _mm_setcsr(savedCsr | 0x8040u);  // flush-to-zero, denormals-are-zero
    struct RestoreCsr {
        unsigned int csr;
        ~RestoreCsr() { _mm_setcsr(csr); }
    } restore{savedCsr};
#endif
    applyCommands();
    while (frames > 0) {
        const std::size_t n = std::min(frames, kBlockFrames);
        std::memset(left_.data(), 0, n * sizeof(float));
        std::memset(right_.data(), 0, n * sizeof(float));
        for (Voice* v : active_)
            if (v->playing) mixVoice(*v, n);
        limit(out, n);
        out += 2 * n;
        frames -= n;
    }
}

void Mixer::render(float* out, std::size_t frames)
{
    std::lock_guard lock(renderMutex_);
    // Streamed voices are filled between chunks short enough that no ring runs dry within one.
    constexpr std::size_t kChunk = 4096;
    while (frames > 0) {
        const std::size_t n = std::min(frames, kChunk);
        if (!realtime_.load(std::memory_order_acquire)) fillStreams();
        mix(out, n);
        out += 2 * n;
        frames -= n;
    }
}

}  // namespace platform::sound
