// The colour scheme: picking on the square, storing a scheme colour in master, and painting the
// scheme onto the main window, its custom sliders and the collection editor.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "controls/OleColor.h"
#include "controls/ctlCustomSlider.h"
#include "state/ProgramState.h"
#include "shell/ui/MsgBox.h"
#include "appearance/AppearanceSubsystem.h"
#include "appearance/ColorScheme.h"
#include "context/Context.h"
#include "appearance/frmColor.h"
#include "content/ContentBuilder.h"
#include "platform/settings/ProgramConfig.h"

namespace {

using ml::frmColor;

// The pixel (px, py) of the square, in twips.
double T(int pixel) { return pixel * 15.0 + 7; }

// ---- Picking -----------------------------------------------------------------------------------

class ColorPicking : public ::testing::Test {
protected:
    // Each test gets its own window, so the opening state some tests count on (the square tagged
    // HSL128) is fresh. The ml:: colour globals are not reset here; a test that needs one sets it
    // first.
    void SetUp() override { w = std::make_unique<frmColor>(); }
    // Takes the expected colour from the drawn image itself, so these tests don't depend on the
    // colour arithmetic. px and py are pixels, while the picking calls take twips through T().
    std::int32_t PixelColor(int px, int py) const { return ml::QColorToOle(QColor(w->pctCube->image().pixel(px, py))); }
    std::unique_ptr<frmColor> w;
};

TEST_F(ColorPicking, APressWithTheLeftButtonMakesTheColourUnderThePointerCurrent) {
    ml::ui::ScriptedAnswers answers;  // no database here: the store's notice is scripted
    // T(120) is 1807 twips, about the middle of pixel 120, so a small rounding difference in the
    // conversion back to pixels can't land on a neighbour.
    w->PickSquareColor(Qt::LeftButton, Qt::LeftButton, T(120), T(150));
    const std::int32_t c = PixelColor(120, 150);
    EXPECT_EQ(w->PreviewColor(), c);
    EXPECT_EQ(w->txtColor->text(), QString::number(c));
    // Red is the low byte of these colour numbers: 0x000000AA has red 170 and no green or blue.
    EXPECT_EQ(w->HSRed->value(), c & 0xFF);
    EXPECT_TRUE(w->bDragging);
    w->EndSquarePick();
    EXPECT_FALSE(w->bDragging);
}

TEST_F(ColorPicking, PickingTheSameColourAgainAfterChoosingAnotherTargetBringsItBack) {
    ml::ui::ScriptedAnswers answers;
    // Set before the target is chosen, because choosing a target loads the preview from this
    // global.
    ml::lCanPlayColor = 0x00010203;
    w->PickSquareColor(Qt::LeftButton, Qt::LeftButton, T(60), T(60));
    w->EndSquarePick();
    w->Combo1a->setCurrentIndex(5);  // "Sound Is Not Ignored"
    EXPECT_EQ(w->PreviewColor(), 0x00010203);
    // The same point as before. A window that skipped a pick equal to its last picked colour would
    // leave 0x00010203 in the preview.
    w->PickSquareColor(Qt::LeftButton, Qt::LeftButton, T(60), T(60));
    EXPECT_EQ(w->PreviewColor(), PixelColor(60, 60));
}

TEST_F(ColorPicking, ARightButtonDragChangesOnlyThePreview) {
    ml::ui::ScriptedAnswers answers;
    // Both are read before the pick, since the test compares against the values a right-button
    // drag must leave alone.
    const int red = w->HSRed->value();
    const QString decimal = w->txtColor->text();
    w->PickSquareColor(Qt::RightButton, Qt::RightButton, T(30), T(100));
    w->DragSquareColor(Qt::RightButton, T(40), T(110));
    EXPECT_EQ(w->PreviewColor(), PixelColor(40, 110));
    EXPECT_EQ(w->HSRed->value(), red);
    EXPECT_EQ(w->txtColor->text(), decimal);
}

TEST_F(ColorPicking, ALeftDragBeyondTheSquareKeepsTheLastPickedColour) {
    ml::ui::ScriptedAnswers answers;
    w->PickSquareColor(Qt::LeftButton, Qt::LeftButton, T(100), T(100));
    w->DragSquareColor(Qt::LeftButton, T(101), T(100));
    // Read at pixel 101, where the drag last stood inside the image, and not at 100, where the
    // button went down.
    const std::int32_t c = PixelColor(101, 100);
    w->DragSquareColor(Qt::LeftButton, T(400), T(100));  // off the image
    EXPECT_EQ(w->PreviewColor(), c);
    EXPECT_EQ(w->HSRed->value(), c & 0xFF);
    EXPECT_EQ(frmColor::BoxTextColor(w->txtColor), 255);
}

TEST_F(ColorPicking, CommittingTheSameZInTheSameModeDoesNotRedraw) {
    // The tag is the mode followed by Z. The test stops here if the window opens differently,
    // since the next steps expect HSL128 to be the square already drawn.
    ASSERT_EQ(w->pctCube->Tag, QStringLiteral("HSL128"));
    w->pctCube->image().setPixel(5, 5, qRgb(1, 2, 3));  // a mark a redraw would wipe out
    w->RefreshColorSquare();
    w->ZSliderChanged();
    EXPECT_EQ(w->pctCube->image().pixel(5, 5), qRgb(1, 2, 3));
    // 60 differs from the drawn 128, so this commit does redraw, and the redraw covers the marked
    // pixel.
    w->HSZ->setValue(60);
    EXPECT_EQ(w->pctCube->Tag, QStringLiteral("HSL60"));
    EXPECT_NE(w->pctCube->image().pixel(5, 5), qRgb(1, 2, 3));
}

TEST_F(ColorPicking, DraggingTheZThumbRedrawsOnlyWhenItIsReleased) {
    // Imitates a thumb being held: while the slider is down, the position can move ahead of the
    // committed value. iSquareZ follows the position at once, but the tag, and with it the
    // drawing, waits for the release.
    w->HSZ->setSliderDown(true);
    w->HSZ->setSliderPosition(200);
    EXPECT_EQ(w->iSquareZ, 200);
    EXPECT_EQ(w->pctCube->Tag, QStringLiteral("HSL128"));
    w->HSZ->setSliderDown(false);
    EXPECT_EQ(w->pctCube->Tag, QStringLiteral("HSL200"));
}

TEST_F(ColorPicking, ChoosingTheAxesSetsTheModeAndTheZRange) {
    struct Case {
        const char* x;
        const char* y;
        const char* mode;
        int max, value;
    };
    // (The window opens showing hue across, so the first choice is another component.)
    for (const Case& c : {Case{"Green", "Blue", "GBR", 255, 128}, Case{"Hue", "Luminance", "HLS", 240, 120},
                          Case{"Saturation", "Luminance", "SLH", 239, 120}, Case{"Blue", "Red", "BRG", 255, 128},
                          Case{"Red", "Green", "RGB", 255, 128}}) {
        // The first choice refills the second list with the two other components and leaves
        // nothing selected there, so the mode is complete only after the second choice.
        w->Combo1->setCurrentText(QString::fromLatin1(c.x));
        EXPECT_EQ(w->Combo2->count(), 2);
        EXPECT_EQ(w->Combo2->currentIndex(), -1);
        w->Combo2->setCurrentText(QString::fromLatin1(c.y));
        // The mode spells the X component, the Y component and then the one left over for Z: Green
        // across and Blue down leave Red, giving GBR.
        EXPECT_EQ(w->sSquareMode, QString::fromLatin1(c.mode));
        // The range belongs to the component left for Z: 255 for a colour channel, 240 for
        // saturation and 239 for hue. The start value is 128 for a channel and 120 for both HSL
        // cases.
        EXPECT_EQ(w->HSZ->maximum(), c.max);
        EXPECT_EQ(w->HSZ->value(), c.value);
        // The square follows the mode, also when Z stays the same.
        EXPECT_EQ(w->pctCube->Tag, QString::fromLatin1(c.mode) + QString::number(c.value)) << c.mode;
    }
}

// ---- Storing a scheme colour ----------------------------------------------------------------------

class SchemeStore : public ::testing::Test {
protected:
    // One small program folder serves all the tests of this suite. What a test writes to master
    // stays there for the next one, so each test stores a colour before it reads the column back.
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir();
        content::BuildOptions options;
        options.full = false;
        content::BuildProgramFolder(dir_->path().toStdString(), options);
    }
    static void TearDownTestSuite() {
        // Deleting the QTemporaryDir also removes the folder from disk.
        delete dir_;
        dir_ = nullptr;
    }
    // Opens the database through the global ml::oConn, which both the window's store and Column()
    // use. The password comes from the configuration that the builder wrote into the same folder.
    void SetUp() override {
        const std::string password = platform::LoadProgramConfig(dir_->path()).databasePassword.toStdString();
        ml::oConn = platform::db::Connection::open(dir_->path().toStdString() + "/main.mdb", password);
        w = std::make_unique<frmColor>();
    }
    // The window goes first, while its connection still stands. Resetting ml::oConn a second time
    // is harmless for the test that has already dropped it.
    void TearDown() override {
        w.reset();
        ml::oConn.reset();
    }
    // Reads the stored value straight from the table, independently of the globals. The fallback
    // -99 can't be taken for a colour, as the colours stored here are not negative.
    std::int64_t Column(const char* name) const {
        auto rs = ml::oConn->execute(std::string("select ") + name + " as v from master");
        return rs.field("v").toInt(-99);
    }
    // Chooses the target and stores the colour as a pick would leave it in the preview.
    void Store(const char* caption, std::int32_t color) {
        // The target has to be chosen before the preview is set: choosing it loads the target's
        // current colour into the preview and would overwrite the one to be stored.
        w->Combo1a->setCurrentText(QString::fromLatin1(caption));
        w->SetPreviewColor(color);
        w->SaveTargetColor();
    }

    static QTemporaryDir* dir_;
    std::unique_ptr<frmColor> w;
};
QTemporaryDir* SchemeStore::dir_ = nullptr;

TEST_F(SchemeStore, APickIsStoredInItsColumnAndBecomesCurrent) {
    struct Case {
        const char* caption;
        const char* column;
        std::int32_t* global;
        std::int32_t picked, stored;
    };
    // The replacement by black depends on the target. 0xAAAAAA stays 11184810 for Forms but
    // becomes 0 for Text, while 0x555555 is kept for Text and becomes 0 for Picture Background.
    for (const Case& c : {Case{"Forms", "defaultcolor", &ml::lFormColor, 0xAAAAAA, 11184810},
                          Case{"Text", "defaulttextcolor", &ml::lTextColor, 0xAAAAAA, 0},
                          Case{"Text", "defaulttextcolor", &ml::lTextColor, 0x555555, 0x555555},
                          Case{"Picture Background", "backgroundcolor", &ml::lPictureBackColor, 0x555555, 0},
                          Case{"Sound Is Ignored", "defaultDoNotPlay", &ml::lNeverPlayColor, 0x102030, 0x102030},
                          Case{"Sound Loop Is Playing", "defaultIsPlaying", &ml::lLoopPlayingColor, 0x123456, 0x123456},
                          Case{"Sound Is Not Ignored", "defaultCanPlay", &ml::lCanPlayColor, 0x00FF00, 0x00FF00},
                          Case{"Slider Line Color", "defaultLineColor", &ml::lSliderLineColor, 0xFF0000, 16711680}}) {
        Store(c.caption, c.picked);
        // Column and global are checked apart: the column holds what was written, the global what
        // the running program paints with, and both must have the replaced value, not the picked
        // one.
        EXPECT_EQ(Column(c.column), c.stored) << c.caption;
        EXPECT_EQ(*c.global, c.stored) << c.caption;
    }
}

TEST_F(SchemeStore, TheGreysThatMeanBlackShowInThePreviewOnlyForThePictureBackground) {
    // Text stores 0 for this grey, yet the preview still shows the grey that was picked. For the
    // picture background the preview turns black together with the stored value.
    Store("Text", 0xAAAAAA);
    EXPECT_EQ(w->PreviewColor(), 0xAAAAAA);
    Store("Picture Background", 0x555555);
    EXPECT_EQ(w->PreviewColor(), 0);
}

TEST_F(SchemeStore, ChoosingATargetShowsItsColourAndStoresNothing) {
    Store("Sound Is Not Ignored", 0x0000AA);
    // A marker: the red byte of 0x00ABCDEF is 0xEF, or 239, so a red slider that followed the
    // target's colour would no longer stand at 77.
    w->HSRed->setValue(77);
    // Moves to another entry first, because a combo box reports a change only when the index
    // really changes.
    w->Combo1a->setCurrentIndex(0);
    // Changes the global but not the column, so the two differ. The preview must then show the
    // global, and the column must still hold 0x0000AA at the end.
    ml::lCanPlayColor = 0x00ABCDEF;
    w->Combo1a->setCurrentText(QStringLiteral("Sound Is Not Ignored"));
    EXPECT_EQ(w->PreviewColor(), 0x00ABCDEF);
    EXPECT_EQ(w->HSRed->value(), 77);
    EXPECT_EQ(Column("defaultCanPlay"), 0x0000AA);
}

TEST_F(SchemeStore, AClickOnTheSquareStoresTheColourUnderThePointerAndPaintsTheMainWindow) {
    QMainWindow main;
    main.setObjectName(QStringLiteral("frmMain"));
    auto* frame = new QGroupBox(QStringLiteral("Sounds"), &main);
    frame->setObjectName(QStringLiteral("Frame5"));
    // Declared after its parent, so it is destroyed first and leaves the parent's child list. In
    // the other order the main window would try to delete an object on the stack.
    frmColor owned(&main);
    owned.PickSquareColor(Qt::LeftButton, Qt::LeftButton, T(90), T(40));
    owned.EndSquarePick();
    owned.SaveTargetColor();
    const std::int32_t c = ml::QColorToOle(QColor(owned.pctCube->image().pixel(90, 40)));
    // No target was chosen here; the new window starts on the forms, so the pick lands in
    // defaultcolor.
    EXPECT_EQ(Column("defaultcolor"), c);
    EXPECT_EQ(frame->palette().color(QPalette::Window), ml::OleToQColor(c));
}

TEST_F(SchemeStore, AFailedStoreIsReportedOnceAndKeepsTheStoredColour) {
    // Stored while the database is still open, to give the failed stores a known colour to keep.
    Store("Forms", 0x000011);
    ml::oConn.reset();  // the database has gone away
    ml::ui::ScriptedAnswers answers;
    Store("Forms", 0x000022);
    // A second failure with another colour: it must neither raise a second notice nor change the
    // global.
    Store("Forms", 0x000033);
    EXPECT_EQ(ml::lFormColor, 0x000011);
    // Must hold before the next line may index the first prompt.
    ASSERT_EQ(answers.prompts().size(), 1u);
    EXPECT_TRUE(answers.prompts()[0].contains(QStringLiteral("could not be saved")));
}

// ---- Painting the scheme ----------------------------------------------------------------------------

class SchemePainting : public ::testing::Test {
protected:
    // Builds a small main window by hand. The object names matter: controls of one type are
    // painted differently according to their name, so each name here stands for a case that the
    // tests check.
    void SetUp() override {
        main.setObjectName(QStringLiteral("frmMain"));
        auto* client = new QWidget(&main);
        client->setObjectName(QStringLiteral("client"));
        main.setCentralWidget(client);
        frame = Make<QGroupBox>(client, "Frame7");
        browser = Make<QGroupBox>(client, "Frame16");
        caption = Make<QLabel>(frame, "Label5");
        driverLabel = Make<QLabel>(frame, "Label37");
        notes = Make<QLabel>(frame, "Label3");
        browserCaption = Make<QLabel>(browser, "Label8");
        check = Make<QCheckBox>(frame, "Check15");
        option1 = Make<QRadioButton>(frame, "Option1");
        option7 = Make<QRadioButton>(frame, "Option7");
        picture = Make<QFrame>(client, "Picture1");
        title = Make<QLabel>(picture, "lblTest");
        for (const char* name : {"Slider1", "Slider4", "HScrollBarFade", "DummyBar1", "HScroll1"}) {
            auto* s = Make<ml::ctlCustomSlider>(frame, name);
            // 3000 x 315 twips are 200 x 21 pixels. The maximum value puts the thumb away from the
            // start of the groove, where GrooveShows takes its sample.
            s->PlaceInTwips(0, 0, 3000, 315);
            s->setValue(s->Max());
        }
        // All four colours are set for each test, because they are globals and one test changes
        // them. With red in the low byte, 0x00400000 is a dark blue and 0x000000FF is pure red.
        ml::lFormColor = 0x00202020;  // dark
        ml::lTextColor = 0x00E0E0E0;
        ml::lPictureBackColor = 0x00400000;
        ml::lSliderLineColor = 0x000000FF;
    }
    // The parent owns the new widget, so the returned pointer is only borrowed and stays valid as
    // long as the parent does.
    template <typename W>
    W* Make(QWidget* parent, const char* name) {
        auto* w = new W(parent);
        w->setObjectName(QString::fromLatin1(name));
        return w;
    }
    static QColor Back(QWidget* w) { return w->palette().color(QPalette::Window); }
    static QColor Text(QWidget* w) { return w->palette().color(QPalette::WindowText); }
    // Whether the slider's groove shows a colour.
    static bool GrooveShows(ml::ctlCustomSlider* s, const QColor& c) {
        // Renders the slider and looks at real pixels, since the line colour is drawn and can't be
        // read from the palette. The sample lies 4 pixels inside the groove's start, clear of its
        // end.
        const QImage img = s->grab().toImage();
        const int x = static_cast<int>(s->grooveX1() / 15) + 4;
        const int y = static_cast<int>(s->grooveY() / 15);
        // Tries the row above and below as well, as the division from twips cuts the position down
        // to a whole pixel.
        for (int dy = -1; dy <= 1; ++dy)
            if (QColor(img.pixel(x, y + dy)) == c) return true;
        return false;
    }
    ml::ctlCustomSlider* Slider(const char* name) { return main.findChild<ml::ctlCustomSlider*>(QString::fromLatin1(name)); }

    QMainWindow main;
    // These all belong to main through their parents and are set in SetUp; nothing here deletes
    // them.
    QGroupBox *frame, *browser;
    QLabel *caption, *driverLabel, *notes, *browserCaption, *title;
    QCheckBox* check;
    QRadioButton *option1, *option7;
    QFrame* picture;
};

TEST_F(SchemePainting, FramesCaptionsAndBoxesTakeTheFormAndTextColours) {
    // Kept from before the painting. The label lies in a painted frame, and Qt hands a parent's
    // palette down to children without one of their own, so a control that the scheme skips could
    // still change.
    const QColor driverText = Text(driverLabel);
    ml::appearance::UpdateColor(main);
    const QColor form = ml::OleToQColor(ml::lFormColor), text = ml::OleToQColor(ml::lTextColor);
    // browserCaption is in the list although the frame around it, Frame16, must not take the form
    // colour: a caption is painted on its own account, not through its frame.
    for (QWidget* w : std::initializer_list<QWidget*>{&main, frame, caption, check, option1, browserCaption}) {
        EXPECT_EQ(Back(w), form) << w->objectName().toStdString();
        EXPECT_EQ(Text(w), text) << w->objectName().toStdString();
    }
    // "Notes:" takes the back colour only, the title over the picture the text colour only.
    EXPECT_EQ(Back(notes), form);
    EXPECT_NE(Text(notes), text);
    EXPECT_EQ(Text(title), text);
    EXPECT_EQ(Back(picture), ml::OleToQColor(ml::lPictureBackColor));
    // Controls the scheme leaves alone keep their own colours, under a dark window too.
    EXPECT_EQ(Text(driverLabel), driverText);
    EXPECT_NE(Back(browser), form);
    EXPECT_NE(Text(option7), text);
}

TEST_F(SchemePainting, SlidersTakeTheBackgroundAndOnlyTheFirstRowTheLineColour) {
    const QColor twinGroove = QColor(0, 0, 0xC0);  // the slider's own line colour 0x00C00000
    ml::appearance::UpdateColor(main);
    for (const char* name : {"Slider1", "Slider4", "HScrollBarFade", "DummyBar1"})
        EXPECT_EQ(Slider(name)->BGColor(), ml::lFormColor) << name;
    // The same type of control in the same frame, but with a name that the scheme leaves out.
    EXPECT_NE(Slider("HScroll1")->BGColor(), ml::lFormColor);
    EXPECT_TRUE(GrooveShows(Slider("Slider1"), QColor(255, 0, 0)));
    EXPECT_TRUE(GrooveShows(Slider("Slider4"), QColor(255, 0, 0)));
    EXPECT_FALSE(GrooveShows(Slider("DummyBar1"), QColor(255, 0, 0)));
    // Together with the line before, this shows that the sample really meets the groove and finds
    // the old colour, rather than missing red because it looked beside it.
    EXPECT_TRUE(GrooveShows(Slider("DummyBar1"), twinGroove));
}

TEST_F(SchemePainting, ANewSchemeRepaintsWhatTheLastOnePainted) {
    ml::appearance::UpdateColor(main);
    // Every colour checked below differs from the first scheme's. 0x00000080 also fixes the byte
    // order: it must come out as red 128, not blue.
    ml::lFormColor = 0x0000FF00;
    ml::lTextColor = 0x00000080;
    ml::appearance::UpdateColor(main);
    EXPECT_EQ(Back(caption), QColor(0, 255, 0));
    EXPECT_EQ(Text(check), QColor(128, 0, 0));
    EXPECT_EQ(Slider("Slider1")->BGColor(), 0x0000FF00);
}

TEST_F(SchemePainting, TheCollectionEditorIsLoadedHiddenAndPaintedEachTime) {
    // The environment subsystem as the appearance subsystem meets it through the context: its
    // collection editor, loaded (unseen) whenever it is asked for and not loaded.
    struct Editors : ml::context::EnvironmentServices {
        // Counts how often an editor was created, not how often it was asked for.
        int loads = 0;
        std::unique_ptr<QWidget> editor;
        std::function<std::unique_ptr<QWidget>()> make;
        QWidget* CollectionEditor(bool load) override {
            // With load false the caller gets the existing editor or null. With load true an
            // existing editor is handed back unchanged, so a second one is made only after the
            // first is gone.
            if (!editor && load) {
                ++loads;
                editor = make();
            }
            return editor.get();
        }
    } environments;
    // The factory captures the fixture for its Make helper. The children belong to the editor
    // through made.get(), so they go with it when the pointer is reset.
    environments.make = [this] {
        auto made = std::make_unique<QWidget>();
        made->setObjectName(QStringLiteral("frmEnvironmentManager"));
        Make<QGroupBox>(made.get(), "Frame3");
        Make<QRadioButton>(made.get(), "Option3");
        Make<QLabel>(made.get(), "Label1");
        Make<QLabel>(made.get(), "Label9");
        return made;
    };
    ml::context::Context ctx;
    ml::appearance::AppearanceSubsystem appearance(ctx);
    // Kept in a named variable so that it lasts to the end of the test. environments is declared
    // before the context and therefore outlives it.
    ml::context::Installation installed = ctx.Install<ml::context::EnvironmentServices>(environments);
    const int& loads = environments.loads;
    // A reference to the service's own pointer, so the reset further down really empties the
    // service and is not done on a copy.
    std::unique_ptr<QWidget>& editor = environments.editor;
    ml::appearance::UpdateColor(main);
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->isVisible());
    const QColor form = ml::OleToQColor(ml::lFormColor), text = ml::OleToQColor(ml::lTextColor);
    EXPECT_EQ(Back(editor->findChild<QWidget*>("Frame3")), form);
    EXPECT_EQ(Text(editor->findChild<QWidget*>("Option3")), text);
    EXPECT_EQ(Back(editor->findChild<QWidget*>("Label1")), form);
    // Label1 takes only the back colour, like the notes label of the main window, and Label9 takes
    // nothing.
    EXPECT_NE(Text(editor->findChild<QWidget*>("Label1")), text);
    EXPECT_NE(Back(editor->findChild<QWidget*>("Label9")), form);
    editor.reset();  // the user closed it
    ml::appearance::UpdateColor(main);
    // One load for each painting that found no editor: the first call, and the call after the
    // reset.
    EXPECT_EQ(loads, 2);
}

}  // namespace
