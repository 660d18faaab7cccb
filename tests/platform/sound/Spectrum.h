#pragma once
// What a rendered tone holds: its own level, and the strongest other component (an image, an
// alias, any spur), both in dB against a reference amplitude. A 4-term Blackman-Harris window
// (side lobes below -92 dB) over a power-of-two transform finds the spurs; the tone's own level is
// a Hann-windowed transform at its exact frequency, so no scalloping blurs it.
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace spectrum {

inline void fft(std::vector<std::complex<double>>& a)
{
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double ang = -2.0 * M_PI / static_cast<double>(len);
        const std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

// The amplitude of the component at `hz` in x (a Hann-windowed single-bin transform).
inline double amplitudeAt(const std::vector<double>& x, double hz, double rate)
{
    double re = 0.0, im = 0.0, wsum = 0.0;
    const double n = static_cast<double>(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / n);
        const double a = 2.0 * M_PI * hz * static_cast<double>(i) / rate;
        re += w * x[i] * std::cos(a);
        im += w * x[i] * std::sin(a);
        wsum += w;
    }
    return 2.0 * std::hypot(re, im) / wsum;
}

struct Measure {
    double toneDb = -400.0;   // the tone at toneHz (when it lies below the half rate)
    double spurDb = -400.0;   // the strongest component elsewhere
    double spurHz = 0.0;
};

// x: a power-of-two count of samples at `rate`; the tone expected at toneHz (at or above the half
// rate: none, everything is an alias); levels against `reference`.
inline Measure measure(const std::vector<double>& x, double rate, double toneHz, double reference)
{
    Measure m;
    const std::size_t n = x.size();
    std::vector<std::complex<double>> a(n);
    double wsum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = 2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n);
        const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        a[i] = x[i] * w;
        wsum += w;
    }
    fft(a);
    const bool inBand = toneHz < rate / 2.0;
    const double toneBin = toneHz * static_cast<double>(n) / rate;
    for (std::size_t k = 0; k <= n / 2; ++k) {
        if (inBand && std::fabs(static_cast<double>(k) - toneBin) <= 8.0) continue;  // the tone's main lobe
        const double amp = 2.0 * std::abs(a[k]) / wsum;
        const double db = 20.0 * std::log10(amp / reference + 1e-30);
        if (db > m.spurDb) {
            m.spurDb = db;
            m.spurHz = static_cast<double>(k) * rate / static_cast<double>(n);
        }
    }
    if (inBand) m.toneDb = 20.0 * std::log10(amplitudeAt(x, toneHz, rate) / reference + 1e-30);
    return m;
}

}  // namespace spectrum
