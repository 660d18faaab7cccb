// The rotating-cube view's cost: the share of one processor core the running view takes (the
// program's own time and that of the OpenGL driver's threads, over the wall-clock time) and the
// frames it presents per second, measured over a few seconds of steady frames after the view has
// opened. The baseline is the same program idling in its event loop for as long. Needs a display
// with OpenGL (Mesa's software renderer under Xvfb does).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <chrono>

#include "content/ContentBuilder.h"
#include "images/frmCubeIt.h"
#include "platform/settings/ProgramConfig.h"
#include "platform/settings/ProgramFolder.h"
#include "state/FrameState.h"
#include "state/ProgramState.h"

namespace {

constexpr int kMeasuredMs = 4000;

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Setup {
    QTemporaryDir dir;
    Setup() {
        content::BuildOptions options;
        options.full = false;
        content::BuildProgramFolder(dir.path().toStdString(), options);
        platform::SetProgramFolderForTesting(dir.path());
        platform::ReloadConfig();
        ml::oConn = platform::db::Connection::open((dir.path() + "/main.mdb").toStdString(),
                                                   platform::Config().databasePassword.toStdString());
        ml::sCurrentEnvKey = "1";
        ml::sngKeyboardSensitivity = 1.0f / 1000.0f;
    }
    ~Setup() { ml::oConn.reset(); }
};

Setup& S() {
    static Setup s;
    return s;
}

struct Measure {
    double wall = 0, cpu = 0;
    std::int64_t frames = 0;
    int width = 0, height = 0;
};

void BM_IdleEventLoopBaseline(benchmark::State& state) {
    S();
    Measure m;
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = CpuSeconds();
        QEventLoop loop;
        QTimer::singleShot(kMeasuredMs, &loop, &QEventLoop::quit);
        loop.exec();
        m.cpu = CpuSeconds() - cpu0;
        m.wall = wall.nsecsElapsed() / 1e9;
        state.SetIterationTime(m.wall);
    }
    state.counters["cpu_share_of_one_core"] = m.cpu / m.wall;
}
BENCHMARK(BM_IdleEventLoopBaseline)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_CubeViewRunning(benchmark::State& state) {
    S();
    Measure m;
    bool opened = false;
    for (auto _ : state) {
        QElapsedTimer wall;
        double cpu0 = 0;
        std::int64_t frames0 = 0;
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
            ml::images::frmCubeIt* view = ml::images::frmCubeIt::Loaded();
            if (!view || !view->model.running) return;
            if (!wall.isValid()) {
                if (view->FrameCount() < 30) return;  // let the first frames settle
                opened = true;
                wall.start();
                cpu0 = CpuSeconds();
                frames0 = view->FrameCount();
                return;
            }
            if (wall.elapsed() < kMeasuredMs) return;
            m.cpu = CpuSeconds() - cpu0;
            m.wall = wall.nsecsElapsed() / 1e9;
            m.frames = view->FrameCount() - frames0;
            m.width = view->width();
            m.height = view->height();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(view, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(view, &release);
            watch.stop();
        });
        watch.start();
        ml::images::RunCubeView();
        state.SetIterationTime(m.wall > 0 ? m.wall : 1e-9);
    }
    if (!opened) {
        state.SkipWithError("the cube view could not open (no OpenGL on this display)");
        return;
    }
    state.counters["cpu_share_of_one_core"] = m.cpu / m.wall;
    state.counters["frames_per_second"] = m.frames / m.wall;
    state.counters["width"] = m.width;
    state.counters["height"] = m.height;
}
BENCHMARK(BM_CubeViewRunning)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    // On an X display the view opens a real full-screen window at the display's size.
    if (qEnvironmentVariableIsSet("DISPLAY")) qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
