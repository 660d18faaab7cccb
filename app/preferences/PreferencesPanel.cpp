/*
 * Builds the Preferences controls and keeps them in step with the engine host's models. A change
 * to a slider, modelled check box or the channel count goes through RunUserChange into the model,
 * whose callback updates the widget and then runs the handler that was there before. The syncing_
 * counter marks updates coming from the model, so the signals they raise are not sent back. A
 * timer copies meters and counters while the page shows. The start-up boxes have no model; their
 * handlers store the setting themselves. Controls are built before they are bound, and the
 * destructor restores the host's saved callbacks.
 */
#include "app/preferences/PreferencesPanel.h"
#include "state/Steps.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>

#include "controls/ModelView.h"
#include "controls/Twips.h"
#include "controls/ctlCustomSlider.h"
#include "app/preferences/UpDownControl.h"
#include "shell/desktop/LaunchAtLogon.h"
#include "state/ProgramState.h"
#include "state/Registry.h"
#include "shell/ui/MsgBox.h"
#include "engine/Activation.h"
#include "engine/EngineState.h"
#include "engine/EngineTimers.h"
#include "engine/Loops.h"
#include "engine/SoundMatrix.h"

namespace ml {

// Follows Check19: ToggleNewFilesAlert sets it first and then stores the same value in the
// database.
bool bDoNotAlertNewFiles = false;

namespace preferences {
namespace {

constexpr std::int32_t kYellow = 65535;

// Handles waiting events at once, so other handlers may run before the caller goes on.
void DoEvents() { QCoreApplication::processEvents(); }

// Reload the in-memory sound table, unless a sound is being loaded into the editor.
void Reload() {
    if (!bLoadingSelectedSound) modX::LoadSoundTable();
}

// The check box state as a number: 0 clear, 1 ticked, 2 greyed.
bool Ticked(const QCheckBox* box) { return box->checkState() == Qt::Checked; }

// Blanks removed at both ends (only blanks, as the stored device text is compared).
QString TrimBlanks(const QString& s) {
    // For two blanks, "A B" and one blank, b stops at 2 and e at 5, which leaves "A B". A text of
    // blanks alone gives an empty string, and tabs are kept.
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s.at(b) == QLatin1Char(' ')) ++b;
    while (e > b && s.at(e - 1) == QLatin1Char(' ')) --e;
    return s.mid(b, e - b);
}

QGroupBox* MakeFrame(QWidget* parent, const char* name, const QString& caption, double l, double t, double w,
                     double h) {
    auto* f = new QGroupBox(caption, parent);
    f->setObjectName(QString::fromLatin1(name));
    PlaceInTwips(f, l, t, w, h);
    return f;
}

QLabel* MakeLabel(QWidget* parent, const QString& text, double l, double t, double w, double h,
                  Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter, const char* name = nullptr) {
    auto* label = new QLabel(text, parent);
    if (name) label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(align);
    PlaceInTwips(label, l, t, w, h);
    return label;
}

QCheckBox* MakeCheck(QWidget* parent, const char* name, const QString& caption, double l, double t, double w,
                     double h = 255) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    PlaceInTwips(box, l, t, w, h);
    return box;
}

ctlCustomSlider* MakeSlider(QWidget* parent, const char* name, int min, int max, int value, double l, double t,
                            double w, double h) {
    // Range and start value go in with the design; BindSlider later shows the model's state
    // instead.
    SliderDesign d;
    d.min = min;
    d.max = max;
    d.value = value;
    d.sliderColor = kYellow;
    auto* s = new ctlCustomSlider(d, parent);
    s->setObjectName(QString::fromLatin1(name));
    s->PlaceInTwips(l, t, w, h);
    return s;
}

// Labels spread over the length of a slider, left to right: the first aligned to its left end,
// the last to its right end, the others centred at equal spacing.
// The texts under a slider, left to right; `names` gives the object names of those that have one
// (an empty entry: no name).
void SliderLabels(QWidget* frame, const ctlCustomSlider* slider, std::initializer_list<QString> texts, double top,
                  std::initializer_list<const char*> names = {}) {
    // The slider must already be placed, because its pixel position is turned back into twips here
    // to line up the labels.
    const double left = PixelsToTwips(slider->x());
    const double width = PixelsToTwips(slider->width());
    const int n = static_cast<int>(texts.size());
    // Wide enough for the text, narrow enough that neighbours never meet.
    const double room = n > 2 ? 2 * width / (3 * (n - 1)) : n == 2 ? width / 2 : width;
    // Four texts over 10935 twips give room 2430 and labels 2400 wide. The second is centred at
    // 3645 and starts at 2445, so 45 twips stay free after the first. Three texts would get 3645,
    // which the limit cuts to 2600.
    const double labelWidth = std::min(2600.0, room - 30);
    int i = 0;
    for (const QString& text : texts) {
        // The name list may be shorter than the texts; a missing entry and an empty one both end
        // as null, and MakeLabel then sets no object name.
        const char* name = i < static_cast<int>(names.size()) ? names.begin()[i] : nullptr;
        if (name && !*name) name = nullptr;
        // A single text ends here, so the division by n - 1 below is reached only with three texts
        // or more.
        if (i == 0) {
            MakeLabel(frame, text, left, top, labelWidth, 225, Qt::AlignLeft | Qt::AlignVCenter, name);
        } else if (i == n - 1) {
            MakeLabel(frame, text, left + width - labelWidth, top, labelWidth, 225, Qt::AlignRight | Qt::AlignVCenter,
                      name);
        } else {
            const double centre = left + width * i / (n - 1);
            MakeLabel(frame, text, centre - labelWidth / 2, top, labelWidth, 225, Qt::AlignHCenter | Qt::AlignVCenter,
                      name);
        }
        ++i;
    }
}

}  // namespace

// ---- Construction -------------------------------------------------------------------------------

PreferencesPanel::PreferencesPanel(QWidget* parent, engine::EngineHost& host) : QWidget(parent), host_(host) {
    setObjectName(QStringLiteral("PreferencesPanel"));
    // Frames as the window draws them: the caption sits on the border line, so the contents
    // start just below the caption.
    setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 3px; margin-top: 7px; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 8px; padding: 0 3px; }"));
    PlaceInTwips(this, 0, 0, kPanelWidth, kPanelHeight);
    // Kept as a function, so the path is asked for only when the launch box is ticked.
    executablePath = [] { return QCoreApplication::applicationFilePath(); };
    // BindHost connects to the widgets and writes the model values into them, so they have to
    // exist first.
    BuildControls();
    BindHost();
    // showEvent and hideEvent use the timer without a null test, so it must be there before the
    // panel can be shown.
    refresh_ = new QTimer(this);
    refresh_->setInterval(250);
    connect(refresh_, &QTimer::timeout, this, [this] { RefreshFromHost(); });
    // The refresh runs while the page shows (showEvent starts it).
}

PreferencesPanel::~PreferencesPanel() {
    // The callbacks placed in the host hold this panel and its widgets, so they are taken out
    // before the child widgets are destroyed. The host must therefore still exist at this point.
    host_.framePreferencesVisible = false;
    UnbindHost();
}

void PreferencesPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    host_.framePreferencesVisible = isVisible();
    // The channel meter's timer rests while the page is hidden; it counts again from now on.
    if (host_.framePreferencesVisible) engine::Timer11().SetEnabled(true);
    // The refresh from the engine's models runs while the page shows: showing it again brings it
    // up to date at once.
    if (!refresh_->isActive()) {
        // A second show event with no hide between finds the timer active and neither refreshes
        // nor restarts the interval.
        RefreshFromHost();
        refresh_->start();
    }
}

void PreferencesPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    host_.framePreferencesVisible = false;
    refresh_->stop();
}

// Two orders matter here: each slider is made before its labels, which are measured from it, and
// handlers are connected at the end, so the design values set on the way start none of them.
// Positions are in twips from the corner of the parent, which is mostly a frame.
void PreferencesPanel::BuildControls() {
    // Master probability.
    framePref1 = MakeFrame(this, "framePref1", QStringLiteral("Master Probability "), 120, 240, 11370, 915);
    // Higher values mean rarer play, as the captions run from more often at 20 to almost never at
    // 20000.
    Slider4 = MakeSlider(framePref1, "Slider4", 20, 20000, 20, 120, 540, 10935, 255);
    SliderLabels(framePref1, Slider4,
                 {QStringLiteral("Play Sounds More Often"), QStringLiteral("Moderate"), QStringLiteral("Rarely"),
                  QStringLiteral("Almost Never")},
                 300, {"", "Label31", "Label32", ""});

    // Loop fades.
    Frame10 = MakeFrame(this, "Frame10", QStringLiteral("Loop Sound Fade In Rate"), 120, 1215, 11370, 1305);
    Check15 = MakeCheck(Frame10, "Check15", QStringLiteral("Fade In/Out Looped Sounds"), 120, 285, 4200);
    HScrollBarFade = MakeSlider(Frame10, "HScrollBarFade", 750, 60000, 1000, 90, 690, 10935, 255);
    // Below the slider: the row above it holds the box.
    SliderLabels(Frame10, HScrollBarFade, {QStringLiteral("Fast "), QStringLiteral("Slow"), QStringLiteral("Subtle")},
                 975);

    // Random change rate, pan rate, playback.
    framePref4 = MakeFrame(this, "framePref4", QStringLiteral("Master Random Change Rate"), 120, 2580, 5955, 840);
    HScrollbar1 = MakeSlider(framePref4, "HScrollbar1", 500, 10000, 1000, 120, 450, 5715, 255);
    SliderLabels(framePref4, HScrollbar1,
                 {QStringLiteral("100 ms"), QStringLiteral("5 Seconds"), QStringLiteral("10 Seconds")}, 225);

    Frame17 = MakeFrame(this, "Frame17", QStringLiteral("Pan Rate"), 6195, 2580, 3345, 840);
    ctlCustomSlider2 = MakeSlider(Frame17, "ctlCustomSlider2", 3, 15, 15, 120, 480, 3105, 255);
    SliderLabels(Frame17, ctlCustomSlider2, {QStringLiteral("Faster Pan"), QStringLiteral("Slower Pan")}, 255,
                 {"Label41", ""});

    framePlayback = MakeFrame(this, "framePlayback", QStringLiteral("Playback"), 9660, 2580, 1830, 840);
    Check13 = MakeCheck(framePlayback, "Check13", QStringLiteral("Pandomania"), 120, 405, 1590);

    // Sound processing: the channel count and the meters.
    frameSoundProcessing =
        MakeFrame(this, "frameSoundProcessing", QStringLiteral("Sound Processing"), 120, 3480, 6915, 2010);
    MakeLabel(frameSoundProcessing, QStringLiteral("Maximum Sounds allowed to play at once:"), 120, 315, 3840, 300,
              Qt::AlignLeft | Qt::AlignVCenter, "lblMaximumChannels");
    txtMaximumChannels = new QLineEdit(frameSoundProcessing);
    txtMaximumChannels->setObjectName(QStringLiteral("txtMaximumChannels"));
    // The user cannot type here, but text set by code still raises textChanged, which BindHost
    // listens to.
    txtMaximumChannels->setReadOnly(true);
    txtMaximumChannels->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    PlaceInTwips(txtMaximumChannels, 4020, 300, 900, 330);
    VScroll2 = new UpDownControl(frameSoundProcessing);
    VScroll2->setObjectName(QStringLiteral("VScroll2"));
    VScroll2->setRange(kMinChannelCount, kMaxChannelCount);
    PlaceInTwips(VScroll2, 4920, 300, 255, 330);
    Command20 = new QPushButton(QStringLiteral("Apply"), frameSoundProcessing);
    Command20->setObjectName(QStringLiteral("Command20"));
    PlaceInTwips(Command20, 5355, 270, 1200, 390);
    Command20->hide();

    MakeLabel(frameSoundProcessing, QStringLiteral("Percent of Available Buffers Used."), 120, 780, 4500, 225);
    MakeLabel(frameSoundProcessing, QStringLiteral("100%"), 5535, 780, 1200, 225, Qt::AlignRight | Qt::AlignVCenter);
    ProgressBar1 = new QProgressBar(frameSoundProcessing);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    // A starting range only; RefreshFromHost takes over the limits of the host's bar.
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setToolTip(QStringLiteral("Consider increasing Maximum Channels if this reaches 100%."));
    PlaceInTwips(ProgressBar1, 120, 1020, 6615, 255);

    MakeLabel(frameSoundProcessing, QStringLiteral("Total Sounds Processed since application start: "), 120, 1410,
              4425, 240);
    Label23 = MakeLabel(frameSoundProcessing, QStringLiteral("0"), 4560, 1410, 2175, 240,
                        Qt::AlignLeft | Qt::AlignVCenter, "Label23");
    MakeLabel(frameSoundProcessing, QStringLiteral("Total Sounds Processed Ever:"), 120, 1665, 4425, 240);
    Label33 = MakeLabel(frameSoundProcessing, QStringLiteral("0"), 4560, 1665, 2175, 240,
                        Qt::AlignLeft | Qt::AlignVCenter, "Label33");

    // Hardware: the sound output device.
    frameHardware = MakeFrame(this, "frameHardware", QStringLiteral("Hardware"), 7155, 3480, 4335, 2010);
    MakeLabel(frameHardware, QStringLiteral("Select Sound Driver:"), 120, 315, 4095, 240, Qt::AlignLeft | Qt::AlignVCenter,
              "Label37");
    Combo4 = new QComboBox(frameHardware);
    Combo4->setObjectName(QStringLiteral("Combo4"));
    Combo4->setEditable(false);
    // The size hint comes from the ten characters set below and not from the longest device name.
    Combo4->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    Combo4->setMinimumContentsLength(10);
    PlaceInTwips(Combo4, 120, 600, 4095, 345);

    // Start-up options, in two columns.
    frameStartup = MakeFrame(this, "frameStartup", QStringLiteral("Startup"), 120, 5550, 11370, 1230);
    Check12 = MakeCheck(frameStartup, "Check12", QStringLiteral("Launch program when computer starts"), 120, 270, 4200);
    Check17 = MakeCheck(frameStartup, "Check17", QStringLiteral("Validate Sound Files on Start"), 120, 570, 4200);
    Check11 = MakeCheck(frameStartup, "Check11", QStringLiteral("Do not play sound on selection change"), 120, 870, 4200);
    Check16 = MakeCheck(frameStartup, "Check16",
                        QStringLiteral("Automatically Check for Sound and Image updates on launch."), 4440, 270, 6810);
    Check19 = MakeCheck(frameStartup, "Check19", QStringLiteral("Do not alert me of new files available on app launch"),
                        4440, 570, 6810);
    Check18 = MakeCheck(frameStartup, "Check18",
                        QStringLiteral("Show Tips and Features window when Meadowlight starts up."), 4440, 870, 6810);
    Check18->setChecked(true);  // design state, before any handler is connected

    // A child of the panel itself, so its place counts from the panel's corner: 6870 lies just
    // under the start-up frame, which ends at 5550 + 1230 = 6780.
    Check7 = MakeCheck(this, "Check7", QStringLiteral("Mute All"), 240, 6870, 2400);

    // Handlers of the panel's own boxes.
    ConnectOptionBox(Check12, Errors::Ignored, &PreferencesPanel::ToggleLaunchOnStart);
    // With Reported, an exception that leaves the handler is shown in a message box; with Ignored
    // it is dropped.
    ConnectOptionBox(Check16, Errors::Reported, &PreferencesPanel::ToggleAutoUpdate);
    ConnectOptionBox(Check17, Errors::Reported, &PreferencesPanel::ToggleValidateOnStart);
    ConnectOptionBox(Check11, Errors::Ignored, &PreferencesPanel::ToggleDoNotPlayOnSelect);
    ConnectOptionBox(Check19, Errors::Reported, &PreferencesPanel::ToggleNewFilesAlert);
    ConnectOptionBox(Check18, Errors::Reported, &PreferencesPanel::ToggleTipsAtStart);

    // Changes made by code arrive here too unless signals are blocked; OnDeviceIndexChanged tells
    // the cases apart.
    connect(Combo4, &QComboBox::currentIndexChanged, this, [this](int index) { OnDeviceIndexChanged(index); });
    connect(Command20, &QPushButton::clicked, this, [this] {
        Step([] { engine::ApplyMaxChannels(); });
        // Shows the result at once and not at the next timer tick, up to 250 ms later.
        RefreshFromHost();
    });
    connect(VScroll2, &UpDownControl::gotFocus, this, [this] { FocusApplyOnSpinnerFocus(); });
}

// There is no syncing_ test here, so setting one of these boxes by code runs its handler as well.
// ToggleLaunchOnStart relies on that when it clears its own box.
void PreferencesPanel::ConnectOptionBox(QCheckBox* box, Errors policy, void (PreferencesPanel::*handler)()) {
    connect(box, &QCheckBox::stateChanged, this, [this, policy, handler](int) {
        RunUserChange(policy, [this, handler] { (this->*handler)(); });
    });
}

// ---- Binding to the engine's models ---------------------------------------------------------------

void PreferencesPanel::BindHost() {
    // All callbacks are saved before the first is replaced. The new ones call them as a second
    // step, and UnbindHost writes them back.
    saved_.Slider4 = host_.Slider4.changed;
    saved_.HScrollBarFade = host_.HScrollBarFade.changed;
    saved_.HScrollbar1 = host_.HScrollbar1.changed;
    saved_.ctlCustomSlider2 = host_.ctlCustomSlider2.changed;
    saved_.Check15 = host_.Check15.click;
    saved_.Check13 = host_.Check13.click;
    saved_.Check7 = host_.Check7.click;
    saved_.txtMaximumChannels = host_.txtMaximumChannels.change;
    saved_.VScroll2 = host_.VScroll2.change;

    // Slider4 and the fade and random-rate sliders skip their failing steps; the pan rate's
    // store is reported.
    BindSlider(Slider4, host_.Slider4, Errors::Ignored);
    BindSlider(HScrollBarFade, host_.HScrollBarFade, Errors::Ignored);
    BindSlider(HScrollbar1, host_.HScrollbar1, Errors::Ignored);
    BindSlider(ctlCustomSlider2, host_.ctlCustomSlider2, Errors::Reported);
    BindCheck(Check15, host_.Check15, Errors::Reported, saved_.Check15);
    BindCheck(Check13, host_.Check13, Errors::Ignored, saved_.Check13);  // only read by the play rules
    // If the host brings no click handler for Check7, ToggleMuteAll takes its place. The saved
    // entry stays empty, so UnbindHost removes the substitute again.
    BindCheck(Check7, host_.Check7, Errors::Ignored,
              saved_.Check7 ? saved_.Check7 : std::function<void()>([] { engine::ToggleMuteAll(); }));

    // The channel count: the locked box shows the model's text; the up-down control writes the
    // model, whose handler copies the count into the box; then the focus goes to "Apply".
    host_.VScroll2.min = kMinChannelCount;
    // The limits go into the model as well, because SyncChannelCount copies the range from there
    // to the up-down control.
    host_.VScroll2.max = kMaxChannelCount;
    host_.txtMaximumChannels.change = [this, prev = saved_.txtMaximumChannels] {
        SyncChannelCount();
        if (prev) prev();
    };
    host_.VScroll2.change = [this, prev = saved_.VScroll2] {
        // Shown once before the earlier handler and once after it, since that handler may change
        // the text as well as the count.
        SyncChannelCount();
        if (prev) prev();
        SyncChannelCount();
        Command20->setFocus();
    };
    connect(VScroll2, &UpDownControl::valueChanged, this, [this](int v) {
        if (syncing_) return;
        RunUserChange(Errors::Ignored, [this, v] { host_.VScroll2.SetValue(v); });
    });
    // Listens to textChanged and not textEdited, so that text set by code outside SyncChannelCount
    // reaches the model too.
    connect(txtMaximumChannels, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (syncing_) return;
        RunUserChange(Errors::Ignored, [this, t] { host_.txtMaximumChannels.SetText(t.toStdString()); });
    });
    SyncChannelCount();
    // Fills the meters and counters once, before the timer has ever run.
    RefreshFromHost();
}

void PreferencesPanel::UnbindHost() {
    // Written back without a test: an empty saved function clears the entry, and a callback set by
    // others after BindHost is replaced too.
    host_.Slider4.changed = saved_.Slider4;
    host_.HScrollBarFade.changed = saved_.HScrollBarFade;
    host_.HScrollbar1.changed = saved_.HScrollbar1;
    host_.ctlCustomSlider2.changed = saved_.ctlCustomSlider2;
    host_.Check15.click = saved_.Check15;
    host_.Check13.click = saved_.Check13;
    host_.Check7.click = saved_.Check7;
    host_.txtMaximumChannels.change = saved_.txtMaximumChannels;
    host_.VScroll2.change = saved_.VScroll2;
}

// Joins a slider and its model in both directions. The lambdas refer to w and m themselves and
// hold no copies, so both must live as long as the binding.
void PreferencesPanel::BindSlider(ctlCustomSlider* w, engine::CustomSlider& m, Errors policy) {
    // Copied out before m.changed is overwritten, or the earlier handler would be lost.
    std::function<void()> prev = m.changed;
    m.changed = [this, w, &m, prev] {
        // The widget comes first, so it shows the new value even if the earlier handler throws.
        SyncSlider(w, m);
        if (prev) prev();
    };
    connect(w, &ctlCustomSlider::Changed, this, [this, w, &m, policy] {
        // Stops the echo: a model change calls SyncSlider, which may make the widget signal
        // Changed, and without this test that would write the model again.
        if (syncing_) return;
        RunUserChange(policy, [w, &m] { m.SetValue(w->Value()); });
    });
    SyncSlider(w, m);
}

// Works like BindSlider, but the second step comes in as an argument and is not read from m.click,
// so the caller can supply a default, as for Check7.
void PreferencesPanel::BindCheck(QCheckBox* w, engine::CheckBox& m, Errors policy, std::function<void()> handler) {
    m.click = [this, w, &m, handler] {
        SyncCheck(w, m);
        if (handler) handler();
    };
    connect(w, &QCheckBox::stateChanged, this, [this, w, &m, policy](int) {
        if (syncing_) return;
        RunUserChange(policy, [w, &m] { m.SetValue(CheckBoxValue(w)); });
    });
    SyncCheck(w, m);
}

void PreferencesPanel::SyncSlider(ctlCustomSlider* w, const engine::CustomSlider& m) {
    // A counter and not a flag, so updates can nest: an inner one goes from 1 to 2 and back to 1,
    // and the outer one stays guarded.
    ++syncing_;
    ShowSliderModel(w, m);
    w->setVisible(m.visible);
    --syncing_;
}

void PreferencesPanel::SyncCheck(QCheckBox* w, const engine::CheckBox& m) {
    ++syncing_;
    ShowCheckModel(w, m);
    w->setVisible(m.visible);
    --syncing_;
}

// Copies the model's count, text and state into the two widgets. It runs from the model's
// callbacks and on each timer tick, so it must not write anything back to the model.
void PreferencesPanel::SyncChannelCount() {
    ++syncing_;
    {
        QSignalBlocker blockText(txtMaximumChannels);
        const QString text = QString::fromStdString(host_.txtMaximumChannels.text);
        // Setting the text moves the cursor and drops the selection, so equal text is left alone;
        // otherwise this would happen four times a second.
        if (txtMaximumChannels->text() != text) txtMaximumChannels->setText(text);
        txtMaximumChannels->setReadOnly(true);  // locked again whenever the panel shows it
        txtMaximumChannels->setVisible(host_.txtMaximumChannels.visible);
    }
    {
        QSignalBlocker blockSpin(VScroll2);
        // The range goes before the value, so that a count allowed only by the new limits can be
        // taken.
        VScroll2->setRange(host_.VScroll2.min, host_.VScroll2.max);
        VScroll2->setValue(host_.VScroll2.value);
        VScroll2->setEnabled(host_.VScroll2.enabled);
    }
    --syncing_;
}

// Runs every 250 ms while the page shows. The meter and the counter labels are written only where
// something differs, which spares needless repainting.
void PreferencesPanel::RefreshFromHost() {
    SyncChannelCount();
    const engine::ProgressBar& bar = host_.ProgressBar1;
    // Keeps the upper limit from falling below the lower one, which std::clamp requires. With
    // limits 0 and 40 a value of 55 is shown as 40; with 0 and -1 the upper limit becomes 0.
    const int max = std::max(bar.min, bar.max);
    if (ProgressBar1->minimum() != bar.min || ProgressBar1->maximum() != max) ProgressBar1->setRange(bar.min, max);
    const int value = std::clamp(bar.value, bar.min, max);
    if (ProgressBar1->value() != value) ProgressBar1->setValue(value);
    const QString since = QString::fromStdString(host_.Label23);
    if (Label23->text() != since) Label23->setText(since);
    const QString ever = QString::fromStdString(host_.Label33);
    if (Label33->text() != ever) Label33->setText(ever);
}

// Qt does not support exceptions that leave a slot, so the handlers run inside this function,
// which catches everything. The policy decides only whether the user is told.
void PreferencesPanel::RunUserChange(Errors policy, const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        if (policy == Errors::Reported) MsgBox(QString::fromUtf8(e.what()), vbCritical, QStringLiteral("Meadowlight"));
    } catch (...) {
        if (policy == Errors::Reported)
            MsgBox(QStringLiteral("An unexpected error occurred."), vbCritical, QStringLiteral("Meadowlight"));
    }
}

// ---- Handlers of the option boxes ----------------------------------------------------------------

void PreferencesPanel::ToggleLaunchOnStart() {
    // Read once, so that later steps use the same state even if the box changes while DoEvents
    // handles waiting clicks.
    const int v = CheckBoxValue(Check12);
    Step([v] { Conn().execute("update [master] set LaunchOnStart = ?;", {v}); });
    Step([] { DoEvents(); });
    Step([] { Reload(); });
    // Taken after DoEvents. It silences only the messages; the start-up entry is written or
    // removed in either case.
    const bool quiet = bMainFormLoading || bUpdatingPlayCounters;
    if (v == 1) {
        QString error;
        // Starts as false, so a step that breaks off before the assignment counts as not armed.
        bool armed = false;
        Step([&] { armed = mod_regapi::SetStartupStub(executablePath ? executablePath() : QString(), &error); });
        if (armed) {
            if (!quiet)
                Step([] {
                    MsgBox(QStringLiteral("Please make sure you uncheck this before uninstalling this application"),
                           vbExclamation, QStringLiteral("Meadowlight"));
                });
            return;
        }
        // Not armed: say so, and show the box as it really is (its handler stores the cleared state).
        if (!quiet)
            Step([&] {
                MsgBox(QStringLiteral("Meadowlight could not be set to start when the computer starts.\r\n") + error,
                       vbExclamation, QStringLiteral("Meadowlight"));
            });
        // If the box is still ticked, this raises stateChanged and runs this handler a second
        // time, nested, with v = 0: it stores 0 and goes through the removal branch before
        // setChecked returns.
        Check12->setChecked(false);
    } else {
        QString error;
        // Starts as true, so the message comes only when RemoveStartupStub itself returns false.
        bool removed = true;
        Step([&] { removed = mod_regapi::RemoveStartupStub(&error); });
        if (!removed && !quiet)
            Step([&] {
                MsgBox(QStringLiteral("Meadowlight could not stop starting when the computer starts.\r\n") + error,
                       vbExclamation, QStringLiteral("Meadowlight"));
            });
    }
}

void PreferencesPanel::ToggleAutoUpdate() {
    // Only a fully ticked box counts as 1; a greyed one would store 0. The call stands outside
    // Step, so its exception reaches RunUserChange and is reported.
    Conn().execute(Ticked(Check16) ? "update [master] set [autoupdate] = 1;" : "update [master] set [autoupdate] = 0;");
}

void PreferencesPanel::ToggleValidateOnStart() {
    Conn().execute(Ticked(Check17) ? "update [master] set [checkintegrity] = 1;"
                                   : "update [master] set [checkintegrity] = 0;");
}

void PreferencesPanel::ToggleDoNotPlayOnSelect() {
    const int v = CheckBoxValue(Check11);
    // Written before Reload, so the sound table is loaded only after the new setting has been sent
    // to the database.
    Step([v] { Conn().execute("update [master] set DoNotPlay = ?;", {v}); });
    Step([] { DoEvents(); });
    Step([] { Reload(); });
}

void PreferencesPanel::ToggleNewFilesAlert() {
    bDoNotAlertNewFiles = Ticked(Check19);
    Conn().execute(bDoNotAlertNewFiles ? "update master set donotalertnewfiles = 1;"
                                       : "update master set donotalertnewfiles = 0;");
}

void PreferencesPanel::ToggleTipsAtStart() {
    // Save reports failure by its result, which is turned into an exception here so that the
    // Reported policy shows this text. This option goes to the registry and not to the master
    // table.
    if (!registry::Save(registry::kTipsAtStart, registry::BoolText(Ticked(Check18))))
        throw std::runtime_error("The setting \"Show Tips and Features window when Meadowlight starts up.\" could not "
                                 "be saved.");
}

// ---- Sound device ----------------------------------------------------------------------------------

void PreferencesPanel::OnDeviceIndexChanged(int index) {
    // The host's index follows changes made by code too. An index of -1, as after clearing the
    // list, leaves the last one in place.
    if (index >= 0) host_.Combo4ListIndex = index;
    if (index < 0 || syncing_) return;
    try {
        SelectSoundDriver();
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        MsgBox(text, vbCritical, QStringLiteral("Meadowlight"));
        // Two failures end in this catch: if storing the device name fails, the message is all,
        // but if the device sequence itself failed, the owner is told through onFatalError as
        // well.
        if (sequenceFailed_ && onFatalError) onFatalError(text);
    }
    // Cleared so that a later failure to store the name is not taken for a failed sequence.
    sequenceFailed_ = false;
}

void PreferencesPanel::SelectSoundDriver() {
    // Set by SelectDeviceByCode while it moves the selection: the host's index is updated, but the
    // device is neither stored nor changed.
    if (bSettingDriverByCode) return;
    ChangeSoundDriver();
}

void PreferencesPanel::ChangeSoundDriver() {
    // One change runs the sequence once: changes made while it runs (it refills and selects the
    // list itself) are not acted on.
    if (deviceChangeRunning_) return;
    const QString device = TrimBlanks(Combo4->currentText());
    // Stored before onDeviceChanged runs, so code called from there can already read the new name,
    // and stored even if no callback is set.
    Conn().execute("update master set defaultdriver = ?;", {device.toStdString()});
    if (!onDeviceChanged) return;
    deviceChangeRunning_ = true;
    Combo4->setEnabled(false);
    // Its destructor lifts the lock and enables the list again on both ways out, normal return and
    // exception.
    struct Done {
        PreferencesPanel* p;
        ~Done() {
            p->deviceChangeRunning_ = false;
            p->Combo4->setEnabled(true);
        }
    } done{this};
    try {
        onDeviceChanged();
    } catch (...) {
        // The caller sees only the exception, so this flag tells it that the sequence failed and
        // not the store before it.
        sequenceFailed_ = true;
        throw;
    }
}

void PreferencesPanel::SetDeviceList(const QStringList& descriptions) {
    ++syncing_;
    {
        // Clearing sets the index to -1 and adding makes the first entry current; with signals
        // blocked, neither is taken for a choice by the user.
        QSignalBlocker block(Combo4);
        Combo4->clear();
        Combo4->addItems(descriptions);
    }
    // The blocked signal could not update the host's index, so it is done here. An empty list
    // leaves the old index.
    if (Combo4->currentIndex() >= 0) host_.Combo4ListIndex = Combo4->currentIndex();
    --syncing_;
}

void PreferencesPanel::SelectDeviceByCode(int index) {
    // The earlier value is put back at the end and not simply false, so a call made while the flag
    // is already set does not clear it too soon.
    const bool was = bSettingDriverByCode;
    bSettingDriverByCode = true;
    // An index outside the list changes nothing.
    if (index >= 0 && index < Combo4->count()) {
        // Qt sends no signal when the index stays the same, so the host is updated directly;
        // otherwise OnDeviceIndexChanged does it.
        if (Combo4->currentIndex() == index)
            host_.Combo4ListIndex = index;
        else
            Combo4->setCurrentIndex(index);
    }
    bSettingDriverByCode = was;
}

void PreferencesPanel::FocusApplyOnSpinnerFocus() { Command20->setFocus(); }

}  // namespace preferences
}  // namespace ml
