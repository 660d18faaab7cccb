// The colour scheme painted on the started player's real windows: purple forms and yellow text,
// as a user picks them.
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "app/preferences/PreferencesPanel.h"
#include "controls/OleColor.h"
#include "startup_fixture.h"

namespace {

using startup_test::StartupTest;

constexpr std::int32_t kPurple = 0x00800080;  // red 128, blue 128
constexpr std::int32_t kYellow = 0x0000FFFF;  // red 255, green 255

class SchemeOnTheWindows : public StartupTest {
protected:
    void StartAndRecolour() {
        ASSERT_EQ(Run(), ml::startup::InitResult::Completed);
        QToolButton* b = form->ToolbarButton(QStringLiteral("preferences"));
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
        QApplication::processEvents();
        ml::lFormColor = kPurple;
        ml::lTextColor = kYellow;
        ml::services::UpdateColor(*form);
        QApplication::processEvents();
    }
    // The labels found by what they say.
    QLabel* LabelSaying(const QString& text) {
        for (QLabel* l : form->findChildren<QLabel*>())
            if (l->text() == text) return l;
        return nullptr;
    }
    // The colour drawn at a point of the control where no text lies (its right end).
    static QColor BackgroundDrawn(QWidget* w) {
        const QImage image = w->grab().toImage();
        return QColor(image.pixel(image.width() - 2, image.height() / 2));
    }
};

TEST_F(SchemeOnTheWindows, CheckBoxesAndOptionButtonsAreDrawnOnTheFormColour) {
    StartAndRecolour();
    const QColor purple = ml::OleToQColor(kPurple);
    std::vector<QWidget*> boxes;
    for (const char* name : {"Check15", "Check13", "Check7", "Check12", "Check18", "Check24", "Check28"})
        if (auto* w = form->findChild<QCheckBox*>(QString::fromLatin1(name))) boxes.push_back(w);
    for (const char* name : {"Option1", "Option2"})
        if (auto* w = form->findChild<QRadioButton*>(QString::fromLatin1(name))) boxes.push_back(w);
    ASSERT_GE(boxes.size(), 6u);
    for (QWidget* w : boxes) {
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_EQ(BackgroundDrawn(w), purple);
        EXPECT_EQ(w->palette().color(QPalette::Active, QPalette::WindowText), ml::OleToQColor(kYellow));
    }
}

TEST_F(SchemeOnTheWindows, TheLabelsThatKeepTheirColoursKeepThem) {
    ASSERT_EQ(Run(), ml::startup::InitResult::Completed);
    struct Kept {
        const char* text;
        const char* name;
        bool backChanges;  // "Notes:" takes the form colour behind its own text colour
    };
    const Kept kept[] = {{"Select Sound Driver:", "Label37", false}, {"Faster Pan", "Label41", false},
                         {"Moderate", "Label31", false},             {"Rarely", "Label32", false},
                         {"Notes:", "Label3", true}};
    std::map<std::string, std::pair<QColor, QColor>> before;
    for (const Kept& k : kept) {
        QLabel* l = LabelSaying(QString::fromLatin1(k.text));
        ASSERT_NE(l, nullptr) << k.text;
        EXPECT_EQ(l->objectName(), QString::fromLatin1(k.name));
        before[k.text] = {l->palette().color(QPalette::Window), l->palette().color(QPalette::WindowText)};
    }
    ml::lFormColor = kPurple;
    ml::lTextColor = kYellow;
    ml::services::UpdateColor(*form);
    for (const Kept& k : kept) {
        SCOPED_TRACE(k.text);
        QLabel* l = LabelSaying(QString::fromLatin1(k.text));
        EXPECT_EQ(l->palette().color(QPalette::WindowText), before[k.text].second);
        EXPECT_EQ(l->palette().color(QPalette::Window),
                  k.backChanges ? ml::OleToQColor(kPurple) : before[k.text].first);
    }
    // A caption of the scheme's kind takes both colours.
    QLabel* other = LabelSaying(QStringLiteral("Play Sounds More Often"));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->palette().color(QPalette::WindowText), ml::OleToQColor(kYellow));
}

// A picture of the Preferences page after the change, for looking at it. Runs only when
// MEADOWLIGHT_SCREENSHOT_DIR names a folder.
TEST_F(SchemeOnTheWindows, ScreenshotOfPreferencesInPurpleAndYellow) {
    const QString out = qEnvironmentVariable("MEADOWLIGHT_SCREENSHOT_DIR");
    if (out.isEmpty()) GTEST_SKIP() << "MEADOWLIGHT_SCREENSHOT_DIR is not set";
    StartAndRecolour();
    QTest::qWait(300);
    EXPECT_TRUE(form->grab().save(out + "/preferences_purple_yellow.png"));
}

}  // namespace
