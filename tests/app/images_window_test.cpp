// The picture subsystem through the main window: the slideshow countdown, the seconds box, the
// full-screen window and the picture clicks.
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include "engine/EngineHost.h"
#include "frame_fixture.h"
#include "images/PictureChoice.h"
#include "images/frmLargePictureFrame.h"

namespace {

using frame_test::FrameTest;

// Gives each test a picture library of exactly three files for the current environment and a
// slideshow interval of 3. With more than one picture a step always lands on another file, so
// tests can detect a change by comparing sCurrentImage before and after.
class PicturesInTheWindow : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        // These variables are global and outlive a test. The search flag and the current picture
        // are cleared together, so that no test continues from a picture list or position of the
        // one before.
        ml::bImageListSearched = false;
        ml::sCurrentImage.clear();
        ml::bStretchImage = false;
        ml::bShowSoundTitle = false;
        ml::bStartWithSlideshow = false;
        ml::sCurrentEnvKey = "1";
        auto rs = ml::Conn().execute("select a from e where b = '1'");
        // The rows below carry this text as their environment, while sCurrentEnvKey holds the key
        // "1". Both have to denote the same environment, or the three pictures would not belong to
        // the current one.
        const std::string name = rs.field("a").toText("");
        ml::Conn().execute("delete from imagedata");
        for (const char* file : {"default.jpg", "enviro.bmp", "SliderL.bmp"})
            ml::Conn().execute("insert into imagedata (location, environment) values (?, ?)",
                               {(folder + "/Images/" + file).toStdString(), name});
        SetMaster("useslideshow = 1, usetimer = 1, changeimageonsound = 0, timerinterval = 3");
    }
    void TearDown() override {
        // Runs after each test, also those that never opened the full-screen window, so Unload has
        // to cope with nothing being loaded.
        ml::images::frmLargePictureFrame::Unload();
        ml::bImageListSearched = false;
        ml::sCurrentImage.clear();
            FrameTest::TearDown();
    }
    QCheckBox* Check(const char* name) { return form->findChild<QCheckBox*>(name); }
    static void Key(QWidget* w, int key, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        // sendEvent delivers at once and does not take ownership, so the event can live on the
        // stack and the result can be checked on the next line.
        QApplication::sendEvent(w, &press);
    }
    // Sends only the press, without a release, so the picture handlers have to act on the press
    // itself.
    static void Click(QWidget* w, Qt::MouseButton button) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), button, button,
                          Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    }
};

TEST_F(PicturesInTheWindow, ChangeImageEveryChangesAtTheStartAndThenOnceEveryInterval) {
    ml::bChangeImageByTimer = true;
    std::vector<std::string> seen;
    form->Context().pictures().StartSlideshow();
    seen.push_back(ml::sCurrentImage);
    EXPECT_TRUE(ml::bSlideshowRunning);
    EXPECT_EQ(ml::lSlideCountdown, 3);  // the first tick changed the picture and started the count again
    // The count stands at 3 after the start. Ticks 1 and 2 leave the picture alone, tick 3 changes
    // it and begins a new round, tick 6 does so again, and tick 7 is only the first of the next
    // round.
    std::vector<int> changes;
    for (int tick = 1; tick <= 7; ++tick) {
        const std::string before = ml::sCurrentImage;
        form->Context().pictures().SlideshowDuties();
        if (ml::sCurrentImage != before) changes.push_back(tick);
    }
    EXPECT_EQ(changes, (std::vector<int>{3, 6}));
    EXPECT_EQ(ml::sLayoutPage, "Scenery");
}

TEST_F(PicturesInTheWindow, StopEndsTheCountdownAndKeepsThePicture) {
    ml::bChangeImageByTimer = true;
    form->Context().pictures().StartSlideshow();
    form->Context().pictures().StopSlideshow();
    const std::string shown = ml::sCurrentImage;
    // Five ticks are more than the interval of 3, so a countdown still running would have changed
    // the picture at least once.
    for (int tick = 0; tick < 5; ++tick) form->Context().pictures().SlideshowDuties();
    EXPECT_EQ(ml::sCurrentImage, shown);
    EXPECT_FALSE(form->Frame19->Image1->pixmap().isNull());
}

TEST_F(PicturesInTheWindow, TheSecondsBoxRefusesLettersAndStoresNumbers) {
    auto* text2 = form->findChild<QLineEdit*>("Text2");
    ASSERT_NE(text2, nullptr);
    ml::ui::ScriptedAnswers answers;
    text2->setText("");
    // Written after the box was emptied, so nothing stored by that step can hide the result: 7
    // afterwards means that neither the refused letter nor the return to an empty box was stored.
    SetMaster("timerinterval = 7");
    text2->setText("a");
    EXPECT_EQ(answers.prompts(), (std::vector<QString>{"Numeric Data only please"}));
    EXPECT_EQ(text2->text(), "");
    EXPECT_EQ(Master("timerinterval"), "7");

    answers.clear();
    text2->setText("30");
    EXPECT_EQ(Master("timerinterval"), "30");
    // Makes the column differ from the box, which still holds 30. "30x" is refused and the box
    // goes back to "30"; that return counts as an entry of its own and stores 30 over the 7.
    SetMaster("timerinterval = 7");
    text2->setText("30x");
    EXPECT_EQ(answers.prompts(), (std::vector<QString>{"Numeric Data only please"}));
    EXPECT_EQ(text2->text(), "30");
    EXPECT_EQ(Master("timerinterval"), "30");
    EXPECT_EQ(ml::lSlideInterval, 30);
}

TEST_F(PicturesInTheWindow, OptionBoxesStoreTheirValueAtOnce) {
    struct Case {
        const char* box;
        const char* column;
        // A pointer, so that the loop reads the global as it is after each click and not a copy
        // from when the table was built.
        bool* flag;
    };
    const Case cases[] = {{"Check24", "fullscreenmode", &ml::bFullScreen},
                          {"Check28", "stretchimage", &ml::bStretchImage},
                          {"Check20", "showlabel", &ml::bShowSoundTitle},
                          {"Check23", "startwithslideshow", &ml::bStartWithSlideshow}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        QCheckBox* box = Check(c.box);
        ASSERT_NE(box, nullptr);
        box->setChecked(false);
        EXPECT_EQ(Master(c.column), "0");
        EXPECT_FALSE(*c.flag);
        // The box was just cleared, so this is a real change. Qt signals a toggle only when the
        // state differs, and storing depends on that signal.
        box->setChecked(true);
        EXPECT_EQ(Master(c.column), "1");
        EXPECT_TRUE(*c.flag);
    }
    // Set by hand so that clearing Check27 has something to end. That one box has to reach the
    // engine's own Check27, the running flag, the useslideshow column and the seconds box, which
    // goes disabled.
    ml::bSlideshowRunning = true;
    EXPECT_TRUE(ml::engine::Host().Check27.Ticked());  // the play routine shows sound pictures
    Check("Check27")->setChecked(false);
    EXPECT_FALSE(ml::engine::Host().Check27.Ticked());
    EXPECT_FALSE(ml::bSlideshowRunning);
    EXPECT_EQ(Master("useslideshow"), "0");
    EXPECT_FALSE(form->findChild<QWidget*>("Text2")->isEnabled());
}

TEST_F(PicturesInTheWindow, AFullScreenSlideshowShowsItsWindowAndAKeyBringsTheMainWindowBack) {
    ml::bChangeImageByTimer = true;
    // Clearing first guarantees that the tick on the next line is a change, whatever state the box
    // started in.
    Check("Check24")->setChecked(false);
    Check("Check24")->setChecked(true);
    form->show();
    form->Context().pictures().StartSlideshow();
    ml::images::frmLargePictureFrame* large = ml::images::frmLargePictureFrame::Loaded();
    ASSERT_NE(large, nullptr);
    EXPECT_TRUE(large->isVisible());
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(ml::bLargeFrameActive);
    EXPECT_FALSE(large->Picture2.isNull());

    // Right and left clicks step back and forth; the middle button does nothing.
    const std::string first = ml::sCurrentImage;
    // Both widgets of the window take clicks, so one is used for each direction. Right goes one
    // picture back and left one forward, which returns to the first.
    Click(large->Image1, Qt::RightButton);
    const std::string previous = ml::sCurrentImage;
    EXPECT_NE(previous, first);
    Click(large->Picture1, Qt::LeftButton);
    EXPECT_EQ(ml::sCurrentImage, first);
    Click(large->Image1, Qt::MiddleButton);
    EXPECT_EQ(ml::sCurrentImage, first);

    // Arrow keys type no character and do nothing.
    Key(large, Qt::Key_Left, QString());
    EXPECT_EQ(ml::images::frmLargePictureFrame::Loaded(), large);

    // Unlike the arrow key above, this press carries a character, and that is what closes the
    // window. The pointer in large must not be used from here on, because the window is unloaded.
    Key(large, Qt::Key_Escape, QStringLiteral("\x1b"));
    EXPECT_EQ(ml::images::frmLargePictureFrame::Loaded(), nullptr);
    EXPECT_FALSE(ml::bLargeFrameActive);
    EXPECT_FALSE(ml::bSlideshowRunning);
    // The flag, the check box and the stored column have to agree after the return; if one still
    // said full screen, the setting would come back from it.
    EXPECT_FALSE(ml::bFullScreen);
    EXPECT_FALSE(Check("Check24")->isChecked());
    EXPECT_EQ(Master("fullscreenmode"), "0");
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->Frame8->isHidden());

    // Stepping pictures in the main window afterwards does not load the window again.
    form->Context().pictures().ShowNextImage(1);
    EXPECT_EQ(ml::images::frmLargePictureFrame::Loaded(), nullptr);
    EXPECT_FALSE(ml::bLargeFrameActive);
}

TEST_F(PicturesInTheWindow, MouseButtonsOnThePicturePageStepThePictures) {
    form->ProcessMenuItem("Scenery");
    // Read only after the page switch, since the fixture cleared the current picture. A left click
    // and then a right click must lead back to this one.
    const std::string start = ml::sCurrentImage;
    Click(form->Frame19->Image1, Qt::LeftButton);
    const std::string next = ml::sCurrentImage;
    EXPECT_NE(next, start);
    Click(form->Frame19->Picture1, Qt::RightButton);
    EXPECT_EQ(ml::sCurrentImage, start);
    Click(form->Frame19->Image1, Qt::MiddleButton);
    EXPECT_EQ(ml::sCurrentImage, start);
}

TEST_F(PicturesInTheWindow, WithoutShowSoundTitleTheTitleIsHiddenAfterEveryPictureChange) {
    // Shown by hand because the fixture has turned bShowSoundTitle off; the picture step itself
    // then has to hide the title.
    form->Frame19->Label29->show();
    form->Context().pictures().ShowNextImage(1);
    EXPECT_TRUE(form->Frame19->Label29->isHidden());
}

}  // namespace
