// The colour window's number boxes and the picker's controls kept in step.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include "state/ProgramState.h"
#include "appearance/frmColor.h"
#include "appearance/mdlColor.h"
#include "support/TestNames.h"

namespace {

using ml::frmColor;

// Fixture that gives each test its own colour window, already set to a known colour. The tests
// change one box or slider, then compare the rest of the window through Take() or ExpectInStep().
// A colour is packed as red + 256 * green + 65536 * blue, so red sits in the lowest byte.
class ColorEntry : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the window is built, because a new window shows this value in its preview. It
        // unpacks to red 153, green 102, blue 51.
        ml::lFormColor = 0x00336699;
        w = std::make_unique<frmColor>();
        // A known current colour: red 18, green 52, blue 86.
        w->txtColor->setText(QString::number(18 + 256 * 52 + 65536 * 86));
    }

    // What the window shows at one moment: six slider values, the preview colour and the box
    // texts. Two snapshots are comparable only when both were taken with the same box left out,
    // since the text lists must match entry by entry.
    struct Snapshot {
        int r, g, b, h, s, l;
        std::int32_t preview;
        QStringList texts;
        bool operator==(const Snapshot&) const = default;
    };
    // Leaves out the text of `except`, the box a test types into, so that the typed text itself
    // does not count as a change. The sliders and the preview are still recorded.
    Snapshot Take(const QLineEdit* except = nullptr) const {
        Snapshot s{w->HSRed->value(), w->HSGreen->value(), w->HSBlue->value(), w->HSHue->value(),
                   w->HSSat->value(),  w->HSLum->value(),   w->PreviewColor(), {}};
        for (QLineEdit* t : Boxes())
            if (t != except) s.texts << t->text();
        return s;
    }
    std::vector<QLineEdit*> Boxes() const {
        return {w->txtRed, w->txtGreen, w->txtBlue, w->txtHue, w->txtSat, w->txtLum, w->txtColor, w->txtColorHEX};
    }
    // Finds a box by the short key used in the refused cases. An unknown key throws from at()
    // instead of returning null.
    QLineEdit* Box(const QString& field) const {
        const std::map<QString, QLineEdit*> m = {{"R", w->txtRed},   {"G", w->txtGreen}, {"B", w->txtBlue},
                                                 {"H", w->txtHue},   {"S", w->txtSat},   {"L", w->txtLum},
                                                 {"C", w->txtColor}, {"CH", w->txtColorHEX}};
        return m.at(field);
    }
    // Takes the red, green and blue sliders as the truth and works out from them what the other
    // controls must show. It suits states reached through the RGB side or a packed colour; hue,
    // saturation and luminance must equal the conversion's result exactly.
    void ExpectInStep() const {
        const int r = w->HSRed->value(), g = w->HSGreen->value(), b = w->HSBlue->value();
        const auto hsl = ml::mdlColor::RGBToHSL(r, g, b);
        EXPECT_EQ(w->HSHue->value(), hsl.hue);
        EXPECT_EQ(w->HSSat->value(), hsl.saturation);
        EXPECT_EQ(w->HSLum->value(), hsl.luminance);
        EXPECT_EQ(w->PreviewColor(), r + 256 * g + 65536 * b);
        EXPECT_EQ(w->txtRed->text(), QString::number(r));
        EXPECT_EQ(w->txtHue->text(), QString::number(hsl.hue));
        EXPECT_EQ(w->txtLum->text(), QString::number(hsl.luminance));
    }

    std::unique_ptr<frmColor> w;
};

TEST_F(ColorEntry, OpeningShowsBlackInTheBoxesAndTheFormsColourInThePreview) {
    // A second window is needed because SetUp has already written a colour into `w`. Opening
    // leaves the boxes at 0 even though the preview has the form colour.
    frmColor fresh;
    EXPECT_EQ(fresh.Combo1a->count(), 7);
    EXPECT_EQ(fresh.Combo1a->currentText(), QStringLiteral("Forms"));
    EXPECT_EQ(fresh.Combo1a->itemText(6), QStringLiteral("Slider Line Color"));
    EXPECT_EQ(fresh.PreviewColor(), 0x00336699);
    for (QLineEdit* t : {fresh.txtRed, fresh.txtGreen, fresh.txtBlue, fresh.txtHue, fresh.txtSat, fresh.txtLum,
                         fresh.txtColor, fresh.txtColorHEX})
        EXPECT_EQ(t->text(), QStringLiteral("0")) << t->objectName().toStdString();
    EXPECT_EQ(fresh.HSZ->value(), 128);
    EXPECT_EQ(fresh.sSquareMode, QStringLiteral("HSL"));
}

TEST_F(ColorEntry, TypingARedValueMovesItsSliderAndTheOtherModelFollows) {
    w->txtRed->setText(QStringLiteral("200"));
    EXPECT_EQ(w->HSRed->value(), 200);
    EXPECT_EQ(w->txtColor->text(), QString::number(200 + 256 * 52 + 65536 * 86));
    // With red 200 the packed value is 5649608, or 5634C8: blue 56, green 34, red C8.
    // QString::number gives lower-case digits, hence toUpper().
    EXPECT_EQ(w->txtColorHEX->text(), QString::number(200 + 256 * 52 + 65536 * 86, 16).toUpper());
    ExpectInStep();
    EXPECT_EQ(frmColor::BoxTextColor(w->txtRed), 0);
}

TEST_F(ColorEntry, AHslEntryMovesTheRgbSlidersThroughTheConversion) {
    // The final colour is that of 80, 240, 120 together, so the hue and saturation entered first
    // must survive the later entries.
    w->txtHue->setText(QStringLiteral("80"));
    w->txtSat->setText(QStringLiteral("240"));  // 240 is the end of saturation, accepted
    w->txtLum->setText(QStringLiteral("120"));
    EXPECT_EQ(frmColor::BoxTextColor(w->txtSat), 0);
    EXPECT_EQ(w->HSRed->value(), 0);
    EXPECT_EQ(w->HSGreen->value(), 255);
    // Hue 80 is a third of the way round a 240-step circle, which is green, but the conversion's
    // result has blue 2. The expected preview is therefore 65280 + 131072 = 196352.
    EXPECT_EQ(w->HSBlue->value(), 2);
    EXPECT_EQ(w->txtGreen->text(), QStringLiteral("255"));
    EXPECT_EQ(w->txtColor->text(), QString::number(ml::mdlColor::HSLToColor(80, 240, 120)));
    EXPECT_EQ(w->PreviewColor(), 255 * 256 + 2 * 65536);
}

struct Refused {
    const char* field;
    const char* text;
};

// Uses WithParamInterface, not TestWithParam, because ColorEntry already derives from Test and a
// second Test base would be ambiguous.
class RefusedEntry : public ColorEntry, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedEntry, TurnsTheBoxRedAndChangesNothingElse) {
    QLineEdit* box = Box(QString::fromLatin1(GetParam().field));
    const Snapshot before = Take(box);
    box->setText(QString::fromLatin1(GetParam().text));
    EXPECT_EQ(frmColor::BoxTextColor(box), 255);
    EXPECT_EQ(box->text(), QString::fromLatin1(GetParam().text));  // kept as typed
    EXPECT_EQ(Take(box), before);
    // A flag left set would make the window ignore later entries.
    EXPECT_FALSE(w->bSyncing);
}

// The cases sit just outside each range or break the number format: hue ends at 239 while
// saturation still takes 240, and 16777216 and hexadecimal 1000000 are the same value, one above
// white. "1e2" is refused although 100 would fit.
INSTANTIATE_TEST_SUITE_P(
    ColorEntry, RefusedEntry,
    ::testing::Values(Refused{"R", "256"}, Refused{"R", "12.5"}, Refused{"R", ""}, Refused{"R", "abc"},
                      Refused{"G", "-1"}, Refused{"B", "99999"}, Refused{"B", "1e2"}, Refused{"H", "240"},
                      Refused{"S", "241"}, Refused{"L", "-5"}, Refused{"C", "16777216"}, Refused{"C", "1.5"},
                      Refused{"C", "ten"}, Refused{"C", "99999999999"}, Refused{"CH", "#FF"}, Refused{"CH", "0xFF"},
                      Refused{"CH", "1000000"}, Refused{"CH", "FFFFFFFF"}, Refused{"CH", "FFFFFFFFF"},
                      Refused{"CH", "GG"}, Refused{"CH", ""}),
    [](const auto& info) {
        // Test names must be unique within the suite. The field prefix separates equal texts in
        // different boxes, such as the empty entry for R and for CH.
        return std::string(info.param.field) + "_" + ml_test::CaseName(info.param.text);
    });

TEST_F(ColorEntry, AcceptedFormsOfAWholeNumberIncludeBlanksASignAndAZeroFraction) {
    for (const char* text : {" 12 ", "+13", "14.0", "15."}) {
        w->txtBlue->setText(QString::fromLatin1(text));
        EXPECT_EQ(frmColor::BoxTextColor(w->txtBlue), 0) << text;
    }
    // The slider holds the value of the last text, "15.", which counts as 15.
    EXPECT_EQ(w->HSBlue->value(), 15);
}

TEST_F(ColorEntry, TheLargestDecimalValueIsWhite) {
    w->txtColor->setText(QStringLiteral("16777215"));
    EXPECT_EQ(w->txtColorHEX->text(), QStringLiteral("FFFFFF"));
    for (QLineEdit* t : {w->txtRed, w->txtGreen, w->txtBlue}) EXPECT_EQ(t->text(), QStringLiteral("255"));
    EXPECT_EQ(w->PreviewColor(), 0xFFFFFF);
    ExpectInStep();
}

TEST_F(ColorEntry, HexadecimalEntryIsRedInTheLowDigitsAndKeepsItsCase) {
    w->txtColorHEX->setText(QStringLiteral("ff"));
    EXPECT_EQ(w->txtColorHEX->text(), QStringLiteral("ff"));
    EXPECT_EQ(w->txtColor->text(), QStringLiteral("255"));
    EXPECT_EQ(w->HSRed->value(), 255);
    EXPECT_EQ(w->HSGreen->value(), 0);
    EXPECT_EQ(w->HSBlue->value(), 0);
    // Eight digits are accepted here because the value, not the length, decides: FF0000 is 255 *
    // 65536 = 16711680.
    w->txtColorHEX->setText(QStringLiteral("00FF0000"));  // leading zeros: pure blue
    EXPECT_EQ(w->txtColor->text(), QStringLiteral("16711680"));
    EXPECT_EQ(w->HSBlue->value(), 255);
    ExpectInStep();
}

// Unlike other refused decimals, -1 still reaches the hexadecimal box, as its 32-bit pattern
// FFFFFFFF. The snapshots therefore differ in that text and are compared field by field.
TEST_F(ColorEntry, MinusOneFromAPickOffTheSquareKeepsThePreviousColour) {
    const Snapshot before = Take(w->txtColor);
    w->txtColor->setText(QStringLiteral("-1"));
    EXPECT_EQ(frmColor::BoxTextColor(w->txtColor), 255);
    EXPECT_EQ(w->txtColorHEX->text(), QStringLiteral("FFFFFFFF"));
    const Snapshot after = Take(w->txtColor);
    EXPECT_EQ(after.r, before.r);
    EXPECT_EQ(after.h, before.h);
    EXPECT_EQ(after.preview, before.preview);
    EXPECT_EQ(w->txtRed->text(), QStringLiteral("18"));
}

TEST_F(ColorEntry, AValidEntryAfterARefusedDecimalRewritesItInBlack) {
    w->txtColor->setText(QStringLiteral("nonsense"));
    ASSERT_EQ(frmColor::BoxTextColor(w->txtColor), 255);
    w->txtGreen->setText(QStringLiteral("10"));
    // Red 18 and blue 86 come from the colour kept through the refused entry, giving 5638674.
    EXPECT_EQ(w->txtColor->text(), QString::number(18 + 256 * 10 + 65536 * 86));
    EXPECT_EQ(frmColor::BoxTextColor(w->txtColor), 0);
}

TEST_F(ColorEntry, AnAcceptedRedEntryLeavesARefusedGreenBoxAsItIs) {
    w->txtGreen->setText(QStringLiteral("300"));
    w->txtRed->setText(QStringLiteral("40"));
    EXPECT_EQ(w->HSRed->value(), 40);
    EXPECT_EQ(w->txtGreen->text(), QStringLiteral("300"));
    EXPECT_EQ(frmColor::BoxTextColor(w->txtGreen), 255);
    // The refused 300 never reaches the slider, so green keeps its last accepted value, 52.
    EXPECT_EQ(w->HSGreen->value(), 52);
}

TEST_F(ColorEntry, AnEntryWhileTheWindowWritesTheBoxesChangesNothing) {
    const Snapshot before = Take(w->txtRed);
    w->bSyncing = true;
    w->txtRed->setText(QStringLiteral("99"));
    w->bSyncing = false;
    EXPECT_EQ(Take(w->txtRed), before);
}

TEST_F(ColorEntry, MovingAnRgbSliderBringsEveryBoxAndThePreviewInLine) {
    w->HSBlue->setValue(250);
    ExpectInStep();
    EXPECT_EQ(w->txtBlue->text(), QStringLiteral("250"));
    EXPECT_EQ(w->txtColor->text(), QString::number(18 + 256 * 52 + 65536 * 250));
    w->HSHue->setValue(0);
    // Worked out after the hue move, from the saturation and luminance the sliders then hold.
    const auto rgb = ml::mdlColor::HSLToRGB(0, w->HSSat->value(), w->HSLum->value());
    EXPECT_EQ(w->HSRed->value(), rgb.red);
    EXPECT_EQ(w->txtHue->text(), QStringLiteral("0"));
}

}  // namespace

namespace {

// The number boxes lie in the window, take the focus by click and by Tab, and take what the
// user types.
TEST_F(ColorEntry, TheNumberBoxesAreInTheWindowAndTakeTypedValues) {
    w->show();
    w->activateWindow();
    // A widget has keyboard focus only in an active window, so the focus checks below depend on
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    for (QLineEdit* t : Boxes()) {
        const QRect inWindow(t->mapTo(w.get(), QPoint(0, 0)), t->size());
        EXPECT_TRUE(w->rect().contains(inWindow)) << t->objectName().toStdString();
        EXPECT_TRUE(t->isVisible()) << t->objectName().toStdString();
    }
    QTest::mouseClick(w->txtRed, Qt::LeftButton);
    ASSERT_TRUE(w->txtRed->hasFocus());
    // Selecting the old "18" lets the first key replace it. The box then passes through 2, 20 and
    // 200, each a valid entry handled as it is typed.
    w->txtRed->selectAll();
    QTest::keyClicks(w->txtRed, "200");
    EXPECT_EQ(w->HSRed->value(), 200);
    ExpectInStep();
    // Tab moves on to the next box.
    QTest::keyClick(w->txtRed, Qt::Key_Tab);
    EXPECT_TRUE(w->txtGreen->hasFocus());
}

}  // namespace
