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
#include "support/Pictures.h"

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
        form->Context().appearance().UpdateColor();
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
    form->Context().appearance().UpdateColor();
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

// A picture of the Preferences page after the change, checked for what it shows: the page drawn
// on the purple form colour, the scheme's captions whole in yellow, the captions that keep their
// colours whole in them. The picture goes to the test's folder, or to MEADOWLIGHT_SCREENSHOT_DIR
// when it names one.
TEST_F(SchemeOnTheWindows, ThePreferencesPageShowsPurpleFormsAndWholeYellowCaptions) {
    StartAndRecolour();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QWidget* page = form->framePreferences;
    ASSERT_TRUE(page->isVisible());
    QApplication::processEvents();
    const QImage shot = form->grab().toImage();
    EXPECT_TRUE(pictures::Save(shot, folder, "preferences_purple_yellow"));
    EXPECT_TRUE(pictures::NotBlank(shot));
    const QColor purple = ml::OleToQColor(kPurple);
    const QColor yellow = ml::OleToQColor(kYellow);
    EXPECT_GE(pictures::ShareNear(shot, pictures::AreaIn(page, form.get()), purple, 2), 0.6);
    // Every caption on the page is drawn whole, in the colour it has: the scheme's yellow for
    // most, its own colour for those that keep theirs.
    int yellowCaptions = 0;
    int captions = 0;
    for (const QLabel* label : page->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty() || label->wordWrap() || label->text().contains('\n'))
            continue;
        ++captions;
        yellowCaptions += label->palette().color(label->foregroundRole()) == yellow;
        EXPECT_TRUE(pictures::LabelShowsItsText(shot, label, form.get()));
    }
    EXPECT_GE(captions, 15);
    EXPECT_GE(yellowCaptions, 10);
    // The check boxes' captions are yellow on purple.
    for (const char* name : {"Check15", "Check12", "Check18"}) {
        SCOPED_TRACE(name);
        const QCheckBox* box = form->findChild<QCheckBox*>(QString::fromLatin1(name));
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(pictures::ShowsTextWhole(shot, pictures::AreaIn(box, form.get()).adjusted(20, 0, 0, 0), yellow,
                                             pictures::InkSize(box->font(), box->text())));
    }
}

}  // namespace
