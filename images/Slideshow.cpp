/*
 * Runs the slideshow and keeps its options. BuildSlideshowOptions makes the controls and connects
 * them to handlers that change the program-wide flags and write the matching columns of master.
 * StartSlideshow prepares the windows and the countdown and asks for a tick at once. On a tick,
 * SlideshowDuties hands the same flags by pointer to RunSlideshowDuties, which decides whether a
 * window is shown or a picture changes.
 */
#include "images/Slideshow.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <cmath>
#include <limits>
#include <optional>

#include "controls/Twips.h"
#include "state/FrameState.h"
#include "state/ProgramState.h"
#include "shell/ui/MsgBox.h"
#include "engine/EngineHost.h"
#include "engine/EngineState.h"
#include "images/CubeSettings.h"
#include "images/ImageLibrary.h"
#include "images/ImageManagerPanel.h"
#include "images/PictureSubsystem.h"
#include "images/SceneryPanel.h"
#include "images/PictureChoice.h"
#include "images/PictureDisplay.h"
#include "images/frmLargePictureFrame.h"

namespace ml {
// StartSlideshow leaves this alone, so stopping and starting again does not by itself bring
// another step.
bool bFullScreenStepped = false;
}  // namespace ml

namespace ml::images {

namespace {

// A column name cannot be a bound parameter, so it goes into the statement text: pass fixed names
// only, as the callers here do. With no where clause, the update reaches every row of master.
void StoreMaster(const char* column, std::int64_t value) {
    Conn().execute(std::string("update master set ") + column + " = ?", {value});
}

// A whole number of seconds from the text (a number as the user types it, rounded half to even),
// nothing when the text is not a number or lies outside the range of the interval.
std::optional<std::int32_t> IntervalOf(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(v);
    // Tested before the cast, because converting a double outside the target's range is undefined.
    if (r < std::numeric_limits<std::int32_t>::min() || r > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(r);
}

}  // namespace

void StartSlideshow() {
    // Must be set before the tick below, since RunSlideshowDuties does nothing while it is false.
    bSlideshowRunning = true;
    platform::db::Recordset rs = Conn().execute("select timerinterval from master");
    // An unreadable stored value leaves the present interval in force.
    if (!rs.eof()) lSlideInterval = static_cast<std::int32_t>(rs.field("timerinterval").toInt(lSlideInterval));
    if (!bStartingUp) lSlideCountdown = lSlideInterval;
    QWidget* main = Ctx().frame().MainWindow();
    if (bFullScreen) {
        // Makes the countdown due at once: the tick takes it from -1 to -2, so with "Change Image
        // Every" a picture comes right away and the count restarts from the interval.
        lSlideCountdown = -1;
        if (main) main->hide();
        SetLargeFrameTitleTop(100);
        frmLargePictureFrame::Load();
        // Cleared before the tick, because DisplayNewImage can keep pictures out of the
        // full-screen window during a start-up.
        bStartingUp = false;
        Ctx().environments().SecondsTick();
        QCoreApplication::processEvents();
    } else {
        if (main) main->show();
        // A window left loaded but hidden would keep the picture page waiting for it.
        frmLargePictureFrame::Unload();
        Ctx().frame().ResetFormSize();
        Ctx().frame().ProcessMenuItem("Scenery");
        lSlideCountdown = -1;
        bStartingUp = false;
        Ctx().environments().SecondsTick();
    }
}

// Windows and countdown stay as they are; StartSlideshow sets the countdown anew.
void StopSlideshow() { bSlideshowRunning = false; }

void ShowManageImages() {
    Ctx().frame().ResetFormSize();
    Ctx().frame().ProcessMenuItem("Manage Images");
}

void ToggleShowImage(bool ticked) {
    // The play routine reads the box through the engine's model of it.
    engine::Host().Check27.value = ticked ? 1 : 0;
    if (pages::ImageManagerPanel* page = ImageManager()) {
        for (QWidget* w : {static_cast<QWidget*>(page->Frame26), static_cast<QWidget*>(page->Option1),
                           static_cast<QWidget*>(page->Option2), static_cast<QWidget*>(page->Text2)})
            if (w) w->setEnabled(ticked);
    }
    // Ticking the box again does not resume the show; that takes StartSlideshow.
    if (!ticked) bSlideshowRunning = false;
    StoreMaster("useslideshow", ticked ? 1 : 0);
}

void SelectImageWithSound(bool selected) {
    // Changing the choice toggles both radio buttons. The one being left reports false and is
    // ignored, so only the new choice writes its settings.
    if (!selected) return;
    bChangeImageByTimer = false;
    StoreMaster("usetimer", 0);
    bShowImageWithSound = true;
    StoreMaster("changeimageonsound", 1);
}

// The mirror of SelectImageWithSound: each sets one flag and clears the other, in memory and in
// master.
void SelectImageTimer(bool selected) {
    if (!selected) return;
    bChangeImageByTimer = true;
    StoreMaster("usetimer", 1);
    bShowImageWithSound = false;
    StoreMaster("changeimageonsound", 0);
}

void SaveImageInterval(QWidget* widget) {
    auto* text2 = qobject_cast<QLineEdit*>(widget);
    if (!text2) return;
    const QString text = text2->text();
    // An emptied box keeps the last interval, so the user can clear it and type a new number
    // without a message.
    if (text.isEmpty()) return;
    if (const std::optional<std::int32_t> seconds = IntervalOf(text)) {
        // A countdown already running is not shortened or lengthened; the new interval counts from
        // its next restart.
        lSlideInterval = *seconds;
        StoreMaster("timerinterval", *seconds);
        return;
    }
    MsgBox(QStringLiteral("Numeric Data only please"), vbOKOnly);
    // Drops the last character, which suits typing: "30x" becomes "30" and the nested run stores
    // 30. "3xy" goes through "3x" to "3", with a message for each character dropped.
    text2->setText(text.left(text.size() - 1));  // runs this handler again
    if (!IntervalOf(text2->text())) text2->setText(QString());
}

// Opens and closes no window itself; the flag is read at the next tick or start.
void ToggleFullScreen(bool ticked) {
    StoreMaster("fullscreenmode", ticked ? 1 : 0);
    bFullScreen = ticked;
}

void ToggleStretchImage(bool ticked) {
    bStretchImage = ticked;
    StoreMaster("stretchimage", ticked ? 1 : 0);
}

void ToggleShowSoundTitle(bool ticked) {
    bShowSoundTitle = ticked;
    // Acts at once on the picture page only; the full-screen label follows at the next
    // ShowSoundTitle.
    if (pages::SceneryPanel* page = Scenery()) page->Label29->setVisible(ticked);
    StoreMaster("showlabel", ticked ? 1 : 0);
}

void ToggleStartSlideshowOnLaunch(bool ticked) {
    bStartWithSlideshow = ticked;
    StoreMaster("startwithslideshow", ticked ? 1 : 0);
}

void BuildSlideshowOptions(pages::ImageManagerPanel& page, QWidget* frame5) {
    auto check = [frame5](const char* name, const char* caption, const char* tip, double left, double top,
                          double width, void (*handler)(bool)) {
        auto* box = new QCheckBox(QString::fromLatin1(caption), frame5);
        box->setObjectName(QString::fromLatin1(name));
        if (tip) box->setToolTip(QString::fromLatin1(tip));
        // Set before the handler is connected, so that building the box does not write its design
        // state to master. The text "30" of Text2 is likewise in place before its connection.
        box->setChecked(true);
        PlaceInTwips(box, left, top, width, 285);
        QObject::connect(box, &QCheckBox::toggled, box, [handler](bool on) { Guarded([&] { handler(on); }); });
        return box;
    };
    check("Check27", "Show Image", nullptr, 120, 300, 1800, &ToggleShowImage);
    engine::Host().Check27.value = 1;  // the design state; the start-up sets the stored one

    auto* frame26 = page.Frame26 = new QGroupBox(QStringLiteral("Display Mode"), frame5);
    frame26->setObjectName(QStringLiteral("Frame26"));
    PlaceInTwips(frame26, 120, 620, 3900, 1000);
    // Both options share frame26 as parent, which is what makes Qt treat them as exclusive.
    auto* option1 = page.Option1 = new QRadioButton(QStringLiteral("Show Image with Sound"), frame26);
    option1->setObjectName(QStringLiteral("Option1"));
    PlaceInTwips(option1, 120, 280, 2600, 285);
    auto* option2 = page.Option2 = new QRadioButton(QStringLiteral("Change Image Every"), frame26);
    option2->setObjectName(QStringLiteral("Option2"));
    PlaceInTwips(option2, 120, 620, 2200, 285);
    auto* text2 = page.Text2 = new QLineEdit(QStringLiteral("30"), frame26);
    text2->setObjectName(QStringLiteral("Text2"));
    PlaceInTwips(text2, 2400, 590, 600, 315);
    auto* seconds = new QLabel(QStringLiteral("Seconds"), frame26);
    PlaceInTwips(seconds, 3080, 620, 760, 285);
    QObject::connect(option1, &QRadioButton::toggled, option1, [](bool on) { Guarded([on] { SelectImageWithSound(on); }); });
    QObject::connect(option2, &QRadioButton::toggled, option2, [](bool on) { Guarded([on] { SelectImageTimer(on); }); });
    QObject::connect(text2, &QLineEdit::textChanged, text2, [text2] { Guarded([text2] { SaveImageInterval(text2); }); });

    page.Check24 = check("Check24", "Show Full Screen", "Press Escape to Exit Full Screen Mode", 4150, 300, 2250, &ToggleFullScreen);
    check("Check28", "Stretch Image", "Stretch Image when showing Full Screen", 4150, 650, 2250, &ToggleStretchImage);
    check("Check20", "Show Sound Title", "Shows sound name on screen during slide show.", 4150, 1000, 2250,
          &ToggleShowSoundTitle);
    QCheckBox* start = check("Check23", "Start On Launch", nullptr, 4150, 1350, 2250, &ToggleStartSlideshowOnLaunch);
    // Hidden but still connected, so a value set by code runs its handler.
    start->hide();
    BuildCubeSettings(page, frame5);
}

void SlideshowDuties() {
    SlideshowTick tick;
    // Passed as pointers so that the countdown changed by the duties is the program-wide one.
    tick.bSlideshowRunning = &bSlideshowRunning;
    tick.bFullScreen = &bFullScreen;
    tick.bChangeImageByTimer = &bChangeImageByTimer;
    tick.lSlideInterval = &lSlideInterval;
    tick.lSlideCountdown = &lSlideCountdown;
    // While the cube view is open the full-screen picture window stays closed behind it.
    tick.StepLargePicture = [] {
        if (bCubeViewOpen) return;
        if (frmLargePictureFrame* large = frmLargePictureFrame::Load()) large->Image1_MouseDown(1);
    };
    tick.ShowLargePictureFrame = [] {
        if (!bCubeViewOpen) images::ShowLargePictureFrame();
    };
    tick.ShowNextPicture = [] { images::DisplayNewImage(images::GetNewImageName(false), false); };
    RunSlideshowDuties(tick);
}

// A null flag counts as off and an empty operation is skipped, so the duties can run with only
// part of the tick filled in.
void RunSlideshowDuties(const SlideshowTick& s) {
    const bool running = s.bSlideshowRunning && *s.bSlideshowRunning;
    if (running && s.bFullScreen && *s.bFullScreen) {
        const bool byTimer = s.bChangeImageByTimer && *s.bChangeImageByTimer;
        // When pictures change with sounds the countdown brings none, so this single step supplies
        // the first. With the timer chosen, the countdown does that.
        if (!bFullScreenStepped && !byTimer) {
            if (s.StepLargePicture) s.StepLargePicture();
            bFullScreenStepped = true;
        }
        if (s.ShowLargePictureFrame) s.ShowLargePictureFrame();
    }
    if (running && s.lSlideCountdown) {
        *s.lSlideCountdown -= 1;
        // From an interval of 30 the count reaches 0 on the 30th tick. It restarts even when
        // pictures change with sounds, so choosing the timer later waits only for the rest of the
        // current round.
        if (*s.lSlideCountdown <= 0) {
            if (s.bChangeImageByTimer && *s.bChangeImageByTimer && s.ShowNextPicture) s.ShowNextPicture();
            *s.lSlideCountdown = s.lSlideInterval ? *s.lSlideInterval : 0;
        }
    }
}

}  // namespace ml::images
