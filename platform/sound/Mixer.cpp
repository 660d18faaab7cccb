#include "platform/sound/Mixer.h"

#include "platform/sound/DirectSound.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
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

// The interpolator. A voice at any rate but its own reads its samples through a Kaiser-windowed
// sinc of kTaps taps: the output at source position i + f weighs the source frames
// i - kHalf + 1 .. i + kHalf. Its pass band reaches the kept band (flat), its stop band (about
// 62 dB) starts where the first image of the kept band lies (1 - kKeptBand cycles per source
// frame), so no image of anything a voice plays folds back audibly. The kernel is tabulated at
// kPhases + 1 fractions; a position takes the row nearest its fraction. (The timing error, at most
// a 1024th of a frame, stays more than 60 dB down even at the top of the band; finer rows would
// not fit the nearest caches, which the mix of many voices needs more.) At fraction zero
// the weights are exactly (0, .., 1, .., 0): a voice at its own rate reproduces its samples
// exactly.
constexpr int kTaps = 24;
constexpr int kHalf = kTaps / 2;
constexpr int kPhaseBits = 9;
constexpr int kPhases = 1 << kPhaseBits;

struct InterpolatorTable {
    alignas(32) float rows[(kPhases + 1) * kTaps];
    // The same rows with every weight twice, for interleaved stereo frames.
    alignas(32) float pairs[(kPhases + 1) * 2 * kTaps];

    InterpolatorTable()
    {
        constexpr double kBeta = 5.9;
        const double i0beta = besselI0(kBeta);
        for (int q = 0; q <= kPhases; ++q) {
            float* row = rows + q * kTaps;
            const double f = static_cast<double>(q) / kPhases;
            if (q == 0 || q == kPhases) {
                for (int t = 0; t < kTaps; ++t) row[t] = 0.0f;
                row[q == 0 ? kHalf - 1 : kHalf] = 1.0f;
                continue;
            }
            double w[kTaps];
            double sum = 0.0;
            for (int t = 0; t < kTaps; ++t) {
                const double x = t - (kHalf - 1) - f;  // distance of the tap from the output
                const double u = x / kHalf;
                const double window = std::fabs(u) < 1.0 ? besselI0(kBeta * std::sqrt(1.0 - u * u)) / i0beta : 0.0;
                const double sinc = std::sin(M_PI * x) / (M_PI * x);
                w[t] = sinc * window;
                sum += w[t];
            }
            for (int t = 0; t < kTaps; ++t) row[t] = static_cast<float>(w[t] / sum);
        }
        for (int i = 0; i < (kPhases + 1) * kTaps; ++i) pairs[2 * i] = pairs[2 * i + 1] = rows[i];
    }
};

const InterpolatorTable& interpolator()
{
    static const InterpolatorTable table;
    return table;
}

// The row nearest a position's fraction (kPhases: the next frame's weights).
inline std::uint32_t phaseRow(std::uint64_t pos)
{
    const std::uint64_t frac = static_cast<std::uint32_t>(pos);
    return static_cast<std::uint32_t>((frac + (std::uint64_t(1) << (31 - kPhaseBits))) >> (32 - kPhaseBits));
}

// The weights at pos's fraction into w (scalar; the edges of a sound).
inline void weightsAt(std::uint64_t pos, float* w)
{
    const InterpolatorTable& tab = interpolator();
    const float* r = tab.rows + phaseRow(pos) * kTaps;
    for (int t = 0; t < kTaps; ++t) w[t] = r[t];
}

// Mixes m frames whose taps all lie inside `data` (frame i's taps start at data + (i - kHalf + 1)
// * C), with gains gl/gr changing by dl/dr a frame. Returns the position after them.
using InteriorFn = std::uint64_t (*)(const float* data, std::uint64_t pos, std::uint64_t step, float* L, float* R,
                                     std::size_t m, float gl, float gr, float dl, float dr);

template <int C>
std::uint64_t interiorScalar(const float* data, std::uint64_t pos, std::uint64_t step, float* L, float* R,
                             std::size_t m, float gl, float gr, float dl, float dr)
{
    float w[kTaps];
    for (std::size_t k = 0; k < m; ++k) {
        const float* p = data + ((pos >> 32) - (kHalf - 1)) * C;
        weightsAt(pos, w);
        float sl = 0.0f, sr = 0.0f;
        for (int t = 0; t < kTaps; ++t) {
            sl += w[t] * p[C * t];
            if constexpr (C == 2) sr += w[t] * p[C * t + 1];
        }
        if constexpr (C == 1) sr = sl;
        L[k] += sl * gl;
        R[k] += sr * gr;
        gl += dl;
        gr += dr;
        pos += step;
    }
    return pos;
}

#if defined(__SSE2__)
template <int C>
std::uint64_t interiorSse(const float* data, std::uint64_t pos, std::uint64_t step, float* L, float* R, std::size_t m,
                          float gl, float gr, float dl, float dr)
{
    const InterpolatorTable& tab = interpolator();
    for (std::size_t k = 0; k < m; ++k) {
        const float* p = data + ((pos >> 32) - (kHalf - 1)) * C;
        const float* r = tab.rows + phaseRow(pos) * kTaps;
        // Many voices stream at once, more than the hardware prefetcher follows. (The address may
        // lie past the sound's end; a prefetch never faults.)
        _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(p) + 256), _MM_HINT_T0);
        __m128 acc = _mm_setzero_ps();
        for (int g = 0; g < kTaps / 4; ++g) {
            const __m128 w = _mm_load_ps(r + 4 * g);
            if constexpr (C == 1) {
                acc = _mm_add_ps(acc, _mm_mul_ps(w, _mm_loadu_ps(p + 4 * g)));
            } else {
                acc = _mm_add_ps(acc, _mm_mul_ps(_mm_unpacklo_ps(w, w), _mm_loadu_ps(p + 8 * g)));
                acc = _mm_add_ps(acc, _mm_mul_ps(_mm_unpackhi_ps(w, w), _mm_loadu_ps(p + 8 * g + 4)));
            }
        }
        float sl, sr;
        if constexpr (C == 1) {
            const __m128 h = _mm_add_ps(acc, _mm_movehl_ps(acc, acc));
            sl = sr = _mm_cvtss_f32(_mm_add_ss(h, _mm_shuffle_ps(h, h, 1)));
        } else {
            // (L, R, L, R): the two halves added.
            const __m128 h = _mm_add_ps(acc, _mm_movehl_ps(acc, acc));
            sl = _mm_cvtss_f32(h);
            sr = _mm_cvtss_f32(_mm_shuffle_ps(h, h, 1));
        }
        L[k] += sl * gl;
        R[k] += sr * gr;
        gl += dl;
        gr += dr;
        pos += step;
    }
    return pos;
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// One frame's dot product, its sums left in the lanes: mono, eight partial sums; stereo, partial
// sums of the interleaved sides (L R L R | L R L R).
template <int C>
__attribute__((target("avx2,fma"))) inline __m256 dotAvx2(const float* p, const float* r)
{
    static_assert(kTaps == 24);
    if constexpr (C == 1) {
        const __m256 a = _mm256_mul_ps(_mm256_load_ps(r), _mm256_loadu_ps(p));
        const __m256 b = _mm256_mul_ps(_mm256_load_ps(r + 8), _mm256_loadu_ps(p + 8));
        return _mm256_add_ps(_mm256_fmadd_ps(_mm256_load_ps(r + 16), _mm256_loadu_ps(p + 16), a), b);
    } else {
        const __m256 a = _mm256_fmadd_ps(_mm256_load_ps(r + 16), _mm256_loadu_ps(p + 16),
                                         _mm256_mul_ps(_mm256_load_ps(r), _mm256_loadu_ps(p)));
        const __m256 b = _mm256_fmadd_ps(_mm256_load_ps(r + 24), _mm256_loadu_ps(p + 24),
                                         _mm256_mul_ps(_mm256_load_ps(r + 8), _mm256_loadu_ps(p + 8)));
        return _mm256_add_ps(_mm256_fmadd_ps(_mm256_load_ps(r + 32), _mm256_loadu_ps(p + 32), a),
                             _mm256_fmadd_ps(_mm256_load_ps(r + 40), _mm256_loadu_ps(p + 40), b));
    }
}

template <int C>
inline const float* rowFor(const InterpolatorTable& tab, std::uint64_t pos)
{
    return C == 1 ? tab.rows + phaseRow(pos) * kTaps : tab.pairs + phaseRow(pos) * 2 * kTaps;
}

template <int C>
__attribute__((target("avx2,fma"))) std::uint64_t interiorAvx2(const float* data, std::uint64_t pos,
                                                                std::uint64_t step, float* L, float* R, std::size_t m,
                                                                float gl, float gr, float dl, float dr)
{
    const InterpolatorTable& tab = interpolator();
    std::size_t k = 0;
    // Four frames at a time, their sums gathered into one vector a side.
    const __m128 ramp = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
    for (; k + 4 <= m; k += 4) {
        const std::uint64_t p1 = pos + step, p2 = p1 + step, p3 = p2 + step;
        const float* x0 = data + ((pos >> 32) - (kHalf - 1)) * C;
        const __m256 d0 = dotAvx2<C>(x0, rowFor<C>(tab, pos));
        const __m256 d1 = dotAvx2<C>(data + ((p1 >> 32) - (kHalf - 1)) * C, rowFor<C>(tab, p1));
        const __m256 d2 = dotAvx2<C>(data + ((p2 >> 32) - (kHalf - 1)) * C, rowFor<C>(tab, p2));
        const __m256 d3 = dotAvx2<C>(data + ((p3 >> 32) - (kHalf - 1)) * C, rowFor<C>(tab, p3));
        pos = p3 + step;
        __m128 sl, sr;
        if constexpr (C == 1) {
            const __m256 h = _mm256_hadd_ps(_mm256_hadd_ps(d0, d1), _mm256_hadd_ps(d2, d3));
            sl = sr = _mm_add_ps(_mm256_castps256_ps128(h), _mm256_extractf128_ps(h, 1));
        } else {
            // (L R L R) of frames 0 and 1, and of 2 and 3; the sides picked apart and summed into
            // (L0 L2 R0 R2 | L1 L3 R1 R3), then put in order.
            const __m256 u01 = _mm256_add_ps(_mm256_permute2f128_ps(d0, d1, 0x20), _mm256_permute2f128_ps(d0, d1, 0x31));
            const __m256 u23 = _mm256_add_ps(_mm256_permute2f128_ps(d2, d3, 0x20), _mm256_permute2f128_ps(d2, d3, 0x31));
            const __m256 h = _mm256_hadd_ps(_mm256_shuffle_ps(u01, u23, _MM_SHUFFLE(2, 0, 2, 0)),
                                            _mm256_shuffle_ps(u01, u23, _MM_SHUFFLE(3, 1, 3, 1)));
            const __m256 o = _mm256_permutevar8x32_ps(h, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
            sl = _mm256_castps256_ps128(o);
            sr = _mm256_extractf128_ps(o, 1);
        }
        const __m128 vgl = _mm_add_ps(_mm_set1_ps(gl), _mm_mul_ps(_mm_set1_ps(dl), ramp));
        const __m128 vgr = _mm_add_ps(_mm_set1_ps(gr), _mm_mul_ps(_mm_set1_ps(dr), ramp));
        _mm_storeu_ps(L + k, _mm_add_ps(_mm_loadu_ps(L + k), _mm_mul_ps(sl, vgl)));
        _mm_storeu_ps(R + k, _mm_add_ps(_mm_loadu_ps(R + k), _mm_mul_ps(sr, vgr)));
        gl += 4.0f * dl;
        gr += 4.0f * dr;
    }
    for (; k < m; ++k) {
        const float* p = data + ((pos >> 32) - (kHalf - 1)) * C;
        const __m256 dot = dotAvx2<C>(p, rowFor<C>(tab, pos));
        const __m128 s = _mm_add_ps(_mm256_castps256_ps128(dot), _mm256_extractf128_ps(dot, 1));
        const __m128 h = _mm_add_ps(s, _mm_movehl_ps(s, s));  // (x0 + x2, x1 + x3)
        float sl, sr;
        if constexpr (C == 1) {
            sl = sr = _mm_cvtss_f32(_mm_add_ss(h, _mm_shuffle_ps(h, h, 1)));
        } else {
            sl = _mm_cvtss_f32(h);
            sr = _mm_cvtss_f32(_mm_shuffle_ps(h, h, 1));
        }
        L[k] += sl * gl;
        R[k] += sr * gr;
        gl += dl;
        gr += dr;
        pos += step;
    }
    return pos;
}
#endif

// At the sound's own rate on a whole frame: the samples themselves.
template <int C>
std::uint64_t interiorExact(const float* data, std::uint64_t pos, std::uint64_t step, float* L, float* R,
                            std::size_t m, float gl, float gr, float dl, float dr)
{
    const float* p = data + (pos >> 32) * C;
    for (std::size_t k = 0; k < m; ++k) {
        L[k] += p[C * k] * gl;
        R[k] += p[C * k + C - 1] * gr;
        gl += dl;
        gr += dr;
    }
    return pos + step * m;
}

// The fastest interior the processor runs, chosen once.
template <int C>
InteriorFn chooseInterior()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return &interiorAvx2<C>;
#endif
#if defined(__SSE2__)
    return &interiorSse<C>;
#else
    return &interiorScalar<C>;
#endif
}

// Chosen when the program starts, so the mixing thread never waits for the choice.
const InteriorFn kInterior[2] = {chooseInterior<1>(), chooseInterior<2>()};

template <int C>
std::uint64_t interior(const float* data, std::uint64_t pos, std::uint64_t step, float* L, float* R, std::size_t m,
                       float gl, float gr, float dl, float dr)
{
    if (step == (std::uint64_t(1) << 32) && static_cast<std::uint32_t>(pos) == 0)
        return interiorExact<C>(data, pos, step, L, R, m, gl, gr, dl, dr);
    return kInterior[C - 1](data, pos, step, L, R, m, gl, gr, dl, dr);
}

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
        float w[kTaps];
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
            if (i >= kHalf - 1 && i + kHalf < frames) {
                // Interior: every tap is inside the sound.
                const std::uint64_t limit = (frames - kHalf) << 32;
                std::size_t m = static_cast<std::size_t>((limit - pos + step - 1) / step);
                m = std::min(m, n - k);
                pos = interior<C>(v.levelData, pos, step, L + k, R + k, m, gl, gr, dl, dr);
                if (Ramp) {
                    gl += dl * static_cast<float>(m);
                    gr += dr * static_cast<float>(m);
                }
                k += m;
                continue;
            }
            // Edge: taps wrap (loop) or read silence (one-shot).
            weightsAt(pos, w);
            const auto j = static_cast<std::int64_t>(i) - (kHalf - 1);
            float s[2] = {0.0f, 0.0f};
            for (int ch = 0; ch < C; ++ch) {
                const auto uch = static_cast<std::uint32_t>(ch);
                for (int t = 0; t < kTaps; ++t) s[ch] += w[t] * edgeTap(v, j + t, uch);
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
};

}  // namespace

namespace {

// The source step of reduction level j: source frames per frame of its copy (or stream), in 32.32.
const std::array<std::uint64_t, DecodedSound::kReducedLevels + 1> kLevelSteps = [] {
    std::array<std::uint64_t, DecodedSound::kReducedLevels + 1> steps{};
    steps[0] = std::uint64_t(1) << 32;
    for (int j = 1; j <= DecodedSound::kReducedLevels; ++j)
        steps[static_cast<std::size_t>(j)] =
            static_cast<std::uint64_t>(std::llround(4294967296.0 / reductionRatio(j)));
    return steps;
}();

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
// level 0; wrapped at the end for a loop; a one-shot's stream ends with an interpolator's half of
// silence). Frame n lives in slot n mod kFrames of one of the ring's two sides; a side holds its
// slots with copies of the last kHalf - 1 slots before them and of the first kHalf after them, so
// every interpolation window is contiguous. One side is played; when the level changes the other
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
        for (Side& s : sides) s.buf.assign((kFrames + kTaps - 1) * ch, 0.0f);
        const auto widest = static_cast<std::size_t>(levelKernel(DecodedSound::kReducedLevels).half);
        source.assign((kChunk + 2 * widest + 8) * ch, 0.0f);
        weights.assign(2 * widest, 0.0f);
    }
    ~StreamRing()
    {
        if (file) sf_close(file);
    }
    StreamRing(const StreamRing&) = delete;
    StreamRing& operator=(const StreamRing&) = delete;

    const float* slots(int side) const { return sides[side].buf.data() + (kHalf - 1) * channels; }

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
        constexpr std::uint64_t before = kHalf - 1;
        std::memcpy(s.buf.data() + (slot + before) * c, frame, c * sizeof(float));
        if (slot >= kFrames - before) std::memcpy(s.buf.data() + (slot - (kFrames - before)) * c, frame, c * sizeof(float));
        if (slot < kHalf) std::memcpy(s.buf.data() + (kFrames + before + slot) * c, frame, c * sizeof(float));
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
    fillEnd = fillLooping ? ~std::uint64_t(0) : streamLength(fileFrames, first, q) + kHalf;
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
            fillEnd = fillLooping ? ~std::uint64_t(0) : fileFrames - filePos + kHalf;
            sf_seek(file, static_cast<sf_count_t>(filePos), SEEK_SET);
        } else {
            startReduction(first);
        }
        Side& s = sides[fillSide];
        // Nothing before the first frame.
        std::fill(s.buf.begin(), s.buf.begin() + (kHalf - 1) * channels, 0.0f);
        s.written.store(0, std::memory_order_relaxed);
        restarted = true;
    }
    Side& s = sides[fillSide];
    std::uint64_t used = s.consumed.load(std::memory_order_acquire);
    used = (used >> 40) == e ? (used & kCountMask) : 0;
    while (fillWritten < fillEnd) {
        const std::uint64_t room = kFrames - 2 * kTaps - (fillWritten - used);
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
        if (i + kHalf >= written) break;  // the filler is behind: silence, the position waits
        const std::uint64_t slot = i & StreamRing::kMask;
        std::uint64_t limit = std::min(written - kHalf, i - slot + StreamRing::kFrames);
        limit = std::min(limit, length);
        const std::uint64_t local = (slot << 32) | (pos & 0xffffffffu);
        const std::uint64_t localLimit = (limit - (i - slot)) << 32;
        const std::size_t m = static_cast<std::size_t>(
            std::min<std::uint64_t>(n - k, (localLimit - local + step - 1) / step));
        interior<C>(slots, local, step, L + k, R + k, m, gl, gr, dl, dr);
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
    side.consumed.store((std::uint64_t(v.streamEpoch) << 40) | ((i >= kHalf ? i - kHalf : 0) & StreamRing::kCountMask),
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
      rampFrames_(static_cast<std::uint32_t>(std::max(1, outputRate_ / 200))),  // 5 ms
      fadeFrames_(static_cast<std::uint32_t>(std::max(1, outputRate_ / 200)))   // 5 ms
{
    interpolator();  // its table is made here, never by the mixing thread
    pending_.reserve(1024);
    processing_.reserve(1024);
    active_.reserve(kMaxVoices);
    left_.assign(kBlockFrames, 0.0f);
    right_.assign(kBlockFrames, 0.0f);
    // The limiter's gain holds for 20 ms after the sum was last near its ceiling, then returns to
    // unity with a time constant of 50 ms.
    limiterRelease_ = static_cast<float>(std::exp(-1.0 / (0.05 * outputRate_)));
    limiterHoldFrames_ = static_cast<std::uint32_t>(outputRate_ / 50);
}

Mixer::~Mixer()
{
    stopCopies_.store(true, std::memory_order_relaxed);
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
        level = std::min(DecodedSound::kReducedLevels, static_cast<int>(std::ceil(8.0 * std::log2(ratio) - 1e-9)));
        level = std::max(level, 1);
    }
    if (v->sound && level > 0 && !v->sound->madeReduced(level)) {
        if (realtime_.load(std::memory_order_acquire)) {
            // The worker makes the copy (a long sound takes a while); the voice plays the new rate
            // from the sound itself until the copy is there.
            requestCopy(v->sound, level);
        } else if (!v->sound->reduced(level)) {
            level = 0;  // out of memory: play the sound itself
        }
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

void Mixer::requestCopy(const std::shared_ptr<const DecodedSound>& sound, int level)
{
    {
        std::lock_guard lock(streamsMutex_);
        for (const CopyJob& j : copyJobs_)
            if (j.sound == sound && j.level == level) return;
        copyJobs_.push_back(CopyJob{sound, level});
    }
    streamsWake_.notify_all();
    startWorker();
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
        std::vector<CopyJob> jobs;
        jobs.swap(copyJobs_);
        lock.unlock();
        for (const auto& r : rings) r->fill();
        rings.clear();
        // The reduced copies asked for, one after another; the rings are filled between them.
        for (const CopyJob& j : jobs) {
            if (stopCopies_.load(std::memory_order_relaxed)) break;
            j.sound->reduced(j.level, &stopCopies_);
            for (const auto& r : rings) r->fill();
            lock.lock();
            rings = streams_;
            lock.unlock();
        }
        jobs.clear();
        rings.clear();
        lock.lock();
        if (stopWorker_) break;
        if (!copyJobs_.empty()) continue;
        if (streams_.empty()) {
            streamsWake_.wait(lock, [this] { return stopWorker_ || wakeSoon_ || !streams_.empty() || !copyJobs_.empty(); });
        } else if (soon > 0) {
            --soon;
            streamsWake_.wait_for(lock, 5ms, [this] { return stopWorker_ || wakeSoon_ || !copyJobs_.empty(); });
        } else {
            // A ring holds well over a second; a fill every 40 ms keeps it nearly full.
            streamsWake_.wait_for(lock, 40ms, [this] { return stopWorker_ || wakeSoon_ || !copyJobs_.empty(); });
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
    // A stop's tail may still read this side: the new epoch goes to the other.
    if (v.tail.frames > 0 && v.tail.streamSide == v.streamSide) v.streamSide = 1 - v.streamSide;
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
    // The other side is filled at the new level from a little before where the voice is now, so
    // that the interpolator's window finds the new stream's frames on both sides of the voice.
    if (v.tail.frames > 0 && v.tail.streamSide != v.streamSide) v.tail.frames = 0;  // the other side is needed
    v.pendingEpoch = nextEpoch(v);
    v.pendingWord = word;
    const std::uint64_t back = (kHalf * kLevelSteps[static_cast<std::size_t>(level)] >> 32) + 1;
    const std::uint64_t now = streamFileFrame(v);
    if (v.looping)
        v.pendingStart = (now + v.frames - back % v.frames) % v.frames;
    else
        v.pendingStart = now > back ? now - back : 0;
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
    if (i + kHalf + 1 > written) {
        // Not there yet; what lies behind the voice is no longer needed.
        side.consumed.store((std::uint64_t(v.pendingEpoch) << 40) | ((i >= kHalf ? i - kHalf : 0) & StreamRing::kCountMask),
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
    // A stopped voice still fading out sounds: the mix goes on until its tail is over.
    return std::none_of(active_.begin(), active_.end(),
                        [](const Voice* v) { return v->playing || v->tail.frames > 0; });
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
        if (it->seq <= applied && it->voice->gone.load(std::memory_order_acquire)) {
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
            // (So many released voices still fading that no mix seems to run: this one is cut.)
            if (v.playing && fadingOut_ < kMaxFadingOut) startTail(v);
            v.playing = false;
            auto it = std::find(active_.begin(), active_.end(), &v);
            if (it != active_.end() && v.tail.frames > 0 && fadingOut_ < kMaxFadingOut) {
                v.removed = true;  // leaves the mix once its tail is over
                ++fadingOut_;
            } else {
                if (it != active_.end()) {
                    *it = active_.back();
                    active_.pop_back();
                }
                v.gone.store(true, std::memory_order_release);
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
            if (v.playing) {
                if (v.ring) v.resumeFrame = streamFileFrame(v);
                startTail(v);
            }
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

namespace {

// The fields a span reads and moves on, exchanged between a voice and its tail so that the tail
// plays through the same spans.
void swapTail(Voice& v, Voice::Tail& t)
{
    std::swap(v.position, t.position);
    std::swap(v.looping, t.looping);
    std::swap(v.levelData, t.levelData);
    std::swap(v.levelFrames, t.levelFrames);
    std::swap(v.streamSide, t.streamSide);
    std::swap(v.streamEpoch, t.streamEpoch);
    std::swap(v.streamLength, t.streamLength);
    std::swap(v.streamBase, t.streamBase);
}

// The fade's gain after k of its n frames: a raised cosine, so the fade neither starts nor ends
// with a bend.
float fadeShape(std::uint32_t k, std::uint32_t n)
{
    return static_cast<float>(0.5 + 0.5 * std::cos(M_PI * static_cast<double>(k) / static_cast<double>(n)));
}

}  // namespace

void Mixer::startTail(Voice& v)
{
    Voice::Tail& t = v.tail;
    t.frames = fadeFrames_;
    t.done = 0;
    t.startLeft = v.gainLeft;
    t.startRight = v.gainRight;
    t.position = v.position;
    t.step = v.step;
    t.looping = v.looping;
    t.levelData = v.levelData;
    t.levelFrames = v.levelFrames;
    t.streamSide = v.streamSide;
    t.streamEpoch = v.streamEpoch;
    t.streamLength = v.streamLength;
    t.streamBase = v.streamBase;
}

void Mixer::mixTail(Voice& v, std::size_t frames)
{
    Voice::Tail& t = v.tail;
    const float keepLeft = v.gainLeft, keepRight = v.gainRight;
    const float keepStepLeft = v.rampStepLeft, keepStepRight = v.rampStepRight;
    swapTail(v, t);
    std::size_t k = 0;
    // Short straight pieces of the fade's curve, each a ramp of the spans.
    constexpr std::uint32_t kPiece = 16;
    while (k < frames && t.done < t.frames) {
        const auto len = static_cast<std::uint32_t>(std::min<std::size_t>({kPiece, t.frames - t.done, frames - k}));
        const float g0 = fadeShape(t.done, t.frames);
        const float g1 = fadeShape(t.done + len, t.frames);
        v.gainLeft = t.startLeft * g0;
        v.gainRight = t.startRight * g0;
        v.rampStepLeft = t.startLeft * (g1 - g0) / static_cast<float>(len);
        v.rampStepRight = t.startRight * (g1 - g0) / static_cast<float>(len);
        const std::size_t made = runSpan<true>(v, left_.data() + k, right_.data() + k, len, t.step);
        k += made;
        t.done += len;
        if (made < len) t.done = t.frames;  // a one-shot's end came first
    }
    swapTail(v, t);
    if (t.done >= t.frames) t.frames = 0;
    v.gainLeft = keepLeft;
    v.gainRight = keepRight;
    v.rampStepLeft = keepStepLeft;
    v.rampStepRight = keepStepRight;
}

void Mixer::followRate(Voice& v)
{
    const std::uint64_t word = v.rate.load(std::memory_order_acquire);
    if (word == v.rateInUse && v.pendingEpoch == 0 && !v.awaitingCopy) return;
    if (v.ring) {
        followStreamRate(v, word);
        return;
    }
    v.rateInUse = word;
    const std::uint64_t step = word & ((std::uint64_t(1) << Voice::kLevelShift) - 1);
    const int level = static_cast<int>(word >> Voice::kLevelShift);
    // A copy not made yet: the sound itself meanwhile, and a look again at the next block.
    const ReducedCopy* copy = level > 0 ? v.sound->madeReduced(level) : nullptr;
    v.awaitingCopy = level > 0 && !copy;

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
    // Over full scale, or recovering from it: the gain drops at once to bring the peak a little
    // under full scale, holds while the sum stays near that ceiling (so a loud steady sound keeps
    // one gain instead of being caught again at every crest) and then returns smoothly to unity.
    constexpr float kCeiling = 0.99f;
    float g = limiterGain_;
    std::uint32_t hold = limiterHold_;
    const float release = limiterRelease_;
    for (std::size_t k = 0; k < n; ++k) {
        const float a = std::max(std::fabs(l[k]), std::fabs(r[k]));
        if (a * g > 1.0f) g = kCeiling / a;
        if (a * g > 0.9f * kCeiling) hold = limiterHoldFrames_;
        out[2 * k] = saneSample(l[k] * g);
        out[2 * k + 1] = saneSample(r[k] * g);
        if (hold > 0) --hold;
        else g = 1.0f - (1.0f - g) * release;
    }
    limiterHold_ = hold;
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
        bool leaving = false;
        for (Voice* v : active_) {
            if (v->playing) mixVoice(*v, n);
            if (v->tail.frames > 0) mixTail(*v, n);
            leaving = leaving || (v->removed && v->tail.frames == 0);
        }
        if (leaving) {
            // Released voices whose tails are over leave the mix; their owner frees them.
            std::size_t keep = 0;
            for (Voice* v : active_) {
                if (v->removed && v->tail.frames == 0) {
                    v->gone.store(true, std::memory_order_release);
                    --fadingOut_;
                } else
                    active_[keep++] = v;
            }
            active_.resize(keep);
        }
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
