// The rate table: tones from 100 Hz to 20 kHz of a 48 kHz file, looped and played by the mixer at
// rates from half to four times the 48 kHz output, in memory and streamed from disk. Reports the
// strongest spur or alias (dB against the tone's amplitude) over the whole table, the largest error
// of the level of tones heard up to 20 kHz, and, as the baseline measured in the same run, the same
// table through plain cubic (Catmull-Rom) interpolation of the file (whose aliases of tones above
// the band are the whole output; in_band_spur_db compares the images of tones within it). The aim: every spur and alias
// at least 60 dB down, levels within 0.5 dB.
#include "platform/sound/Mixer.h"
#include "platform/sound/SoundFile.h"
#include "tests/platform/sound/Spectrum.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace platform::sound;

constexpr int kRate = 48000;
constexpr std::size_t kFrames = 16384;
const int kTones[] = {100, 250, 500, 1000, 2000, 4000, 6000, 8000, 10000, 12000, 15000, 17000, 19000, 20000};

struct Folder {
    std::filesystem::path dir;
    Folder()
    {
        char tmpl[] = "/tmp/ml-bench-rates-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        dir = tmpl;
    }
    ~Folder()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

std::vector<float> tone(int hz)
{
    std::vector<float> s(kRate);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / kRate));
    return s;
}

std::string writeTone(const std::filesystem::path& dir, int hz)
{
    const std::string path = (dir / ("tone" + std::to_string(hz) + ".msf")).string();
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) std::abort();
    const std::vector<float> s = tone(hz);
    sf_writef_float(f, s.data(), static_cast<sf_count_t>(s.size()));
    sf_close(f);
    return path;
}

std::vector<double> mixerRender(const std::string& path, double rate, bool streamed)
{
    Mixer mixer(kRate);
    Voice* v = nullptr;
    if (streamed) {
        StreamedFile format;
        if (probeWaveFile(path, kMaxStreamedFrames, format).error != DecodeError::None) std::abort();
        v = mixer.addVoice(std::make_shared<const StreamedFile>(format));
    } else {
        v = mixer.addVoice(decodeWaveFile(path, 1u << 24).sound);
    }
    if (!v) std::abort();
    mixer.setRate(v, static_cast<std::uint32_t>(std::lround(rate * kRate)));
    mixer.play(v, 1, true);
    std::vector<float> out(2 * kFrames);
    mixer.render(out.data(), kRate / 10);
    mixer.render(out.data(), kFrames);
    std::vector<double> left(kFrames);
    for (std::size_t k = 0; k < kFrames; ++k) left[k] = out[2 * k];
    mixer.removeVoice(v);
    return left;
}

// The baseline: the looped file read by Catmull-Rom at the step, nothing else.
std::vector<double> cubicRender(const std::vector<float>& s, double rate)
{
    std::vector<double> out(kFrames);
    const auto n = static_cast<long>(s.size());
    const auto at = [&](long i) { return static_cast<double>(s[static_cast<std::size_t>(((i % n) + n) % n)]); };
    double pos = rate * kRate / 10.0;
    for (std::size_t k = 0; k < kFrames; ++k, pos += rate) {
        const auto i = static_cast<long>(std::floor(pos));
        const double t = pos - static_cast<double>(i);
        const double t2 = t * t, t3 = t2 * t;
        out[k] = 0.5 * (-t3 + 2 * t2 - t) * at(i - 1) + (0.5 * (3 * t3 - 5 * t2) + 1) * at(i) +
                 0.5 * (-3 * t3 + 4 * t2 + t) * at(i + 1) + 0.5 * (t3 - t2) * at(i + 2);
    }
    return out;
}

struct Worst {
    double spurDb = -400.0;
    double inBandSpurDb = -400.0;  // of the tones heard below 20 kHz: their images and spurs
    double levelErrDb = 0.0;
    std::string where;
    void add(const spectrum::Measure& m, int hz, double rate)
    {
        const double heard = hz * rate;
        if (m.spurDb > spurDb) {
            spurDb = m.spurDb;
            char buf[160];
            std::snprintf(buf, sizeof buf, "%d Hz at %.3fx: %.1f dB at %.0f Hz", hz, rate, m.spurDb, m.spurHz);
            where = buf;
        }
        if (heard <= 20000.0) {
            levelErrDb = std::max(levelErrDb, std::fabs(m.toneDb));
            inBandSpurDb = std::max(inBandSpurDb, m.spurDb);
        }
    }
};

void BM_RateTable(benchmark::State& state)
{
    Folder folder;
    std::vector<std::string> paths;
    for (int hz : kTones) paths.push_back(writeTone(folder.dir, hz));
    // Geometric steps from 0.5 to 4, and the rates of the cases heard worst before.
    std::vector<double> rates;
    for (int i = 0; i <= 24; ++i) rates.push_back(0.5 * std::pow(8.0, i / 24.0));
    for (double r : {1.1, 1.5, 1.19, 2.0}) rates.push_back(r);
    Worst memory, streamed, cubic;
    for (auto _ : state) {
        for (std::size_t t = 0; t < std::size(kTones); ++t) {
            const int hz = kTones[t];
            const std::vector<float> s = tone(hz);
            for (double rate : rates) {
                const double heard = hz * rate;
                memory.add(spectrum::measure(mixerRender(paths[t], rate, false), kRate, heard, 0.5), hz, rate);
                streamed.add(spectrum::measure(mixerRender(paths[t], rate, true), kRate, heard, 0.5), hz, rate);
                cubic.add(spectrum::measure(cubicRender(s, rate), kRate, heard, 0.5), hz, rate);
            }
        }
    }
    state.counters["spur_db_memory"] = memory.spurDb;
    state.counters["spur_db_streamed"] = streamed.spurDb;
    state.counters["spur_db_cubic"] = cubic.spurDb;
    state.counters["in_band_spur_db_memory"] = memory.inBandSpurDb;
    state.counters["in_band_spur_db_cubic"] = cubic.inBandSpurDb;
    state.counters["level_err_db_memory"] = memory.levelErrDb;
    state.counters["level_err_db_streamed"] = streamed.levelErrDb;
    state.SetLabel("worst in memory: " + memory.where + "; streamed: " + streamed.where + "; cubic: " + cubic.where);
}
BENCHMARK(BM_RateTable)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
