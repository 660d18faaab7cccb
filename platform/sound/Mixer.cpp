#include "platform/sound/Mixer.h"

#include "platform/sound/DirectSound.h"

#include <algorithm>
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
    const auto n = static_cast<std::int64_t>(v.frames);
    if (j < 0 || j >= n) {
        if (!v.looping) return 0.0f;
        j %= n;
        if (j < 0) j += n;
    }
    return v.data[static_cast<std::size_t>(j) * v.channels + ch];
}

template <int C, bool Ramp>
struct Span {
    // Mixes up to n frames of v into L/R; returns the frames made (fewer when a one-shot ends).
    static std::size_t run(Voice& v, float* L, float* R, std::size_t n, std::uint64_t step)
    {
        const std::uint64_t frames = v.frames;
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
                interior(v.data, pos, step, L + k, R + k, m, gl, gr, dl, dr);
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

template <bool Ramp>
std::size_t runSpan(Voice& v, float* L, float* R, std::size_t n, std::uint64_t step)
{
    return v.channels == 1 ? Span<1, Ramp>::run(v, L, R, n, step) : Span<2, Ramp>::run(v, L, R, n, step);
}

}  // namespace

Mixer::Mixer(int outputRate)
    : outputRate_(outputRate > 0 ? outputRate : 48000),
      rampFrames_(static_cast<std::uint32_t>(std::max(1, outputRate_ / 200)))  // 5 ms
{
    pending_.reserve(1024);
    processing_.reserve(1024);
    active_.reserve(kMaxVoices);
    left_.assign(kBlockFrames, 0.0f);
    right_.assign(kBlockFrames, 0.0f);
}

Mixer::~Mixer()
{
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
    v->step.store(stepFor(v->sound->sampleRate), std::memory_order_relaxed);
    post(Cmd{CmdType::Add, false, 0, v, 0});
    return v;
}

void Mixer::removeVoice(Voice* v)
{
    if (!v) return;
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
}

void Mixer::stop(Voice* v, std::uint32_t generation)
{
    post(Cmd{CmdType::Stop, false, generation, v, 0});
}

void Mixer::setPosition(Voice* v, std::uint64_t frame)
{
    post(Cmd{CmdType::SetPosition, false, 0, v, frame});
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
    return seq;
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
            v.playing = true;
            v.looping = c.looping;
            v.generation = c.generation;
            break;
        case CmdType::Stop:
            v.playing = false;
            v.generation = c.generation;
            break;
        case CmdType::SetPosition:
            v.position = c.value << 32;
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
    const std::uint64_t step = v.step.load(std::memory_order_relaxed);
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
        for (std::size_t k = 0; k < n; ++k) {
            out[2 * k] = left_[k];
            out[2 * k + 1] = right_[k];
        }
        out += 2 * n;
        frames -= n;
    }
}

void Mixer::render(float* out, std::size_t frames)
{
    std::lock_guard lock(renderMutex_);
    mix(out, frames);
}

}  // namespace platform::sound
