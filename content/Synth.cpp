/*
 * Synthesises a fixed library of nature sounds, bells and tones from sines, noise and filters.
 * Render seeds one generator from the key of the sound, lets the matching recipe fill double
 * precision stereo buffers, then sets the level and converts to float samples. Loop recipes write
 * noise that runs past the loop point, to be cross-faded, and tones that already fit the loop.
 * One-shot recipes place notes and strikes in a buffer of the exact length, and their edges are
 * faded afterwards. The random draws come from that single generator, so adding, removing or
 * moving one changes the rest of that sound.
 */
#include "content/Synth.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

namespace content::synth {

// The SplitMix64 scheme: the state advances by an odd constant, so it passes through all 64-bit
// values before it repeats, and the result is a scrambled copy of it. The unsigned arithmetic is
// meant to wrap.
std::uint64_t Rng::next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// The top 53 bits, as many as a double holds exactly, times 2 to the power of -53. The result can
// be 0 but never reaches 1.
double Rng::uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }

double Rng::range(double lo, double hi) { return lo + (hi - lo) * uniform(); }

// Both ends are included: for 3 and 6 the remainder by 4 is 0 to 3, which gives 3 to 6. An empty
// or reversed range returns lo without a draw, so the stream doesn't advance.
int Rng::integer(int lo, int hi) {
    if (hi <= lo) return lo;
    return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1));
}

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kSr = kSampleRate;

// ---------------------------------------------------------------------------------------------
// Building blocks

// A biquad of the usual cookbook forms (direct form I).
struct Biquad {
    // Until one of the shapes is set, these values pass the signal through unchanged.
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    // The last two inputs and outputs. They survive a change of the coefficients, which is what
    // lets recipes retune a filter while it runs. One object serves one signal, so the left and
    // right sides need their own.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    // Dividing by a0 once here spares the division for each sample.
    void set(double nb0, double nb1, double nb2, double a0, double na1, double na2) {
        b0 = nb0 / a0; b1 = nb1 / a0; b2 = nb2 / a0; a1 = na1 / a0; a2 = na2 / a0;
    }
    void lowpass(double f, double q = 0.7071) {
        // The clamp keeps the corner below half the sample rate, where the formulas stop giving a
        // usable filter. The default q of 0.7071 gives a flat passband without a peak at the
        // corner.
        const double w = kTwoPi * std::clamp(f, 10.0, kSr * 0.45) / kSr, c = std::cos(w), al = std::sin(w) / (2 * q);
        set((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + al, -2 * c, 1 - al);
    }
    void highpass(double f, double q = 0.7071) {
        const double w = kTwoPi * std::clamp(f, 10.0, kSr * 0.45) / kSr, c = std::cos(w), al = std::sin(w) / (2 * q);
        set((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + al, -2 * c, 1 - al);
    }
    // Band-pass with 0 dB gain at the centre.
    void bandpass(double f, double q) {
        // A larger q means a narrower band. At 1400 Hz a q of 0.6 passes a band about 2300 Hz
        // wide, while 6.0 is close to a whistle.
        const double w = kTwoPi * std::clamp(f, 10.0, kSr * 0.45) / kSr, c = std::cos(w), al = std::sin(w) / (2 * q);
        set(al, 0, -al, 1 + al, -2 * c, 1 - al);
    }
    double operator()(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The older values have to move first, otherwise both places would hold the newest one.
        x2 = x1; x1 = x; y2 = y1; y1 = y;
        return y;
    }
};

// Pink noise (Paul Kellet's economy filter) over white noise from the Rng.
struct Pink {
    double b0 = 0, b1 = 0, b2 = 0;
    double operator()(Rng& r) {
        const double w = r.bipolar();
        // Three smoothing filters with different memories, summed. The slow one carries the lows
        // and the quick one the upper range, and together they approach the slope of pink noise.
        // Each call takes one draw.
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        return (b0 + b1 + b2 + w * 0.1848) * 0.25;
    }
};

// Brown noise: a leaky integral of white noise.
struct Brown {
    double y = 0;
    double operator()(Rng& r) {
        // The factor 0.996 pulls the sum back towards zero. Without that leak it would wander off
        // without limit.
        y = 0.996 * y + 0.06 * r.bipolar();
        return y;
    }
};

// A simple stereo room (four damped combs and two all-passes per side, offset on the right).
class Room {
public:
    Room(double size, double damp) {
        // Delay lengths in frames. They differ so that the echoes of the four combs don't fall
        // together, and the right side adds 23 to each so that the two sides sound unlike each
        // other.
        static const int combs[4] = {1557, 1617, 1491, 1422};
        static const int alls[2] = {556, 441};
        for (int side = 0; side < 2; ++side) {
            for (int i = 0; i < 4; ++i) comb_[side][i].assign(static_cast<std::size_t>(combs[i] + 23 * side), 0.0);
            for (int i = 0; i < 2; ++i) all_[side][i].assign(static_cast<std::size_t>(alls[i] + 23 * side), 0.0);
        }
        // size is the share of the sound that a comb feeds back on each pass, so it must stay
        // below 1 or the room grows louder forever. A higher damp dulls the tail sooner.
        feedback_ = size;
        damp_ = damp;
    }
    // Takes one mono sample and gives one stereo pair. Positions and filter states carry on
    // between calls, so samples must come in order, through one Room per signal.
    void process(double in, double& outL, double& outR) {
        double out[2];
        for (int side = 0; side < 2; ++side) {
            double acc = 0;
            for (int i = 0; i < 4; ++i) {
                auto& buf = comb_[side][i];
                std::size_t& p = combPos_[side][i];
                const double y = buf[p];
                // A low-pass inside the feedback path: each trip round the comb loses some treble,
                // as echoes from soft walls do.
                filt_[side][i] = y * (1 - damp_) + filt_[side][i] * damp_;
                // The old value was read above before this line overwrites it, so the delay is
                // exactly the length of the buffer.
                buf[p] = in + filt_[side][i] * feedback_;
                p = (p + 1) % buf.size();
                acc += y;
            }
            for (int i = 0; i < 2; ++i) {
                auto& buf = all_[side][i];
                std::size_t& p = allPos_[side][i];
                const double b = buf[p];
                // The passes after the combs smear their separate echoes into a denser tail. The
                // stored value uses acc before the next line changes it.
                buf[p] = acc + b * 0.5;
                acc = b - acc;
                p = (p + 1) % buf.size();
            }
            out[side] = acc * 0.25;
        }
        outL = out[0];
        outR = out[1];
    }

private:
    std::vector<double> comb_[2][4], all_[2][2];
    std::size_t combPos_[2][4] = {}, allPos_[2][2] = {};
    double filt_[2][4] = {};
    double feedback_, damp_;
};

// Negative times count as zero, which protects the unsigned result from wrapping to a huge number.
std::size_t toFrames(double seconds) { return static_cast<std::size_t>(std::llround(std::max(0.0, seconds) * kSr)); }

// Equal-power stereo gains for a position -1 (left) .. 1 (right).
void panGains(double pos, double& l, double& r) {
    // Maps the position to an angle from 0 to a quarter turn. The squares of cosine and sine add
    // up to 1, so the loudness stays level while a sound moves: the centre gives 0.707 on each
    // side.
    const double a = (std::clamp(pos, -1.0, 1.0) + 1.0) * kPi / 4.0;
    l = std::cos(a);
    r = std::sin(a);
}

// Stereo scratch buffers used by the recipes.
struct Stereo {
    std::vector<double> l, r;
    explicit Stereo(std::size_t n) : l(n, 0.0), r(n, 0.0) {}
    std::size_t size() const { return l.size(); }
    void add(std::size_t i, double v, double pos) {
        // Frames beyond the end are dropped, so recipes may let a note or drop run past the end of
        // the buffer without testing for it.
        if (i >= l.size()) return;
        double gl, gr;
        panGains(pos, gl, gr);
        l[i] += v * gl;
        r[i] += v * gr;
    }
};

// One voice of a tonal call: a frequency path, harmonics and an envelope, added into `out`.
// `freq(t)` gives Hz at t (seconds from the start of the note); `amp(t)` 0..1.
void addNote(Stereo& out, double start, double dur, double pos, double gain,
             const std::function<double(double)>& freq, const std::function<double(double)>& amp,
             const std::vector<double>& harmonics) {
    const std::size_t s0 = toFrames(start), n = toFrames(dur);
    // The phase is summed step by step from the current frequency. Computing it as frequency times
    // time would make gliding notes jump in pitch.
    double phase = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double t = static_cast<double>(k) / kSr;
        const double f = freq(t);
        phase += kTwoPi * f / kSr;
        // Takes off 1024 whole turns, which leaves the sines of the fundamental and its multiples
        // as they were and keeps the number small enough to stay precise.
        if (phase > kTwoPi * 1024) phase -= kTwoPi * 1024;
        double v = 0;
        for (std::size_t h = 0; h < harmonics.size(); ++h) {
            // Harmonics near half the sample rate would fold back as false lower tones. The higher
            // ones are further up still, so the loop can stop here.
            if (f * static_cast<double>(h + 1) >= kSr * 0.45) break;
            v += harmonics[h] * std::sin(phase * static_cast<double>(h + 1));
        }
        out.add(s0 + k, v * amp(t) * gain, pos);
    }
}

// A smooth note envelope: raised-sine attack and release within `dur`.
std::function<double(double)> envelope(double dur, double attack, double release) {
    // The values are captured by copy, because the returned function outlives this call. An attack
    // of 0.03 s passes half height at 0.015 s.
    return [=](double t) {
        if (t < 0 || t > dur) return 0.0;
        double a = 1.0;
        if (t < attack) a = 0.5 - 0.5 * std::cos(kPi * t / attack);
        // Taking the smaller value lets attack and release overlap in a short note without a jump.
        if (t > dur - release) a = std::min(a, 0.5 - 0.5 * std::cos(kPi * (dur - t) / release));
        return a;
    };
}

// A struck, decaying partial set (bells, chimes, bowls) added into `out`.
void addStrike(Stereo& out, double start, double f0, double pos, double gain, const std::vector<double>& ratios,
               const std::vector<double>& amps, const std::vector<double>& decays, double detune = 0.0,
               double attack = 0.002) {
    const std::size_t s0 = toFrames(start);
    // The amps and decays lists must be at least as long as ratios, since all three are read with
    // the same index.
    for (std::size_t p = 0; p < ratios.size(); ++p) {
        const double f = f0 * ratios[p];
        if (f >= kSr * 0.45) continue;
        const double tau = decays[p];
        // After seven decay times a partial is down to about 0.0009 of its start, so it is cut
        // there. The second limit ends it with the buffer, and the test before the subtraction
        // gives 0 for a strike that starts past the end.
        const std::size_t n = std::min(toFrames(tau * 7.0), out.size() > s0 ? out.size() - s0 : 0);
        for (std::size_t k = 0; k < n; ++k) {
            const double t = static_cast<double>(k) / kSr;
            const double env = std::exp(-t / tau) * std::min(1.0, t / attack);
            double v = std::sin(kTwoPi * f * t);
            // A second sine, slightly higher, makes the partial beat. The offset grows with the
            // ratio: a detune of 0.35 on the ratio 2.0 gives 0.7 beats per second.
            if (detune > 0) v = 0.5 * (v + std::sin(kTwoPi * (f + detune * ratios[p]) * t + 0.3));
            out.add(s0 + k, v * env * amps[p] * gain, pos);
        }
    }
}

double peakOf(const Stereo& s) {
    double p = 0;
    for (std::size_t i = 0; i < s.size(); ++i) p = std::max({p, std::fabs(s.l[i]), std::fabs(s.r[i])});
    return p;
}

void scale(Stereo& s, double g) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        s.l[i] *= g;
        s.r[i] *= g;
    }
}

// Adds the room's answer to a dry signal (wet share 0..1).
void addRoom(Stereo& s, double wet, double size, double damp) {
    Room room(size, damp);
    for (std::size_t i = 0; i < s.size(); ++i) {
        double l, r;
        // The room hears a mono mix of both sides, so its answer doesn't follow the position of
        // the dry sound.
        room.process((s.l[i] + s.r[i]) * 0.5, l, r);
        // A wet share of 0.6 keeps 0.7 of the dry signal and adds 0.6 of the room. The tail lasts
        // only as long as the buffer, so recipes leave time at the end.
        s.l[i] = s.l[i] * (1 - wet * 0.5) + l * wet;
        s.r[i] = s.r[i] * (1 - wet * 0.5) + r * wet;
    }
}

// Makes a loop of `frames` frames from a signal of frames + fade frames: the tail after the loop
// point is cross-faded (equal power, for uncorrelated noise) into the head, so the end runs on
// into the start as the signal itself would.
void crossfadeLoop(Stereo& s, std::size_t frames) {
    // The buffer must be at least frames long and the overlap no longer than the loop. Render
    // keeps to this by limiting the fade to a third of the loop.
    const std::size_t fade = s.size() - frames;
    for (std::size_t i = 0; i < fade; ++i) {
        const double x = (static_cast<double>(i) + 0.5) / static_cast<double>(fade);
        const double gin = std::sin(x * kPi / 2), gout = std::cos(x * kPi / 2);
        // At the start of the loop almost only the tail is heard, and that is the signal that
        // follows the last frame of the loop. The head then takes over, so no jump is heard at the
        // loop point.
        s.l[i] = s.l[i] * gin + s.l[frames + i] * gout;
        s.r[i] = s.r[i] * gin + s.r[frames + i] * gout;
    }
    s.l.resize(frames);
    s.r.resize(frames);
}

// Fades the edges of a one-shot so it starts and ends in silence.
void fadeEdges(Stereo& s, double in, double out) {
    // Each ramp is held to half of the sound, so the two can't overlap in a very short one.
    const std::size_t n = s.size(), fi = std::min(n / 2, toFrames(in)), fo = std::min(n / 2, toFrames(out));
    for (std::size_t i = 0; i < fi; ++i) {
        const double g = 0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / static_cast<double>(fi));
        s.l[i] *= g;
        s.r[i] *= g;
    }
    for (std::size_t i = 0; i < fo; ++i) {
        const double g = 0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / static_cast<double>(fo));
        s.l[n - 1 - i] *= g;
        s.r[n - 1 - i] *= g;
    }
}

// A frequency that completes whole periods in `seconds`, so a tone loops without a seam.
double wholePeriods(double f, double seconds) { return std::max(1.0, std::round(f * seconds)) / seconds; }

// ---------------------------------------------------------------------------------------------
// Loops. Each writes `noise` over frames + fade (cross-faded afterwards) and may write `tone`
// with whole-period frequencies over exactly `frames` (added after the cross-fade).

struct LoopBuffers {
    // The noise buffer is longer than the tone buffer by the overlap. Only the noise goes through
    // the cross-fade, after which both have the same length and can be added.
    Stereo noise, tone;
    // Length of the finished loop without the overlap. Slow movements are timed against it so that
    // they repeat exactly.
    double seconds;
    LoopBuffers(std::size_t frames, std::size_t fade, double secs) : noise(frames + fade), tone(frames), seconds(secs) {}
};

// Gentle rain: decorrelated pink noise bands and many small drops.
void loopRain(LoopBuffers& b, Rng& r) {
    Stereo& s = b.noise;
    Pink pl, pr, pc;
    Biquad hl, hr, ll, lr;
    hl.highpass(450); hr.highpass(450); ll.lowpass(7500); lr.lowpass(7500);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / kSr;
        // One full swell per loop, so the overlap has the same level as the head it is mixed with.
        const double swell = 1.0 + 0.12 * std::sin(kTwoPi * t / b.seconds);
        // A noise shared by both sides ties them together a little. With separate noises alone the
        // rain would have no middle.
        const double c = pc(r) * 0.4;
        s.l[i] += ll(hl(pl(r) + c)) * 0.55 * swell;
        s.r[i] += lr(hr(pr(r) + c)) * 0.55 * swell;
    }
    // Drops: short decaying pings, most tiny, a few heavier ones.
    const double drops = 140.0 * static_cast<double>(s.size()) / kSr;
    // The number follows from 140 drops per second over the whole buffer with its overlap, so the
    // cross-faded part is as dense as the rest.
    for (int d = 0; d < static_cast<int>(drops); ++d) {
        const double at = r.uniform() * static_cast<double>(s.size()) / kSr;
        // The power of 2.5 makes most drops quiet: a draw of 0.5 gives a level of about 0.06,
        // against a possible 0.35.
        const double f = r.range(2200, 6500), tau = r.range(0.002, 0.007), a = std::pow(r.uniform(), 2.5) * 0.35;
        const double pos = r.bipolar();
        const std::size_t s0 = toFrames(at), n = toFrames(tau * 6);
        for (std::size_t k = 0; k < n; ++k) {
            const double t = static_cast<double>(k) / kSr;
            s.add(s0 + k, std::sin(kTwoPi * f * t) * std::exp(-t / tau) * a, pos);
        }
    }
}

// Ocean surf: swelling waves of low noise that break into hiss; a whole number of waves per loop.
void loopSurf(LoopBuffers& b, Rng& r) {
    Stereo& s = b.noise;
    // Rounds to whole waves of about 5.5 s: a loop of 11 s holds two, one of 10 s holds two of 5 s
    // each, and a very short one still gets one.
    const int waves = std::max(1, static_cast<int>(std::lround(b.seconds / 5.5)));
    const double period = b.seconds / waves, crest = 0.55, k = 5.0;
    // The level that the falling side reaches at the end of a period, about 0.105. The next rise
    // starts from it, so the envelope has no step between waves.
    const double g1 = std::exp(-(1.0 - crest) * k);
    std::vector<double> wavePos(static_cast<std::size_t>(waves));
    for (auto& p : wavePos) p = r.range(-0.5, 0.5);
    Pink pl, pr;
    Biquad lowL, lowR, hissL, hissR;
    hissL.highpass(1800); hissR.highpass(1800);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / kSr;
        const double phase = std::fmod(t, period) / period;
        // The wave number wraps at the end of the loop, so the overlap uses the position of the
        // first wave again.
        const std::size_t w = static_cast<std::size_t>(std::fmod(std::floor(t / period), waves));
        const double env = phase < crest ? g1 + (1 - g1) * std::pow(phase / crest, 2.2) : std::exp(-(phase - crest) * k);
        // The hiss is silent up to the crest, comes in over the next 0.025 of the period so that
        // it doesn't click, and dies away faster than the body of the wave.
        const double crash = phase < crest ? 0.0 : std::exp(-(phase - crest) * k * 1.5) * std::min(1.0, (phase - crest) * 40);
        // New coefficients are worked out only once in 32 frames, as they need a sine and a
        // cosine. The test holds for frame 0, so the filters are set before their first sample.
        if (i % 32 == 0) {
            // The sound opens up as the wave rises: the corner lies near 274 Hz in the trough and
            // at 2450 Hz on the crest.
            lowL.lowpass(250 + 2200 * env * env, 0.8);
            lowR.lowpass(260 + 2100 * env * env, 0.8);
        }
        const double nl = pl(r), nr = pr(r);
        double gl, gr;
        panGains(wavePos[w] * 0.6, gl, gr);
        s.l[i] = (lowL(nl) * (0.25 + 0.75 * env) + hissL(nl) * crash * 0.5) * gl * 1.1;
        s.r[i] = (lowR(nr) * (0.25 + 0.75 * env) + hissR(nr) * crash * 0.5) * gr * 1.1;
    }
}

// Soft wind: pink noise through slowly moving resonant bands.
void loopWind(LoopBuffers& b, Rng& r) {
    Stereo& s = b.noise;
    const double ph1 = r.range(0, kTwoPi), ph2 = r.range(0, kTwoPi);
    Pink pl, pr;
    Biquad bl, br, wl, wr;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / kSr, u = kTwoPi * t / b.seconds;
        // Both sines turn a whole number of times per loop, so the pitch of the wind meets itself
        // at the seam. The centre stays between 140 and 820 Hz.
        const double centre = 480 + 220 * std::sin(2 * u + ph1) + 120 * std::sin(3 * u + ph2);
        if (i % 32 == 0) {
            bl.bandpass(centre, 1.4);
            // The right side is tuned a little apart from the left, which widens the wind.
            br.bandpass(centre * 1.07, 1.4);
            wl.bandpass(centre * 2.6, 6.0);
            wr.bandpass(centre * 2.5, 6.0);
        }
        // Swings within 0.3 and 1.0, so the wind never dies down fully. It too is built from whole
        // turns per loop.
        const double gust = 0.65 + 0.35 * std::sin(u + ph2) * std::sin(2 * u + ph1);
        const double nl = pl(r), nr = pr(r);
        s.l[i] = (bl(nl) * 1.6 + wl(nl) * 0.5) * gust;
        s.r[i] = (br(nr) * 1.6 + wr(nr) * 0.5) * gust;
    }
}

// Babbling brook: a bed of filtered noise and a stream of small rising bubbles.
void loopBrook(LoopBuffers& b, Rng& r) {
    Stereo& s = b.noise;
    Pink pl, pr;
    Biquad fl, fr;
    fl.bandpass(1400, 0.6);
    fr.bandpass(1500, 0.6);
    for (std::size_t i = 0; i < s.size(); ++i) {
        s.l[i] = fl(pl(r)) * 0.35;
        s.r[i] = fr(pr(r)) * 0.35;
    }
    const double count = 70.0 * static_cast<double>(s.size()) / kSr;
    for (int d = 0; d < static_cast<int>(count); ++d) {
        const double at = r.uniform() * static_cast<double>(s.size()) / kSr;
        // Spreads the bubbles evenly by musical pitch over two octaves: a draw of 0 gives 350 Hz,
        // 0.5 gives 700 and close to 1 nearly 1400.
        const double f0 = 350 * std::pow(4.0, r.uniform()), dur = r.range(0.012, 0.04), a = r.range(0.04, 0.2);
        const double pos = r.range(-0.7, 0.7), tau = dur / 3;
        const std::size_t s0 = toFrames(at), n = toFrames(dur);
        double phase = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const double t = static_cast<double>(k) / kSr;
            // The pitch climbs to 1.9 times its start over the life of the bubble. The phase is
            // summed because the frequency keeps moving.
            phase += kTwoPi * f0 * (1 + 0.9 * t / dur) / kSr;
            s.add(s0 + k, std::sin(phase) * std::exp(-t / tau) * std::min(1.0, t / 0.002) * a, pos);
        }
    }
}

// One cricket: chirps of a few pulses of a high carrier.
void addCricket(Stereo& s, Rng& r, double gain, double pos, double from, double to) {
    const double carrier = r.range(4200, 5200), period = r.range(0.38, 0.7), pulses = r.integer(2, 4);
    // Each pulse lasts 13 ms and the next starts 26 ms after it began, so sound and silence take
    // equal turns within a chirp.
    const double pulseLen = 0.013, pulseGap = 0.026;
    // A first random offset and a jitter of 5 percent per chirp keep several crickets from falling
    // into step.
    for (double t0 = from + r.uniform() * period; t0 < to; t0 += period * r.range(0.95, 1.05)) {
        const double a = gain * r.range(0.7, 1.0);
        for (int p = 0; p < pulses; ++p) {
            const std::size_t s0 = toFrames(t0 + p * pulseGap), n = toFrames(pulseLen);
            for (std::size_t k = 0; k < n; ++k) {
                const double t = static_cast<double>(k) / kSr;
                // Squared below, this arch starts and ends each pulse at zero, so the high carrier
                // doesn't click.
                const double env = std::sin(kPi * t / pulseLen);
                s.add(s0 + k, std::sin(kTwoPi * carrier * (t0 + p * pulseGap + t)) * env * env * a, pos);
            }
        }
    }
}

// Night crickets: several crickets at their own rates over a low night air.
void loopCrickets(LoopBuffers& b, Rng& r) {
    Stereo& s = b.noise;
    Brown bl, br;
    Biquad ll, lr;
    ll.lowpass(500); lr.lowpass(500);
    for (std::size_t i = 0; i < s.size(); ++i) {
        s.l[i] = ll(bl(r)) * 0.25;
        s.r[i] = lr(br(r)) * 0.25;
    }
    const double len = static_cast<double>(s.size()) / kSr;
    // Six crickets with their own pitch, pace, level and place, running through the overlap too,
    // so the cross-fade has chirps on both sides.
    for (int c = 0; c < 6; ++c) addCricket(s, r, r.range(0.06, 0.16), r.range(-0.9, 0.9), 0.0, len);
}

// Warm drone: a soft chord of slightly detuned partials that breathe in whole cycles.
void loopDrone(LoopBuffers& b, Rng& r) {
    // The chord goes into the tone buffer, which isn't cross-faded, so everything written there
    // must come round exactly at the end of the loop.
    Stereo& s = b.tone;
    const double L = b.seconds;
    const double notes[] = {110.0, 164.81, 220.0, 277.18, 329.63};
    const double gains[] = {0.30, 0.20, 0.18, 0.10, 0.09};
    for (int n = 0; n < 5; ++n) {
        for (int side = 0; side < 2; ++side) {
            // The two sides are tuned 0.2 percent below and above the note and then rounded to
            // whole periods. For 110 Hz and a loop of 8 s, the left gets 878 periods, 109.75 Hz,
            // and the right 882, 110.25 Hz.
            const double f = wholePeriods(notes[n] * (side ? 1.002 : 0.998), L);
            const double f2 = wholePeriods(notes[n] * 2.0 * (side ? 0.999 : 1.001), L);
            // The breath makes one or two whole cycles per loop, so the volume also meets itself
            // at the seam.
            const double ph = r.range(0, kTwoPi), breath = r.integer(1, 2), bph = r.range(0, kTwoPi);
            auto& out = side ? s.r : s.l;
            for (std::size_t i = 0; i < s.size(); ++i) {
                const double t = static_cast<double>(i) / kSr;
                const double amp = 0.75 + 0.25 * std::sin(kTwoPi * breath * t / L + bph);
                out[i] += (std::sin(kTwoPi * f * t + ph) + 0.25 * std::sin(kTwoPi * f2 * t + ph)) * gains[n] * amp;
            }
        }
    }
    // A breath of air under it.
    Pink pl, pr;
    Biquad fl, fr;
    fl.lowpass(900); fr.lowpass(900);
    for (std::size_t i = 0; i < b.noise.size(); ++i) {
        b.noise.l[i] = fl(pl(r)) * 0.05;
        b.noise.r[i] = fr(pr(r)) * 0.05;
    }
}

// Binaural beat: left and right tones a few hertz apart, quiet, with a slow breath.
void loopBinaural(LoopBuffers& b, double carrier, double beat) {
    Stereo& s = b.tone;
    const double L = b.seconds;
    // Over a loop of 8 s the rounding works in steps of 0.125 Hz, so 200 and 210 Hz stay exact and
    // so does the beat of 10 Hz. Lengths that aren't whole seconds can shift both tones a little.
    const double fl = wholePeriods(carrier, L), fr = wholePeriods(carrier + beat, L);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / kSr;
        const double amp = 0.9 + 0.1 * std::sin(kTwoPi * t / L);
        s.l[i] = (std::sin(kTwoPi * fl * t) + 0.12 * std::sin(kTwoPi * 2 * fl * t)) * amp;
        s.r[i] = (std::sin(kTwoPi * fr * t) + 0.12 * std::sin(kTwoPi * 2 * fr * t)) * amp;
    }
}

// ---------------------------------------------------------------------------------------------
// One-shots: write into a stereo buffer of the sound's length.

// A songbird phrase: hump- or sweep-shaped whistled notes with a touch of harmonics.
void shotRobin(Stereo& s, Rng& r, double len) {
    double t = 0.15;
    // t is the writing position. The margin before the end lets the last notes finish before the
    // closing fade.
    while (t < len - 0.4) {
        const int notes = r.integer(3, 6);
        for (int n = 0; n < notes && t < len - 0.3; ++n) {
            const double dur = r.range(0.08, 0.2), f0 = r.range(2100, 3400), df = r.range(-900, 1100);
            const bool hump = r.uniform() < 0.5;
            const double vib = r.range(18, 35);
            addNote(s, t, dur, 0.0, r.range(0.5, 1.0),
                    [=](double x) {
                        const double u = x / dur;
                        // A hump goes out to f0 + df and returns, while a sweep ends there. As df
                        // may be negative, either can bend down as well as up, and f0 is high
                        // enough to keep the pitch above 1200 Hz before the vibrato.
                        const double path = hump ? std::sin(kPi * u) : u;
                        return f0 + df * path + 40 * std::sin(kTwoPi * vib * x);
                    },
                    envelope(dur, 0.015, 0.03), {1.0, 0.18, 0.05});
            t += dur + r.range(0.04, 0.11);
        }
        t += r.range(0.5, 1.0);
    }
}

// A warbler's trill: quick falling notes that grow louder.
void shotTrill(Stereo& s, Rng& r, double len) {
    const double rate = r.range(13, 17), f0 = r.range(4800, 5600);
    // The notes fill about 80 percent of the time: for 2 s at a rate of 15 that makes 19. A very
    // short sound still gets three.
    const int n = std::max(3, static_cast<int>((len - 0.4) * rate * 0.8));
    for (int i = 0; i < n; ++i) {
        const double t = 0.1 + i / rate, dur = 0.045;
        const double g = 0.4 + 0.6 * static_cast<double>(i) / n;
        // Each note falls by 2000 Hz within its 45 ms and starts 15 Hz below the one before. The
        // notes are at least 58 ms apart, so they don't overlap.
        addNote(s, t, dur, 0.0, g, [=](double x) { return f0 - 2000 * x / dur - i * 15.0; }, envelope(dur, 0.006, 0.015),
                {1.0, 0.1});
    }
}

// "fee-bee": two pure whistles, the second lower.
void shotFeeBee(Stereo& s, Rng& r, double len) {
    double t = 0.1;
    while (t < len - 0.8) {
        const double f = r.range(3800, 4200);
        addNote(s, t, 0.32, 0, 1.0, [=](double) { return f; }, envelope(0.32, 0.03, 0.06), {1.0, 0.04});
        // The second whistle starts at 0.87 of the first and sinks by 45 Hz more: 4000 Hz is
        // followed by 3480 falling to 3435.
        addNote(s, t + 0.4, 0.3, 0, 0.8, [=](double x) { return f * 0.87 - 150 * x; }, envelope(0.3, 0.03, 0.08),
                {1.0, 0.04});
        t += r.range(1.4, 2.0);
    }
}

// A thrush's fluted phrase and a closing trill, in a little forest room.
void shotThrush(Stereo& s, Rng& r, double len) {
    const double base = r.range(1700, 2000);
    const double steps[] = {1.0, 1.33, 1.78};
    double t = 0.15;
    for (double st : steps) {
        // With a base of 1800 Hz the three flute notes lie at 1800, 2394 and 3204 Hz.
        const double f = base * st;
        addNote(s, t, 0.24, 0, 0.9, [=](double x) { return f * (1 + 0.02 * std::sin(kTwoPi * 6 * x)); },
                envelope(0.24, 0.02, 0.06), {1.0, 0.3, 0.12, 0.05});
        t += 0.27;
    }
    // Up to 14 chirps of 35 ms, one each 45 ms, and fewer when the sound is short.
    for (int i = 0; i < 14 && t < len - 0.5; ++i) {
        const double f = r.range(3600, 5000);
        addNote(s, t, 0.035, 0, 0.5, [=](double x) { return f + 3000 * x; }, envelope(0.035, 0.005, 0.01), {1.0, 0.2});
        t += 0.045;
    }
    // The room works on what the buffer holds at this moment, so it must come after the last note.
    addRoom(s, 0.35, 0.8, 0.3);
}

// A mourning dove: soft, breathy low hoots.
void shotDove(Stereo& s, Rng& r, double len) {
    const double durs[] = {0.45, 0.6, 0.4, 0.4};
    double t = 0.2;
    for (int i = 0; i < 4 && t < len - 0.5; ++i) {
        // The second hoot is 12 percent higher, longer and louder than its neighbours, which gives
        // the call its shape.
        const double d = durs[i], f = r.range(470, 500) * (i == 1 ? 1.12 : 1.0);
        addNote(s, t, d, 0, i == 1 ? 1.0 : 0.8, [=](double x) { return f * (1 + 0.08 * std::sin(kPi * x / d)); },
                envelope(d, 0.12, 0.18), {1.0, 0.28, 0.08});
        t += d + (i == 0 ? 0.15 : 0.08);
    }
    addRoom(s, 0.25, 0.75, 0.4);
}

// A gull: bright, falling "kyow" calls with a rough edge.
void shotGull(Stereo& s, Rng& r, double len) {
    double t = 0.1;
    while (t < len - 0.6) {
        const double f0 = r.range(1500, 1900), d = r.range(0.28, 0.4);
        addNote(s, t, d, r.range(-0.3, 0.3), 1.0,
                [=](double x) {
                    const double u = x / d;
                    // Rises from 0.8 to 1.0 of f0 in the first fifth of the call and then falls to
                    // 0.72. Both branches give 1.0 at u = 0.2, so the pitch doesn't jump there.
                    return f0 * (u < 0.2 ? 0.8 + u : 1.0 - 0.35 * (u - 0.2));
                },
                envelope(d, 0.02, 0.1), {1.0, 0.6, 0.45, 0.3, 0.2, 0.12});
        t += d + r.range(0.12, 0.35);
    }
    addRoom(s, 0.2, 0.7, 0.5);
}

// Water drops in a cave: bubbles with rising pitch and a long room.
void shotDrops(Stereo& s, Rng& r, double len) {
    const int n = std::max(2, static_cast<int>(len * 2.2));
    for (int i = 0; i < n; ++i) {
        // The drops end well before the sound does, to leave time for the long room. The lower
        // limit of 0.1 keeps the range valid for short lengths.
        const double at = 0.1 + r.uniform() * std::max(0.1, len - 1.2);
        const double f0 = r.range(700, 1500), dur = r.range(0.05, 0.09), pos = r.range(-0.7, 0.7), a = r.range(0.5, 1.0);
        addNote(s, at, dur, pos, a, [=](double x) { return f0 * (1 + 1.2 * x / dur); },
                [=](double x) { return std::exp(-x / (dur / 3)) * std::min(1.0, x / 0.001); }, {1.0});
    }
    addRoom(s, 0.6, 0.86, 0.2);
}

// A fish jumps: a splash of falling noise and a few drops after it.
void shotSplash(Stereo& s, Rng& r, double len) {
    Biquad lp;
    const std::size_t s0 = toFrames(0.15), n = std::min(s.size() - s0, toFrames(0.7));
    const double pos = r.range(-0.4, 0.4);
    for (std::size_t k = 0; k < n; ++k) {
        const double t = static_cast<double>(k) / kSr;
        // The splash darkens as it fades: the corner starts at 6500 Hz, is near 1310 Hz after half
        // a second and settles towards 500 Hz.
        if (k % 32 == 0) lp.lowpass(6000 * std::exp(-t * 4) + 500, 0.9);
        s.add(s0 + k, lp(r.bipolar()) * std::exp(-t * 6) * std::min(1.0, t / 0.004), pos);
    }
    for (int i = 0; i < 5; ++i) {
        const double at = 0.4 + r.uniform() * std::max(0.1, len - 1.0), f0 = r.range(900, 1800), dur = 0.05;
        addNote(s, at, dur, pos + r.range(-0.2, 0.2), 0.3, [=](double x) { return f0 * (1 + x / dur); },
                [=](double x) { return std::exp(-x / 0.015); }, {1.0});
    }
    addRoom(s, 0.3, 0.7, 0.4);
}

void shotCricket(Stereo& s, Rng& r, double len) { addCricket(s, r, 0.9, r.range(-0.3, 0.3), 0.1, len - 0.2); }

// "Ka-ty-did": three rasps of band-limited pulses.
void shotKatydid(Stereo& s, Rng& r, double len) {
    Biquad bp;
    bp.bandpass(6200, 3.5);
    const double groups[] = {0.12, 0.1, 0.15};
    double t = 0.1;
    while (t < len - 0.8) {
        for (double g : groups) {
            const std::size_t s0 = toFrames(t), n = toFrames(g);
            for (std::size_t k = 0; k < n; ++k) {
                const double x = static_cast<double>(k) / kSr;
                // Only the positive half of the 85 Hz sine is kept and then squared, so short
                // bursts with silence between them make the rasp.
                const double pulse = std::pow(std::max(0.0, std::sin(kTwoPi * 85 * x)), 2);
                s.add(s0 + k, bp(r.bipolar()) * pulse * 3.0 * std::sin(kPi * x / g), 0.1);
            }
            t += g + 0.09;
        }
        t += r.range(0.6, 0.9);
    }
}

// A cicada: a swelling buzz of pulsed high tones.
void shotCicada(Stereo& s, Rng& r, double len) {
    Biquad bp;
    bp.bandpass(5400, 5.0);
    const double carrier = r.range(5000, 5400), start = 0.1, d = len - 0.3;
    // A length below 0.3 s makes d negative. toFrames turns that into zero frames, and the loop
    // doesn't run.
    const std::size_t s0 = toFrames(start), n = toFrames(d);
    for (std::size_t k = 0; k < n; ++k) {
        const double t = static_cast<double>(k) / kSr, u = t / d;
        // The smallest of the three wins: the buzz swells over the first 40 percent, holds, and
        // falls over the last 30 percent.
        const double env = std::min({1.0, u / 0.4, (1 - u) / 0.3});
        const double am = 0.5 + 0.5 * std::sin(kTwoPi * 210 * t);
        s.add(s0 + k, (std::sin(kTwoPi * carrier * t) * 0.6 + bp(r.bipolar()) * 2.0) * am * am * env * 0.6, -0.2);
    }
}

// A gust of wind passing from one side to the other.
void shotGust(Stereo& s, Rng& r, double len) {
    Pink p;
    Biquad bp, bp2;
    const double dir = r.uniform() < 0.5 ? -1 : 1;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Progress through the buffer from 0 to just under 1. Pitch, level and position all follow
        // it, so the gust peaks halfway at any length.
        const double u = static_cast<double>(i) / static_cast<double>(s.size());
        if (i % 32 == 0) {
            bp.bandpass(400 + 900 * std::sin(kPi * u), 1.2);
            bp2.bandpass(1800 + 1500 * std::sin(kPi * u), 7.0);
        }
        const double env = std::pow(std::sin(kPi * u), 1.6);
        const double n = p(r);
        // The position travels from 0.8 on one side to 0.8 on the other, and dir picks the side
        // where it starts.
        s.add(i, (bp(n) * 2.0 + bp2(n) * 0.6) * env, dir * (u * 1.6 - 0.8));
    }
    (void)len;
}

// Distant thunder: a soft crack and a long rolling rumble.
void shotThunder(Stereo& s, Rng& r, double len) {
    Brown bl, br;
    Biquad ll, lr, crack;
    ll.lowpass(160); lr.lowpass(150); crack.lowpass(1800);
    struct Bump { double at, a, tau; };
    std::vector<Bump> bumps;
    // The first rumble has a fixed place just after the crack at 0.3 s. The six that follow fall
    // at random within the first 60 percent, so the roll has time to die away.
    bumps.push_back({0.35, 1.0, 0.7});
    for (int i = 0; i < 6; ++i) bumps.push_back({r.range(0.5, len * 0.6), r.range(0.3, 0.8), r.range(0.4, 1.4)});
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / kSr;
        double env = 0;
        for (const auto& b : bumps)
            if (t > b.at) env += b.a * std::exp(-(t - b.at) / b.tau) * std::min(1.0, (t - b.at) / 0.08);
        // The noise for the crack is drawn only from 0.3 s on. Moving that moment shifts the draws
        // and so changes the rumble as well.
        const double c = t > 0.3 ? crack(r.bipolar()) * std::exp(-(t - 0.3) / 0.15) * std::min(1.0, (t - 0.3) / 0.01) : 0;
        s.l[i] += (ll(bl(r)) * 4.0 * env + c * 0.5);
        s.r[i] += (lr(br(r)) * 4.0 * env + c * 0.4);
    }
    addRoom(s, 0.3, 0.85, 0.5);
}

// Leaves rustling: crackles of bright noise under a slow swell.
void shotLeaves(Stereo& s, Rng& r, double len) {
    Biquad hp, lp;
    hp.highpass(1500); lp.lowpass(8000);
    std::vector<double> env(s.size(), 0.0);
    // About 40 crackles per second, so 120 in a sound of 3 s. They only build an envelope here and
    // shape the noise in the second loop.
    const int bursts = static_cast<int>(len * 40);
    for (int b = 0; b < bursts; ++b) {
        const std::size_t at = toFrames(r.uniform() * len), n = toFrames(r.range(0.005, 0.03));
        const double a = r.range(0.2, 1.0);
        for (std::size_t k = 0; k < n && at + k < env.size(); ++k)
            env[at + k] += a * std::exp(-static_cast<double>(k) / static_cast<double>(n) * 3);
    }
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double u = static_cast<double>(i) / static_cast<double>(s.size());
        const double n = lp(hp(r.bipolar()));
        // The rustle drifts from left to right over its length, with a small random scatter around
        // that path on each frame.
        const double pos = r.range(-0.5, 0.5) * 0.2 + (u - 0.5);
        // The 0.15 keeps a faint rustle between the crackles, and the sine lets the whole swell up
        // and fade.
        s.add(i, n * (0.15 + env[i]) * std::sin(kPi * u), pos);
    }
}

// A tawny owl: low, round hoots with a breath, in the night forest.
void shotOwl(Stereo& s, Rng& r, double len) {
    const double f = r.range(360, 390);
    // Start and length of each hoot in seconds: a long one, two short ones and a drawn-out last
    // one.
    const double pattern[][2] = {{0.2, 0.45}, {1.05, 0.25}, {1.38, 0.25}, {1.9, 0.85}};
    for (const auto& p : pattern) {
        // A hoot that doesn't fit whole is left out with those after it. At 3.5 s all four fit,
        // while at 2.5 s the last, ending at 2.75 s, is dropped.
        if (p[0] + p[1] > len - 0.2) break;
        const double d = p[1];
        addNote(s, p[0], d, -0.2, 1.0, [=](double x) { return f * (1.03 - 0.05 * x / d); }, envelope(d, 0.06, 0.14),
                {1.0, 0.12, 0.04});
    }
    addRoom(s, 0.45, 0.84, 0.35);
}

// A frog: buzzy croaks through a throat formant.
void shotFrog(Stereo& s, Rng& r, double len) {
    Biquad f1, f2;
    // Two fixed resonances stand in for the throat. They keep their pitch while the source below
    // them slides, which makes it sound like a voice.
    f1.bandpass(650, 3.0);
    f2.bandpass(1300, 4.0);
    double t = 0.1;
    while (t < len - 0.5) {
        const double f0 = r.range(110, 140), d = r.range(0.22, 0.32), pos = r.range(-0.3, 0.3);
        const std::size_t s0 = toFrames(t), n = toFrames(d);
        double phase = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const double x = static_cast<double>(k) / kSr;
            // This phase counts whole turns, not radians, because the sawtooth below is made from
            // its fraction.
            phase += f0 * (1 - 0.1 * x / d) / kSr;
            const double saw = 2 * (phase - std::floor(phase)) - 1;
            const double pulse = 0.5 + 0.5 * std::sin(kTwoPi * 24 * x);
            const double v = (f1(saw) * 1.4 + f2(saw) * 0.8) * pulse * std::sin(kPi * x / d);
            s.add(s0 + k, v, pos);
        }
        t += d + r.range(0.15, 0.6);
    }
    addRoom(s, 0.2, 0.7, 0.5);
}

// Spring peepers: high rising peeps from two frogs.
void shotPeepers(Stereo& s, Rng& r, double len) {
    for (int frog = 0; frog < 2; ++frog) {
        const double f0 = r.range(2700, 3000), pos = frog ? 0.5 : -0.5, period = r.range(0.7, 1.0);
        // The second frog comes in 0.35 s after the first and keeps its own period, so the two
        // drift against each other.
        for (double t = 0.1 + frog * 0.35; t < len - 0.3; t += period) {
            addNote(s, t, 0.14, pos, 0.8, [=](double x) { return f0 + 500 * x / 0.14; }, envelope(0.14, 0.02, 0.04),
                    {1.0, 0.05});
        }
    }
    addRoom(s, 0.25, 0.75, 0.4);
}

// A whip-poor-will: three swept notes, repeated.
void shotNightjar(Stereo& s, Rng& r, double len) {
    double t = 0.15;
    while (t < len - 1.0) {
        addNote(s, t, 0.16, 0.2, 0.9, [](double x) { return 1300 + 1100 * x / 0.16; }, envelope(0.16, 0.02, 0.04),
                {1.0, 0.1});
        addNote(s, t + 0.22, 0.09, 0.2, 0.6, [](double) { return 1600.0; }, envelope(0.09, 0.01, 0.03), {1.0, 0.1});
        // The three notes end 0.7 s after t and the next call starts at least 1.1 s after it, so
        // calls don't run into each other.
        addNote(s, t + 0.36, 0.34, 0.2, 1.0, [](double x) { return 1450 + 1200 * std::pow(x / 0.34, 0.7); },
                envelope(0.34, 0.03, 0.08), {1.0, 0.1});
        t += r.range(1.1, 1.4);
    }
    addRoom(s, 0.35, 0.82, 0.35);
}

// Wind chimes: tubes of a pentatonic set struck at random.
void shotChimes(Stereo& s, Rng& r, double len) {
    const double tubes[] = {1046.5, 1174.7, 1318.5, 1568.0, 1760.0, 2093.0};
    const double pos[] = {-0.7, -0.4, -0.1, 0.2, 0.5, 0.8};
    const int strikes = std::max(3, static_cast<int>(len * 1.6));
    for (int i = 0; i < strikes; ++i) {
        // One index picks both pitch and position, so a tube always sounds from the same place. It
        // must stay within the six entries of both tables.
        const int tube = r.integer(0, 5);
        // Strikes fall in about the first 60 percent, which leaves the last ones time to ring.
        const double at = 0.05 + r.uniform() * std::max(0.1, len * 0.6);
        addStrike(s, at, tubes[tube], pos[tube], r.range(0.3, 0.7), {1.0, 2.76, 5.40}, {1.0, 0.45, 0.2}, {1.6, 0.7, 0.3});
    }
    addRoom(s, 0.25, 0.8, 0.3);
}

// A temple bell: a bronze strike with hum, tierce and quint partials and a slow beat.
void shotTempleBell(Stereo& s, Rng& r, double len) {
    const double f = r.range(190, 200);
    // The ratio 0.5 is the hum, an octave below the struck note. Low partials ring longest, from
    // 5.0 s down to 0.5 s, so the tone mellows as it fades, and the detune makes the main partial
    // beat about once in 3 s.
    addStrike(s, 0.05, f, 0.0, 0.5, {0.5, 1.0, 1.19, 1.5, 2.0, 2.5, 3.0, 4.2},
              {0.55, 1.0, 0.6, 0.35, 0.45, 0.25, 0.18, 0.08}, {5.0, 3.8, 2.6, 2.2, 1.8, 1.2, 0.9, 0.5}, 0.35, 0.004);
    addRoom(s, 0.3, 0.85, 0.3);
    (void)len;
}

// A distant church bell: three strikes, softened by the distance.
void shotChurchBell(Stereo& s, Rng& r, double len) {
    const double f = r.range(285, 300);
    for (int i = 0; i < 3; ++i) {
        // Spreads the strikes over the sound but at least 0.5 s apart: for 7 s they fall at 0.1,
        // 1.93 and 3.77 s.
        const double at = 0.1 + i * std::max(0.5, (len - 1.5) / 3.0);
        addStrike(s, at, f, 0.35, 0.4, {0.5, 1.0, 1.2, 1.5, 2.0, 2.5}, {0.5, 1.0, 0.5, 0.3, 0.35, 0.15},
                  {3.0, 2.4, 1.6, 1.3, 1.0, 0.6}, 0.25, 0.004);
    }
    Biquad ll, lr;
    ll.lowpass(2200); lr.lowpass(2200);
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The treble is taken off before the room is added, so the echoes are dull as well and the
        // bell seems far away.
        s.l[i] = ll(s.l[i]);
        s.r[i] = lr(s.r[i]);
    }
    addRoom(s, 0.55, 0.88, 0.4);
}

// A singing bowl: a rubbed start and long beating partials.
void shotBowl(Stereo& s, Rng& r, double len) {
    const double f = r.range(520, 535);
    // The attack of 0.25 s replaces the knock of a strike with a rubbed swell. The main partial
    // decays with the length of the sound: 2.6 s for a sound of 6.5 s, and not less than 1 s.
    addStrike(s, 0.05, f, 0.0, 0.6, {1.0, 2.71, 5.2}, {1.0, 0.35, 0.12}, {std::max(1.0, len / 2.5), 1.4, 0.6}, 0.8, 0.25);
    addRoom(s, 0.2, 0.8, 0.3);
}

// ---------------------------------------------------------------------------------------------
// The library

enum Recipe {
    // A new entry needs a case in Render, under the loops or the one-shots, or rendering throws. A
    // one-shot also takes the mono default of formatOf unless it is listed there.
    kRain, kSurf, kWind, kBrook, kCrickets, kDrone, kAlpha, kTheta, kDelta, kBeta,
    kRobin, kTrill, kFeeBee, kThrush, kDove, kGull, kDrops, kSplash, kCricket, kKatydid, kCicada,
    kGust, kThunder, kLeaves, kOwl, kFrog, kPeepers, kNightjar, kChimes, kTempleBell, kChurchBell, kBowl,
};

// Output format and level of each one-shot: channels and the loudness of its loudest 0.4 s (RMS,
// dB below full scale) it is scaled to, within a peak ceiling.
struct ShotFormat { int channels; double loudness; };

constexpr double kPeakCeiling = 0.89;  // about -1 dBFS
constexpr double kLoopLoudness = -16.0;  // RMS of a loop, dB below full scale

// RMS over both sides of the whole sound.
double rmsOf(const Stereo& s) {
    double acc = 0;
    // Averages the power of the two sides, so a sound on one side only measures 3 dB below the
    // same sound on both.
    for (std::size_t i = 0; i < s.size(); ++i) acc += (s.l[i] * s.l[i] + s.r[i] * s.r[i]) * 0.5;
    return s.size() ? std::sqrt(acc / static_cast<double>(s.size())) : 0.0;
}

ShotFormat formatOf(int recipe) {
    switch (recipe) {
    case kDrops: case kSplash: case kLeaves: case kChimes: case kPeepers: case kNightjar: return {2, -16.0};
    case kGust: case kThunder: case kTempleBell: case kChurchBell: case kBowl: case kOwl: case kThrush:
        return {2, -15.0};
    case kCricket: case kKatydid: case kCicada: return {1, -19.0};
    case kFrog: return {1, -16.0};
    // The remaining one-shots, among them the robin and the gull, come out in mono, so any
    // positions they set are folded together later.
    default: return {1, -15.0};
    }
}

// RMS of the loudest 0.4 s window, over both sides.
double loudestWindow(const Stereo& s) {
    // A sound shorter than 0.4 s is measured as a whole.
    const std::size_t win = std::min(s.size(), toFrames(0.4));
    if (win == 0) return 0;
    double acc = 0, best = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        acc += (s.l[i] * s.l[i] + s.r[i] * s.r[i]) * 0.5;
        // A running sum: the newest frame is added and the one that leaves the window is taken
        // off, so the cost doesn't grow with the window size.
        if (i >= win) acc -= (s.l[i - win] * s.l[i - win] + s.r[i - win] * s.r[i - win]) * 0.5;
        best = std::max(best, acc);
    }
    // Repeated adding and subtracting can leave a tiny negative rest in silence, which the square
    // root must not see.
    return std::sqrt(std::max(0.0, best) / static_cast<double>(win));
}

}  // namespace

// Compares the exact category text. The two names have to stay in step with the rows of Library,
// where just these categories hold the loops.
bool IsLoopCategory(const std::string& category) { return category == "Sound Loops" || category == "Brainwaves"; }

const std::vector<SoundSpec>& Library() {
    // Built once, at the first call, and shared by reference afterwards. The key of a row also
    // seeds its sound, so a changed key gives a different recording even with the same recipe.
    static const std::vector<SoundSpec> lib = {
        {"1001", "Birds", "Robin Song", "A robin's phrases from a hedge at the edge of the meadow.", false, true, 4.0, kRobin},
        {"1002", "Birds", "Warbler Trill", "A quick falling trill from the treetops.", false, false, 2.0, kTrill},
        {"1003", "Birds", "Chickadee Fee-bee", "Two clear whistles, the second a little lower.", false, false, 3.5, kFeeBee},
        {"1004", "Birds", "Wood Thrush", "A fluted phrase with a closing trill, deep in the wood.", false, false, 2.5, kThrush},
        {"1005", "Birds", "Mourning Dove", "Soft morning coos.", false, false, 3.0, kDove},
        {"1006", "Birds", "Gull Calls", "Gulls calling over the beach.", false, false, 2.5, kGull},
        {"1007", "Water", "Cave Drops", "Water dripping into a pool in a cave.", false, true, 3.5, kDrops},
        {"1008", "Water", "Fish Splash", "A fish jumping in a still lake.", false, false, 2.0, kSplash},
        {"1009", "Insects", "Field Cricket", "A single cricket close by.", false, true, 3.0, kCricket},
        {"1010", "Insects", "Katydid", "The rasping ka-ty-did of a summer night.", false, false, 3.5, kKatydid},
        {"1011", "Insects", "Cicada", "A cicada's swelling buzz in the afternoon heat.", false, false, 5.0, kCicada},
        {"1012", "Wind and Weather", "Wind Gust", "A gust passing through the grass.", false, false, 5.0, kGust},
        {"1013", "Wind and Weather", "Distant Thunder", "Thunder rolling far away.", false, false, 7.5, kThunder},
        {"1014", "Wind and Weather", "Rustling Leaves", "Leaves stirring in a light breeze.", false, false, 3.0, kLeaves},
        {"1015", "Night", "Tawny Owl", "An owl hooting from an old oak.", false, true, 3.5, kOwl},
        {"1016", "Night", "Pond Frog", "A frog croaking at the pond's edge.", false, false, 2.5, kFrog},
        {"1017", "Night", "Spring Peepers", "Tree frogs peeping in the reeds.", false, false, 3.5, kPeepers},
        {"1018", "Night", "Whip-poor-will", "The nightjar's call at dusk.", false, false, 4.0, kNightjar},
        {"1019", "Chimes and Bells", "Wind Chimes", "Bamboo-hung metal tubes in the wind.", false, false, 6.0, kChimes},
        {"1020", "Chimes and Bells", "Temple Bell", "A bronze bell struck once.", false, false, 8.0, kTempleBell},
        {"1021", "Chimes and Bells", "Distant Church Bell", "Three strikes from a village across the valley.", false, false, 7.0, kChurchBell},
        {"1022", "Chimes and Bells", "Singing Bowl", "A singing bowl, rubbed and left to ring.", false, false, 6.5, kBowl},
        {"1023", "Sound Loops", "Gentle Rain", "Steady light rain on leaves.", true, false, 8.0, kRain},
        {"1024", "Sound Loops", "Ocean Surf", "Waves breaking on a sandy shore.", true, false, 11.0, kSurf},
        {"1025", "Sound Loops", "Soft Wind", "A soft wind over open land.", true, true, 10.0, kWind},
        {"1026", "Sound Loops", "Babbling Brook", "A small stream over stones.", true, false, 8.0, kBrook},
        {"1027", "Sound Loops", "Night Crickets", "A chorus of crickets on a warm night.", true, true, 9.0, kCrickets},
        {"1028", "Sound Loops", "Warm Drone", "A soft, breathing chord.", true, false, 8.0, kDrone},
        {"1029", "Brainwaves", "Alpha Waves 10 Hz", "Binaural beat of 10 Hz (200 and 210 Hz): relaxed wakefulness. Use headphones.", true, true, 8.0, kAlpha},
        {"1030", "Brainwaves", "Theta Waves 6 Hz", "Binaural beat of 6 Hz (180 and 186 Hz): deep relaxation. Use headphones.", true, false, 8.0, kTheta},
        {"1031", "Brainwaves", "Delta Waves 3 Hz", "Binaural beat of 3 Hz (150 and 153 Hz): sleep. Use headphones.", true, false, 8.0, kDelta},
        {"1032", "Brainwaves", "Beta Waves 14 Hz", "Binaural beat of 14 Hz (220 and 234 Hz): alert focus. Use headphones.", true, false, 6.0, kBeta},
    };
    return lib;
}

Audio Render(const SoundSpec& spec, double seconds) {
    // Each sound has its own stream, seeded from a fixed value and the key.
    std::uint64_t seed = 0x4D6561646F774C74ULL;
    // Mixes each character of the key into the seed, so the sounds depend on their own key and not
    // on their place in the list or the order of rendering.
    for (const char* p = spec.pk; *p; ++p) seed = (seed ^ static_cast<unsigned char>(*p)) * 0x100000001B3ULL;
    Rng r(seed);
    // The lower limit of 64 frames gives later steps a buffer that isn't empty, even when the
    // asked length is zero or negative.
    const std::size_t frames = std::max<std::size_t>(toFrames(seconds), 64);

    Audio out;
    if (spec.loop) {
        const std::size_t fade = std::min<std::size_t>(frames / 3, toFrames(1.0));
        // The length is worked out again from the rounded number of frames, so that whole periods
        // fit the samples that are really there.
        LoopBuffers b(frames, fade, static_cast<double>(frames) / kSr);
        switch (spec.recipe) {
        case kRain: loopRain(b, r); break;
        case kSurf: loopSurf(b, r); break;
        case kWind: loopWind(b, r); break;
        case kBrook: loopBrook(b, r); break;
        case kCrickets: loopCrickets(b, r); break;
        case kDrone: loopDrone(b, r); break;
        case kAlpha: loopBinaural(b, 200, 10); break;
        case kTheta: loopBinaural(b, 180, 6); break;
        case kDelta: loopBinaural(b, 150, 3); break;
        case kBeta: loopBinaural(b, 220, 14); break;
        default: throw std::logic_error("unknown loop recipe");
        }
        // The tones are added only after this step. They already close on themselves, and fading
        // them over a shifted copy would make their level waver.
        crossfadeLoop(b.noise, frames);
        for (std::size_t i = 0; i < frames; ++i) {
            b.noise.l[i] += b.tone.l[i];
            b.noise.r[i] += b.tone.r[i];
        }
        // Every loop has the same loudness (RMS over both sides), within the peak ceiling, so that
        // an environment's mix comes out where the volumes of its table put it.
        const double loud = rmsOf(b.noise), p = peakOf(b.noise);
        // The smaller gain wins. A level of -16 dB is about 0.158, so for an RMS of 0.05 and a
        // peak of 0.4 the choice is between 3.17 and 2.23, and the ceiling decides. Silence is
        // left alone, which avoids dividing by zero.
        if (loud > 0 && p > 0) scale(b.noise, std::min(std::pow(10.0, kLoopLoudness / 20.0) / loud, kPeakCeiling / p));
        out.channels = 2;
        out.samples.resize(frames * 2);
        for (std::size_t i = 0; i < frames; ++i) {
            // Left and right samples alternate in the output.
            out.samples[2 * i] = static_cast<float>(b.noise.l[i]);
            out.samples[2 * i + 1] = static_cast<float>(b.noise.r[i]);
        }
        return out;
    }

    Stereo s(frames);
    const double len = static_cast<double>(frames) / kSr;
    switch (spec.recipe) {
    case kRobin: shotRobin(s, r, len); break;
    case kTrill: shotTrill(s, r, len); break;
    case kFeeBee: shotFeeBee(s, r, len); break;
    case kThrush: shotThrush(s, r, len); break;
    case kDove: shotDove(s, r, len); break;
    case kGull: shotGull(s, r, len); break;
    case kDrops: shotDrops(s, r, len); break;
    case kSplash: shotSplash(s, r, len); break;
    case kCricket: shotCricket(s, r, len); break;
    case kKatydid: shotKatydid(s, r, len); break;
    case kCicada: shotCicada(s, r, len); break;
    case kGust: shotGust(s, r, len); break;
    case kThunder: shotThunder(s, r, len); break;
    case kLeaves: shotLeaves(s, r, len); break;
    case kOwl: shotOwl(s, r, len); break;
    case kFrog: shotFrog(s, r, len); break;
    case kPeepers: shotPeepers(s, r, len); break;
    case kNightjar: shotNightjar(s, r, len); break;
    case kChimes: shotChimes(s, r, len); break;
    case kTempleBell: shotTempleBell(s, r, len); break;
    case kChurchBell: shotChurchBell(s, r, len); break;
    case kBowl: shotBowl(s, r, len); break;
    default: throw std::logic_error("unknown one-shot recipe");
    }
    // Comes after the recipe, so it also closes a room tail that the end of the buffer cuts off,
    // and before the measuring, so that the level fits what is heard. The fade-out takes a quarter
    // of a short sound, at most 0.4 s.
    fadeEdges(s, 0.01, std::min(0.4, len / 4));
    const ShotFormat fmt = formatOf(spec.recipe);
    if (fmt.channels == 1) {  // fold down to the centre before measuring
        // A centred sound has 0.707 on each side, and (0.707 + 0.707) * 0.707 gives back its full
        // level of 1. Both sides get the result, so the measuring below sees the mono signal.
        for (std::size_t i = 0; i < frames; ++i) s.l[i] = s.r[i] = (s.l[i] + s.r[i]) * std::sqrt(0.5);
    }
    const double loud = loudestWindow(s), p = peakOf(s);
    // The same rule as for loops, but measured on the loudest 0.4 s, so that pauses between calls
    // don't make a sound count as quiet.
    if (loud > 0 && p > 0) scale(s, std::min(std::pow(10.0, fmt.loudness / 20.0) / loud, kPeakCeiling / p));
    out.channels = fmt.channels;
    out.samples.resize(frames * static_cast<std::size_t>(fmt.channels));
    for (std::size_t i = 0; i < frames; ++i) {
        if (fmt.channels == 2) {
            out.samples[2 * i] = static_cast<float>(s.l[i]);
            out.samples[2 * i + 1] = static_cast<float>(s.r[i]);
        } else {
            // For mono the two sides are equal by now, so the left one is enough.
            out.samples[i] = static_cast<float>(s.l[i]);
        }
    }
    return out;
}

}  // namespace content::synth
