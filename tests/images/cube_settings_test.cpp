// The cube settings on the Image Manager page, through clicks and slider changes on the real
// controls, stored in the real database.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QtTest/QTest>

#include "ImagesFixture.h"
#include "controls/ctlCustomSlider.h"
#include "engine/EngineHost.h"
#include "images/CubeSettings.h"
#include "state/FrameState.h"
#include "state/ProgramState.h"
#include "support/EngineGlobals.h"

namespace {

// Builds the real page over a fresh set of globals and makes environment "2" the current one, so a
// test can check that environment "1" stays untouched.
class CubeSettings : public imagestest::ImagesTest {
protected:
    void SetUp() override {
        ImagesTest::SetUp();
        mltest::ResetEngineGlobals();
        Reset();
        BuildPage();
        page->show();
        ml::sCurrentEnvKey = "2";
    }
    // The base class goes last, the reverse of `SetUp`, so the globals are back at their defaults
    // before its own teardown runs.
    void TearDown() override {
        Reset();
        mltest::ResetEngineGlobals();
        ImagesTest::TearDown();
    }
    static void Reset() {
        ml::bWatchCube = false;
        ml::bRandomZoom = false;
        ml::sngKeyboardSensitivity = 1.0f;
        ml::bStartingUp = false;
    }
    // Clicks 8 pixels from the left edge, on the box itself: a `QCheckBox` ignores clicks in the
    // empty room beyond its caption, where the centre of a wide control may lie. The assertion
    // only leaves this helper; the test goes on after it.
    void Click(QCheckBox* box) {
        ASSERT_NE(box, nullptr);
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
    }
    std::string Env(const char* column, const char* key = "2") {
        return Scalar(std::string("select ") + column + " from e where b = '" + key + "'");
    }
};

TEST_F(CubeSettings, TheCubeBoxEnablesTheCubeSettingsAndStoresItselfWhileTheirValuesStay) {
    auto* check6 = Control<QCheckBox>("Check6");
    auto* frame25 = Control<QGroupBox>("Frame25");
    auto* zoom = Control<ml::ctlCustomSlider>("zoomrate");
    ASSERT_TRUE(check6 && frame25 && zoom);
    EXPECT_EQ(check6->text(), "Show as Rotating Cube");
    EXPECT_EQ(frame25->title(), "Cube Settings");
    EXPECT_TRUE(check6->isChecked());  // ticked in the design
    // A value set before the clicks, so that the checks at the end can tell "kept" from "set again
    // to a default".
    zoom->setValue(640);

    Click(check6);
    EXPECT_FALSE(check6->isChecked());
    EXPECT_FALSE(ml::bWatchCube);
    EXPECT_EQ(Scalar("select WatchCube from master"), "0");
    EXPECT_FALSE(frame25->isEnabled());
    // Qt reports a child as disabled while its frame is, so these hold without a flag of their own
    // being changed.
    for (const char* name : {"Check9", "zoomrate", "ctlCustomSlider1"})
        EXPECT_FALSE(Control<QWidget>(name)->isEnabled()) << name;

    Click(check6);
    EXPECT_TRUE(ml::bWatchCube);
    EXPECT_EQ(Scalar("select WatchCube from master"), "1");
    EXPECT_TRUE(Control<QWidget>("Check9")->isEnabled());
    EXPECT_EQ(zoom->Value(), 640);
    EXPECT_EQ(Scalar("select cuberate from master"), "640");
}

TEST_F(CubeSettings, RandomZoomIsStoredInTheSettingsRow) {
    auto* check9 = Control<QCheckBox>("Check9");
    Click(check9);
    EXPECT_TRUE(ml::bRandomZoom);
    EXPECT_EQ(Scalar("select randomzoom from master"), "1");
    Click(check9);
    EXPECT_FALSE(ml::bRandomZoom);
    EXPECT_EQ(Scalar("select randomzoom from master"), "0");
}

TEST_F(CubeSettings, ZoomSpeedGoesToTheSettingsRowAndTheCurrentEnvironmentOnly) {
    auto* zoom = Control<ml::ctlCustomSlider>("zoomrate");
    // Fixes the range, so that both 1000 and 0 are accepted as they are and not moved to a nearer
    // end.
    zoom->setMin(0);
    zoom->setMax(1000);
    const std::string other = Env("cuberate", "1");
    zoom->setValue(1000);
    EXPECT_EQ(Scalar("select cuberate from master"), "1000");
    EXPECT_EQ(Env("cuberate"), "1000");
    EXPECT_EQ(Env("cuberate", "1"), other);
    // The lowest end is a real value and has to be stored as 0.
    zoom->setValue(0);
    EXPECT_EQ(Scalar("select cuberate from master"), "0");
}

TEST_F(CubeSettings, KeyboardSensitivitySetsTheStepStoresItAndStoresTheFadeRateAgain) {
    auto* sensitivity = Control<ml::ctlCustomSlider>("ctlCustomSlider1");
    ASSERT_NE(sensitivity, nullptr);
    EXPECT_EQ(sensitivity->Min(), 100);
    EXPECT_EQ(sensitivity->Max(), 10000);
    // Set directly on the host, so nothing is stored yet. The environment's `FadeRate` can become
    // 4321 only through the sensitivity change that follows.
    ml::engine::Host().HScrollBarFade.value = 4321;
    sensitivity->setValue(100);
    // The step is the reciprocal of the slider: 1/100 = 0.01.
    EXPECT_FLOAT_EQ(ml::sngKeyboardSensitivity, 0.01f);
    EXPECT_EQ(Env("keyboardsensitivity"), "100");
    EXPECT_EQ(Env("FadeRate"), "4321");
    sensitivity->setValue(20000);  // brought within the range
    EXPECT_FLOAT_EQ(ml::sngKeyboardSensitivity, 0.0001f);
    EXPECT_EQ(Env("keyboardsensitivity"), "10000");
}

// A sensitivity change normally stores the fade rate too. During start-up the host's fade value
// may not belong to the environment yet, so storing it would overwrite the environment's own rate.
TEST_F(CubeSettings, WhileTheStartUpSetsTheSensitivityTheStoredFadeRateIsLeftAlone) {
    const std::string fade = Env("FadeRate");
    ml::engine::Host().HScrollBarFade.value = 60000;  // not the environment's rate
    // Must be set before the slider changes, because the flag is looked at while the change is
    // handled; `Reset` clears it for the next test.
    ml::bStartingUp = true;
    Control<ml::ctlCustomSlider>("ctlCustomSlider1")->setValue(2500);
    EXPECT_EQ(Env("keyboardsensitivity"), "2500");
    EXPECT_EQ(Env("FadeRate"), fade);
    EXPECT_FALSE(ml::bFadeSliderSetByCode);
}

}  // namespace
