// Meadowlight: the player. The splash window starts it: it loads the main window, whose Load
// handler runs the start-up sequence and opens the tips; then the event loop runs until the main
// window's unload ends the program.
#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

#include "app/frmMain.h"
#include "app/startup/frmLogo.h"
#include "version.h"

namespace {

int gSignalPipe[2] = {-1, -1};

void OnTerminate(int) {
    const char c = 1;
    // Only an async-signal-safe write here; the event loop does the rest.
    [[maybe_unused]] const auto n = ::write(gSignalPipe[1], &c, 1);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Meadowlight"));
    QApplication::setApplicationVersion(QStringLiteral(MEADOWLIGHT_VERSION_TEXT));
    // The main window's unload ends the program, not the last window that closes.
    QApplication::setQuitOnLastWindowClosed(false);

    bool ended = false;
    QPointer<ml::frmMain> window;

    // A termination request (SIGTERM, SIGINT, SIGHUP) is a close request of the main window: the
    // current environment is stored and the unload runs as when the user closes it.
    std::unique_ptr<QSocketNotifier> notifier;
    bool terminateRequested = false;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe) == 0) {
        notifier = std::make_unique<QSocketNotifier>(gSignalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [&] {
            char c = 0;
            [[maybe_unused]] const auto n = ::read(gSignalPipe[0], &c, 1);
            terminateRequested = true;
            if (window && !ended)
                window->close();
            else
                QCoreApplication::quit();
        });
        struct sigaction sa {};
        sa.sa_handler = OnTerminate;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGHUP, &sa, nullptr);
    }

    std::unique_ptr<ml::frmMain> main;
    {
        ml::frmLogo splash;
        main = splash.RunStartup([&] {
            auto w = std::make_unique<ml::frmMain>();
            w->SetProgramEnd([&ended] {
                ended = true;
                QCoreApplication::quit();
            });
            window = w.get();
            return w;
        });
    }

    int code = 0;
    if (main && !ended) {
        // A request that came during the start is acted on now.
        if (terminateRequested) main->close();
        if (!ended) code = QApplication::exec();
    }
    if (main && !ended) main->ShutDown();
    main.reset();
    return code;
}
