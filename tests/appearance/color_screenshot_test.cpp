// A picture of the colour window after a pick with the mouse on its colour square, over a real
// small program folder (the pick is stored), checked for what it shows: the square drawn in many
// colours, the preview in the picked colour, every caption whole and the number boxes' values.
// The picture goes to the test's folder, or to MEADOWLIGHT_SCREENSHOT_DIR when it names one.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "appearance/frmColor.h"
#include "content/ContentBuilder.h"
#include "controls/OleColor.h"
#include "platform/database/Database.h"
#include "platform/settings/ProgramConfig.h"
#include "state/ProgramState.h"
#include "support/Pictures.h"

namespace {

class ColorWindowPicture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        content::BuildOptions options;
        options.full = false;
        ASSERT_NO_THROW(content::BuildProgramFolder(dir.path().toStdString(), options));
        const std::string password = platform::LoadProgramConfig(dir.path()).databasePassword.toStdString();
        ml::oConn = platform::db::Connection::open(dir.path().toStdString() + "/main.mdb", password);
        formColor = ml::lFormColor;
    }
    void TearDown() override {
        ml::oConn.reset();
        ml::lFormColor = formColor;
    }
    QTemporaryDir dir;
    std::int32_t formColor = 0;
};

TEST_F(ColorWindowPicture, AfterAPickShowsTheSquareThePickedColourAndWholeCaptions) {
    ml::lFormColor = 0x00C8D8E0;
    ml::frmColor w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_EQ(w.Combo1a->currentText(), QStringLiteral("Forms"));
    // A left click on the square picks the colour under the pointer for the forms and stores it.
    const QPoint at(150, 120);
    const QColor picked(w.pctCube->image().pixel(at));
    QTest::mouseClick(w.pctCube, Qt::LeftButton, Qt::NoModifier, at);
    QApplication::processEvents();
    ASSERT_EQ(w.PreviewColor(), ml::QColorToOle(picked));
    EXPECT_EQ(ml::lFormColor, ml::QColorToOle(picked));

    const QImage shot = w.grab().toImage();
    EXPECT_TRUE(pictures::Save(shot, dir.path(), "color"));
    EXPECT_TRUE(pictures::NotBlank(shot));
    // The square shows its colours.
    EXPECT_TRUE(pictures::ShowsAPicture(shot, pictures::AreaIn(w.pctCube, &w), 1000, 0.1));
    // The preview inside its frame is the picked colour.
    const QRect swatch = pictures::AreaIn(w.pctColor, &w).adjusted(3, 3, -3, -3);
    EXPECT_GE(pictures::ShareNear(shot, swatch, picked, 2), 0.98)
        << "the preview shows " << pictures::MostFrequentColour(shot, swatch).name().toStdString() << ", picked "
        << picked.name().toStdString();
    // Every caption of the window is drawn whole.
    int captions = 0;
    for (const QLabel* label : w.findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty()) continue;
        ++captions;
        EXPECT_TRUE(pictures::LabelShowsItsText(shot, label, &w));
    }
    EXPECT_GE(captions, 10);
    // The number boxes show the picked colour's values, in their text colour.
    EXPECT_EQ(w.txtRed->text(), QString::number(picked.red()));
    for (const QLineEdit* box : {w.txtRed, w.txtGreen, w.txtBlue, w.txtColor, w.txtColorHEX}) {
        SCOPED_TRACE(box->objectName().toStdString());
        EXPECT_GE(pictures::CountNear(shot, pictures::AreaIn(box, &w).adjusted(2, 2, -2, -2),
                                      box->palette().color(QPalette::Text), 48),
                  8);
    }
    // The target list shows "Forms" and the button its caption.
    EXPECT_TRUE(pictures::ShowsTextWhole(shot, pictures::AreaIn(w.Combo1a, &w).adjusted(2, 2, -24, -2),
                                         w.Combo1a->palette().color(QPalette::ButtonText),
                                         pictures::InkSize(w.Combo1a->font(), w.Combo1a->currentText())));
    EXPECT_TRUE(pictures::ShowsTextWhole(shot, pictures::AreaIn(w.xbutton3, &w).adjusted(2, 2, -2, -2),
                                         w.xbutton3->palette().color(QPalette::ButtonText),
                                         pictures::InkSize(w.xbutton3->font(), w.xbutton3->text())));
}

}  // namespace
