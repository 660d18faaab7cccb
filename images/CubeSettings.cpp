#include "images/CubeSettings.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>

#include <cstdint>

#include "controls/Twips.h"
#include "controls/ctlCustomSlider.h"
#include "engine/Activation.h"
#include "state/FrameState.h"
#include "state/ProgramState.h"
#include "state/Steps.h"
#include "images/ImageLibrary.h"
#include "images/ImageManagerPanel.h"
#include "images/PictureSubsystem.h"

namespace ml {

bool bWatchCube = false;

namespace images {

namespace {

constexpr std::int32_t kYellow = 65535;

// The cube settings' controls on the picture subsystem's Image Manager page (nullptr without it).
QGroupBox* CubeFrame() { return ImageManager() ? ImageManager()->Frame25 : nullptr; }
ctlCustomSlider* ZoomSlider() { return ImageManager() ? ImageManager()->zoomrate : nullptr; }
ctlCustomSlider* SensitivitySlider() { return ImageManager() ? ImageManager()->ctlCustomSlider1 : nullptr; }

void StoreMaster(const char* column, std::int64_t value) {
    Conn().execute(std::string("update master set ") + column + " = ?", {value});
}

void StoreEnvironment(const char* column, std::int64_t value) {
    Conn().execute(std::string("update e set ") + column + " = ? where b = ?", {value, sCurrentEnvKey});
}

QLabel* Label(QWidget* parent, const QString& text, double left, double top, double width, Qt::Alignment align) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(align | Qt::AlignVCenter);
    PlaceInTwips(label, left, top, width, 225);
    return label;
}

// A horizontal slider with its heading above it and its end labels "Low" and "High" beside it.
ctlCustomSlider* Slider(QWidget* frame, const char* name, const char* heading, std::int32_t min, std::int32_t max,
                        std::int32_t value, double left, double width) {
    constexpr double kEnd = 400;  // the width of an end label
    Label(frame, QString::fromLatin1(heading), left, 190, width, Qt::AlignHCenter);
    Label(frame, QStringLiteral("Low"), left, 445, kEnd, Qt::AlignLeft);
    SliderDesign d;
    d.min = min;
    d.max = max;
    d.value = value;
    d.sliderColor = kYellow;
    auto* s = new ctlCustomSlider(d, frame);
    s->setObjectName(QString::fromLatin1(name));
    s->PlaceInTwips(left + kEnd, 430, width - 2 * kEnd, 255);
    Label(frame, QStringLiteral("High"), left + width - kEnd, 445, kEnd, Qt::AlignRight);
    return s;
}

}  // namespace

void ToggleRotatingCube(bool ticked) {
    QWidget* frame25 = CubeFrame();
    if (ticked) {
        if (frame25) frame25->setEnabled(true);
        bWatchCube = true;
        StoreMaster("WatchCube", 1);
    } else {
        if (frame25) frame25->setEnabled(false);
        StoreMaster("WatchCube", 0);
        bWatchCube = false;
    }
}

void ToggleRandomZoom(bool ticked) {
    if (ticked) {
        bRandomZoom = true;
        StoreMaster("randomzoom", 1);
    } else {
        StoreMaster("randomzoom", 0);
        bRandomZoom = false;
    }
}

void SaveCubeZoomRate() {
    auto* slider = ZoomSlider();
    if (!slider) return;
    const std::int64_t v = slider->Value();
    StoreMaster("cuberate", v);
    StoreEnvironment("cuberate", v);
}

void SaveKeyboardSensitivity() {
    auto* slider = SensitivitySlider();
    if (!slider) return;
    const std::int64_t v = slider->Value();
    sngKeyboardSensitivity = 1.0f / static_cast<float>(v);
    StoreEnvironment("keyboardsensitivity", v);
    // The fade rate is stored again for the current environment, except while the start-up puts
    // the stored values into the controls: the fade slider may not show the environment's own
    // rate yet, and storing it then would overwrite that rate.
    Step([] {
        const bool setByCode = bFadeSliderSetByCode;
        if (bStartingUp) bFadeSliderSetByCode = true;
        Step([] { engine::SaveFadeRate(); });
        bFadeSliderSetByCode = setByCode;
    });
    Step([] { QCoreApplication::processEvents(); });
}

void BuildCubeSettings(pages::ImageManagerPanel& page, QWidget* frame5) {
    auto* check6 = page.Check6 = new QCheckBox(QStringLiteral("Show as Rotating Cube"), frame5);
    check6->setObjectName(QStringLiteral("Check6"));
    check6->setToolTip(QStringLiteral(
        "Press Escape to Exit DirectX View.  Click and Drag mouse to increase momentum.   Be alert for convulsion "
        "due to certain strobing rates.  Arrows Keys for direction or Mouse Free hand.  + - Keys for zoom. "));
    check6->setChecked(true);
    PlaceInTwips(check6, 1680, 300, 2400, 285);

    auto* frame25 = page.Frame25 = new QGroupBox(QStringLiteral("Cube Settings"), frame5);
    frame25->setObjectName(QStringLiteral("Frame25"));
    PlaceInTwips(frame25, 120, 1640, 6270, 720);
    auto* check9 = page.Check9 = new QCheckBox(QStringLiteral("Apply Random Zoom"), frame25);
    check9->setObjectName(QStringLiteral("Check9"));
    PlaceInTwips(check9, 120, 415, 2280, 285);
    ctlCustomSlider* zoomrate = page.zoomrate = Slider(frame25, "zoomrate", "Zoom Speed", 10, 100000, 1000, 2400, 1780);
    ctlCustomSlider* sensitivity = page.ctlCustomSlider1 =
        Slider(frame25, "ctlCustomSlider1", "Keyboard Sensitivity", 100, 10000, 1000, 4380, 1780);

    QObject::connect(check6, &QCheckBox::toggled, check6, [](bool on) { Guarded([on] { ToggleRotatingCube(on); }); });
    QObject::connect(check9, &QCheckBox::toggled, check9, [](bool on) { Guarded([on] { ToggleRandomZoom(on); }); });
    QObject::connect(zoomrate, &ctlCustomSlider::Changed, zoomrate, [] { Guarded([] { SaveCubeZoomRate(); }); });
    QObject::connect(sensitivity, &ctlCustomSlider::Changed, sensitivity,
                     [] { Guarded([] { SaveKeyboardSensitivity(); }); });
}

}  // namespace images
}  // namespace ml
