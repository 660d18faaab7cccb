#include "app/startup/MainWindowLoad.h"
#include "state/Steps.h"

#include <QAbstractEventDispatcher>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include "app/frmMain.h"
#include "images/SceneryPanel.h"
#include "app/preferences/PreferencesPanel.h"
#include "shell/desktop/Processes.h"
#include "app/startup/Startup.h"
#include "state/FrameState.h"
#include "state/ProgramState.h"
#include "state/Registry.h"
#include "shell/tips/Tips.h"
#include "shell/ui/MsgBox.h"
#include "engine/EngineHost.h"

namespace ml::startup {

namespace {

bool DefaultInstanceTest() { return IsAnotherInstanceRunning(QStringLiteral("Meadowlight")); }
bool (*gInstanceTest)() = &DefaultInstanceTest;

// Follows the program's active window: the main window's Activate runs when it becomes the
// active window and the window active before it (or last, before the program lost the focus) was
// another window of the program, or on its first activation.
class ActivationWatcher : public QObject {
    Q_OBJECT
public:
    explicit ActivationWatcher(frmMain& f) : QObject(&f), f_(f) {
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* now) { Changed(now); });
    }

private:
    void Changed(QWindow* now) {
        if (!now) return;  // the program lost the focus: the last window stays remembered
        QWindow* mine = f_.windowHandle();
        if (now == mine && (last_ != mine || !seen_)) {
            seen_ = true;
            Step([&] { ArmSamplerTimer(f_); });
        }
        last_ = now;
    }

    frmMain& f_;
    QPointer<QWindow> last_;
    bool seen_ = false;
};

// The window caption follows the engine's window model (each play names its sound there), and so
// does the sound title over the picture, a tenth of a second after the model changes. The models
// change only while the event loop runs a handler, so the binder looks at them each time the loop
// is about to sleep and each time events are processed without sleeping (DoEvents, a test's
// wait); a change arms the binder's timer, and a loop with nothing to show is never woken. The
// first tick shows whatever the model holds by then, so a binder made after the first play still
// shows what played; an empty caption leaves the window's own title. A change is noted at every
// look, also while the timer runs, so a caption that changes and comes back to a text shown
// before (while a handler set the window's title straight) is still shown once the timer fires.
class CaptionBinder : public QObject {
    Q_OBJECT
public:
    explicit CaptionBinder(frmMain& f) : QObject(&f), f_(f) {
        tick_.setSingleShot(true);
        tick_.setInterval(100);
        connect(&tick_, &QTimer::timeout, this, [this] { Show(); });
        if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance(thread())) {
            connect(loop, &QAbstractEventDispatcher::aboutToBlock, this, [this] { Look(); });
            connect(loop, &QAbstractEventDispatcher::awake, this, [this] { Look(); });
        }
        tick_.start();
    }

private:
    QLabel* Title() const { return f_.Frame19 ? f_.Frame19->Label29 : nullptr; }

    void Look() {
        const engine::EngineHost& host = engine::Host();
        if (host.caption != seen_) {
            seen_ = host.caption;
            captionChanged_ = true;
        }
        if (tick_.isActive()) return;
        const QLabel* title = Title();
        if (captionChanged_ || (title && (title != label_ || host.Label29 != title_))) tick_.start();
    }

    void Show() {
        const engine::EngineHost& host = engine::Host();
        // The sound title over the picture follows the same model (each play names its sound).
        if (QLabel* title = Title()) {
            label_ = title;
            title_ = host.Label29;
            const QString text = QString::fromStdString(title_);
            if (title->text() != text) title->setText(text);
        }
        if (!captionChanged_) return;
        captionChanged_ = false;
        seen_ = host.caption;
        if (seen_.empty()) return;
        const QString caption = QString::fromStdString(seen_);
        if (f_.windowTitle() != caption) f_.setWindowTitle(caption);
    }

    frmMain& f_;
    QTimer tick_;
    std::string seen_;             // the model's caption when the binder last looked
    bool captionChanged_ = true;   // the caption changed since the window last showed it
    QPointer<QLabel> label_;  // the title label last brought up to date, and the text it was given
    std::string title_;
};

}  // namespace

void SetInstanceTestForTesting(bool (*test)()) { gInstanceTest = test ? test : &DefaultInstanceTest; }

void ArmSamplerTimer(frmMain& f) {
    if (!bMainFormLoading) Step([&] { f.Context().pictures().HideLargePictureFrame(); });
    f.Timer4.SetInterval(100);
    f.Timer4.SetEnabled(true);
    // The main window is a normal top-level window: it has its taskbar button without more ado.
}

void BindActivation(frmMain& f) {
    // The watcher has no meta-object of its own, so it is recognised by its C++ type.
    for (QObject* child : f.children())
        if (dynamic_cast<ActivationWatcher*>(child)) return;
    new ActivationWatcher(f);
    new CaptionBinder(f);
}

frmDidYouKnow* TipsWindow(frmMain& f) { return f.findChild<frmDidYouKnow*>(QString(), Qt::FindDirectChildrenOnly); }

void ReportFatal(frmMain& f, const QString& text) {
    MsgBox(text, vbOKOnly | vbCritical, QStringLiteral("Meadowlight"));
    // The unload: the downloader ends, the sound objects go, every window closes.
    f.ShutDown();
}

LoadResult LoadMainWindow(frmMain& f) {
    // One player at a time: a second one is refused and the start stops here.
    if (gInstanceTest()) {
        MsgBox(QStringLiteral("Only one instance of Meadowlight will run properly with this configuration."), vbOKOnly,
               QStringLiteral("Meadowlight"));
        return LoadResult::AnotherInstance;
    }
    BindActivation(f);
    // The window is hidden and stays so; the sequence gives it its size.
    Step([&] { f.hide(); });
    DoEvents();
    // The start-up sequence; what it does not absorb ends the program with the error's text.
    try {
        if (InitForm(f) == InitResult::ProgramEnded) return LoadResult::Ended;
    } catch (const std::exception& e) {
        ReportFatal(f, QString::fromUtf8(e.what()));
        return LoadResult::Ended;
    } catch (...) {
        ReportFatal(f, QStringLiteral("The start of Meadowlight failed."));
        return LoadResult::Ended;
    }
    // The tips window; setting the two boxes stores the same value back.
    Step([&] {
        const bool show = registry::IsTrueText(registry::Read(registry::kTipsAtStart));
        frmDidYouKnow* tips = TipsWindow(f);
        if (!tips) tips = new frmDidYouKnow(&f);
        if (auto* box = tips->findChild<QCheckBox*>(QStringLiteral("Check1"))) box->setChecked(show);
        Step([&] { Preferences(f).Check18->setChecked(show); });
        if (show) {
            tips->show();
            tips->raise();
        } else {
            tips->hide();
        }
    });
    return LoadResult::Running;
}

}  // namespace ml::startup

// The watcher and the binder are QObjects of this file: their meta-objects (which findChild needs
// to tell them from the window's other children) are generated here.
#include "MainWindowLoad.moc"
