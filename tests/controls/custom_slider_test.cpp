/*
 * Exercises the slider control by calling its drag, press and property methods directly and by
 * sending key presses, then compares thumb positions in twips, values and the number of Changed
 * signals. PlacedSlider builds a slider on a parent widget and ChangedCount, connected afterwards,
 * counts what the test itself causes. Most expectations rest on a range of 0 to 100 with the value
 * 50 and a thumb of 315 twips. The mark ml::bSlidersSetByCode is program-wide, so a test that
 * checks it sets it first.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QImage>
#include <QApplication>
#include <QTest>

#include "controls/ctlCustomSlider.h"
#include "state/ProgramState.h"
#include "platform/settings/ProgramFolder.h"

namespace {

using ml::ctlCustomSlider;

// Counts the Changed events of a slider.
struct ChangedCount {
    // The lambda keeps this object's address, so a counter must not be copied, nor be gone while
    // its slider still emits.
    explicit ChangedCount(ctlCustomSlider& s) { QObject::connect(&s, &ctlCustomSlider::Changed, [this] { ++n; }); }
    int count() const { return n; }
    int n = 0;
};

// A slider placed like the sound editor's sliders: 4935 x 255 twips.
struct PlacedSlider {
    explicit PlacedSlider(double w = 4935, double h = 255, ml::SliderDesign d = {}) : slider(d, &parent) {
        parent.resize(1200, 800);
        slider.PlaceInTwips(0, 0, w, h);
    }
    // The parent must stay declared before the slider: members are destroyed in reverse, so the
    // slider leaves its parent before the parent would delete it as a child.
    QWidget parent;
    ctlCustomSlider slider;
};

TEST(CustomSlider, LaysOutThumbAndGrooveOfAHorizontalSlider) {
    PlacedSlider s;
    EXPECT_DOUBLE_EQ(s.slider.thumbWidth(), 315);
    EXPECT_NEAR(s.slider.thumbHeight(), 180, 0.5);
    EXPECT_DOUBLE_EQ(s.slider.thumbTop(), 26);
    EXPECT_DOUBLE_EQ(s.slider.grooveY(), 120);
    EXPECT_DOUBLE_EQ(s.slider.grooveX1(), 15);
    EXPECT_DOUBLE_EQ(s.slider.grooveX2(), 4905);
}

TEST(CustomSlider, ValueWritesAlwaysRaiseChangedAndClamp) {
    PlacedSlider s;
    ChangedCount spy(s.slider);
    // Three writes give three signals: 150 is cut to 100, and the second 40 counts although it
    // changes nothing.
    s.slider.setValue(150);
    EXPECT_EQ(s.slider.Value(), 100);
    s.slider.setValue(40);
    s.slider.setValue(40);
    EXPECT_EQ(spy.count(), 3);
    s.slider.setValue(-5);
    EXPECT_EQ(s.slider.Value(), 0);
}

TEST(CustomSlider, MinAndMaxWritesFollowTheirRulesWithoutChanged) {
    PlacedSlider s;
    ChangedCount spy(s.slider);
    s.slider.setMax(30);  // the value 50 follows down
    EXPECT_EQ(s.slider.Max(), 30);
    EXPECT_EQ(s.slider.Value(), 30);
    s.slider.setMin(0);
    s.slider.setMax(0);  // not above Min: ignored
    EXPECT_EQ(s.slider.Max(), 30);
    s.slider.setMin(31);  // above Max: ignored
    EXPECT_EQ(s.slider.Min(), 0);
    // Min may equal Max but Max may not be set equal to Min, so an empty range can occur and
    // arithmetic on Max - Min must expect zero.
    s.slider.setMin(30);  // equal to Max: accepted
    EXPECT_EQ(s.slider.Min(), 30);
    EXPECT_EQ(spy.count(), 0);
}

TEST(CustomSlider, VerticalSliderReadsItsValueMirrored) {
    ml::SliderDesign d;
    d.orientation = 1;
    PlacedSlider s(345, 6555, d);
    s.slider.setValue(30);
    // Value() counts from the other end, 100 - 30 = 70, so writing back what Value() returned
    // would move a vertical slider.
    EXPECT_EQ(s.slider.storedValue(), 30);
    EXPECT_EQ(s.slider.Value(), 70);
}

TEST(CustomSlider, TrackPressJumpsTheThumbAndClearsTheSetByCodeFlag) {
    PlacedSlider s;
    ChangedCount spy(s.slider);
    ml::bSlidersSetByCode = true;
    // A thumb centred on 1000 would start at 1000 - 157.5 = 842.5; the expected 840 is the nearest
    // multiple of 15. The travel is 4935 - 315 = 4620, a step is 46.2, and 840 / 46.2 = 18.2 gives
    // the value 18.
    s.slider.JumpThumbToClick(1000, 100);
    EXPECT_DOUBLE_EQ(s.slider.thumbLeft(), 840);
    const float step = static_cast<float>((4935.0 - 315) / 100);
    EXPECT_EQ(s.slider.Value(), static_cast<int>(std::nearbyint(840 / step)));
    EXPECT_FALSE(ml::bSlidersSetByCode);
    EXPECT_EQ(spy.count(), 1);
}

TEST(CustomSlider, TrackPressAtEitherEndGivesMinOrMax) {
    PlacedSlider s;
    // Centring would put the thumb at -57.5 here and at 4772.5 for the press below; both are held
    // within 0 to 4620.
    s.slider.JumpThumbToClick(100, 100);
    EXPECT_DOUBLE_EQ(s.slider.thumbLeft(), 0);
    EXPECT_EQ(s.slider.Value(), 0);
    s.slider.JumpThumbToClick(4930, 100);
    EXPECT_DOUBLE_EQ(s.slider.thumbLeft(), 4935 - 315);
    EXPECT_EQ(s.slider.Value(), 100);
}

TEST(CustomSlider, VerticalTrackPressLeavesTheSetByCodeFlag) {
    ml::SliderDesign d;
    d.orientation = 1;
    PlacedSlider s(345, 6555, d);
    ml::bSlidersSetByCode = true;
    s.slider.JumpThumbToClick(100, 3000);
    EXPECT_TRUE(ml::bSlidersSetByCode);
}

TEST(CustomSlider, DragRaisesChangedByTheRaiseEventsRule) {
    for (const bool raise : {false, true}) {
        PlacedSlider s;
        s.slider.setRaiseEvents(raise);
        ChangedCount spy(s.slider);
        // The repeated drag to the same place still counts when events are raised: two drags and
        // the release make 3, against 1 for the release alone.
        s.slider.DragThumb(Qt::LeftButton, 400, 50);
        s.slider.DragThumb(Qt::LeftButton, 400, 50);
        s.slider.ReleaseThumb();
        EXPECT_EQ(spy.count(), raise ? 3 : 1) << "RaiseEvents " << raise;
    }
}

TEST(CustomSlider, RightButtonDragDoesNothingUntilRelease) {
    PlacedSlider s;
    const double left = s.slider.thumbLeft();
    ChangedCount spy(s.slider);
    s.slider.DragThumb(Qt::RightButton, 900, 50);
    EXPECT_DOUBLE_EQ(s.slider.thumbLeft(), left);
    EXPECT_EQ(s.slider.Value(), 50);
    // The release raises Changed even though the right button moved nothing.
    s.slider.ReleaseThumb();
    EXPECT_EQ(spy.count(), 1);
}

TEST(CustomSlider, PressAndReleaseOnTheThumbPictureRaisesChangedOnce) {
    PlacedSlider s;
    ChangedCount spy(s.slider);
    s.slider.GrabThumbImage(150, 100);
    s.slider.ReleaseThumbImage();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(s.slider.Value(), 50);
}

TEST(CustomSlider, SliderWidthMustBeShorterThanTheControl) {
    PlacedSlider h;
    // The limit is the length along the slider's axis: 5000 is too long for 4935 across, but fits
    // the vertical slider's height of 6555.
    h.slider.setSliderWidth(5000);
    EXPECT_EQ(h.slider.SliderWidth(), 315);
    ml::SliderDesign d;
    d.orientation = 1;
    PlacedSlider v(345, 6555, d);
    v.slider.setSliderWidth(5000);
    EXPECT_EQ(v.slider.SliderWidth(), 5000);
}

TEST(CustomSlider, ThumbPictureKeepsPositionsOnTheNominalThumbWidth) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("Images");
    QImage thumb(20, 10, QImage::Format_RGB32);
    thumb.fill(Qt::white);
    ASSERT_TRUE(thumb.save(dir.filePath("Images/SliderL.bmp")));
    // The folder is program-wide and must be set before setNewPic looks for the picture; it is set
    // again at the end because dir is deleted with the test.
    platform::SetProgramFolderForTesting(dir.path());

    PlacedSlider s(10905, 405);
    s.slider.setNewPic("SliderL.bmp");
    EXPECT_DOUBLE_EQ(s.slider.thumbWidth(), 1000);
    // The drag stops where the drawn thumb meets the end, at 10905 - 1000 = 9905, but the step
    // uses the nominal 315: (10905 - 315) / 100 = 105.9. So 9905 / 105.9 = 93.5 gives 94, while a
    // press on the track can still reach 100.
    s.slider.DragThumb(Qt::LeftButton, 20000, 50);  // far past the right end
    EXPECT_EQ(s.slider.Value(), 94);
    s.slider.JumpThumbToClick(10900, 100);
    EXPECT_EQ(s.slider.Value(), 100);

    EXPECT_THROW(s.slider.setNewPic("missing.bmp"), std::runtime_error);
    platform::SetProgramFolderForTesting(QString());
}

TEST(CustomSlider, BorderWidthBeyondSixteenBitsFails) {
    PlacedSlider s;
    EXPECT_NO_THROW(s.slider.setBorderWidth(20));
    // 40000 is above 32767, the largest signed 16-bit number, and must throw rather than wrap.
    EXPECT_THROW(s.slider.setBorderWidth(40000), std::overflow_error);
}

TEST(CustomSlider, StoresOnlyPropertiesThatDifferFromTheirDefaults) {
    ml::SliderDesign d;
    d.min = 20;
    d.max = 20000;
    d.value = 20;
    d.sliderColor = 65535;
    PlacedSlider s(10935, 255, d);
    const auto bag = s.slider.SaveStoredProperties();
    EXPECT_EQ(bag.value("Min").toInt(), 20);
    EXPECT_EQ(bag.value("Max").toInt(), 20000);
    EXPECT_EQ(bag.value("Value").toInt(), 20);
    EXPECT_EQ(bag.value("SliderColor").toInt(), 65535);
    // A missing key means the default, so whoever reads the bag has to supply it.
    EXPECT_FALSE(bag.contains("SliderWidth"));
    EXPECT_FALSE(bag.contains("Orientation"));
}

TEST(CustomSlider, LoadingDesignValuesRaisesNoChanged) {
    QWidget parent;
    ml::SliderDesign d;
    d.value = 70;
    int changed = 0;
    ctlCustomSlider slider(&parent);
    // Connected before the load, because setValue would raise Changed here and loading must not.
    QObject::connect(&slider, &ctlCustomSlider::Changed, [&] { ++changed; });
    slider.LoadStoredProperties(d);
    slider.PlaceInTwips(0, 0, 4935, 255);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(slider.Value(), 70);
}


// A focused slider moves with the keyboard: the arrows by one, Page Up and Page Down by a tenth of
// the range, Home and End to the ends; each move raises Changed once. On a horizontal slider a key
// is the user's change and clears the sliders' code-set mark; a vertical one follows the arrow.
TEST(CustomSlider, AFocusedSliderMovesWithTheKeyboard) {
    struct Case {
        Qt::Key key;
        std::int32_t horizontal;  // Value after the key, from 50 in 0..100
        std::int32_t vertical;    // stored value after the key, from 50
    };
    // The vertical column holds stored values: Right gives 49, which Value() reads as 51. Home and
    // End go to stored 0 and 100 on both, so Home reads as 100 on a vertical slider.
    const Case cases[] = {{Qt::Key_Right, 51, 49}, {Qt::Key_Left, 49, 51},     {Qt::Key_Up, 51, 49},
                          {Qt::Key_Down, 49, 51},  {Qt::Key_PageUp, 60, 40},   {Qt::Key_PageDown, 40, 60},
                          {Qt::Key_Home, 0, 0},    {Qt::Key_End, 100, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        PlacedSlider h;
        h.slider.setValue(50);
        // Counting starts after setValue, which would add a signal of its own.
        ChangedCount changed(h.slider);
        ml::bSlidersSetByCode = true;
        QTest::keyClick(&h.slider, c.key);
        EXPECT_EQ(h.slider.Value(), c.horizontal);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_FALSE(ml::bSlidersSetByCode);
        PlacedSlider v(345, 6555);
        v.slider.setOrientation(1);
        v.slider.setValue(50);
        ml::bSlidersSetByCode = true;
        QTest::keyClick(&v.slider, c.key);
        EXPECT_EQ(v.slider.storedValue(), c.vertical);
        EXPECT_TRUE(ml::bSlidersSetByCode) << "a vertical slider leaves the mark alone, as a press on its track does";
        ml::bSlidersSetByCode = false;
    }
    PlacedSlider s;
    s.slider.setValue(100);
    ChangedCount changed(s.slider);
    QTest::keyClick(&s.slider, Qt::Key_Right);
    EXPECT_EQ(s.slider.Value(), 100) << "held at its end";
    EXPECT_EQ(changed.count(), 1);
}

TEST(CustomSlider, TakesTheFocusAndShowsIt) {
    PlacedSlider s;
    EXPECT_TRUE(s.slider.focusPolicy() & Qt::TabFocus);
    EXPECT_TRUE(s.slider.focusPolicy() & Qt::ClickFocus);
    s.parent.show();
    // A second widget takes the focus first, so the first picture shows the slider without it and
    // the two pictures differ by the focus alone.
    QWidget other(&s.parent);
    other.setFocusPolicy(Qt::StrongFocus);
    other.setGeometry(0, 100, 20, 20);
    other.show();
    other.setFocus();
    QApplication::processEvents();
    const QImage without = s.slider.grab().toImage();
    s.slider.setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    ASSERT_TRUE(s.slider.hasFocus());
    EXPECT_NE(s.slider.grab().toImage(), without);
}

}  // namespace
