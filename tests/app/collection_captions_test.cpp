// The captions of a playing collection on the started player, driven as the user drives it: the
// toolbar's collection arrow and buttons, the menu bar, the colour window's square and the
// Preferences device list. Whatever the user does beside the collection, the caption names what
// plays, and the collection steps at its own time.
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

#include "app/preferences/PreferencesPanel.h"
#include "appearance/frmColor.h"
#include "environments/Collections.h"
#include "environments/frmEnvironmentManager.h"
#include "startup_fixture.h"

namespace {

using startup_test::StartupTest;

class CollectionCaptions : public StartupTest {
protected:
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != form.get() && w->isVisible()) w->close();
        StartupTest::TearDown();
    }

    // The start-up as the player runs it, the main window shown.
    void Start() {
        ASSERT_EQ(Run(), ml::startup::InitResult::Completed);
        ml::startup::BindActivation(*form);  // as the main window's Load handler binds its caption
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    // A collection of the user's kind: Forest Night, then Spring Meadow, each `amount` units
    // long, repeating.
    void AddCollection(std::int64_t colid, const std::string& name, const std::string& amount, int unit) {
        WithDatabase([&](platform::db::Connection& c) {
            c.execute("insert into c (colid, colname) values (?, ?)", {colid, name});
            int order = 0;
            for (const char* key : {"2", "1"}) {
                auto rs = c.execute("select pk from e where b = ?", {std::string(key)});
                c.execute("insert into cd (colid, epk, ePlayMode, ePlayStartDate, ePlayEndDate, ePlayIterationValue, "
                          "ePlayIterationType, eplayorder, ePlayRepeat) values (?, ?, 0, '2025-01-01', '2035-12-31', ?, ?, ?, 1)",
                          {colid, rs.field("pk"), amount, unit, order++});
            }
        });
    }

    QToolButton* Button(const char* key) {
        QToolButton* b = form->ToolbarButton(QString::fromLatin1(key));
        EXPECT_NE(b, nullptr) << key;
        return b;
    }
    // A click on the button's face (left of the arrow of a drop-down button).
    void ClickFace(const char* key) {
        QToolButton* b = Button(key);
        if (!b) return;
        const QPoint face = b->popupMode() == QToolButton::MenuButtonPopup ? QPoint(b->width() / 4, b->height() / 2)
                                                                           : b->rect().center();
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, face);
        QApplication::processEvents();
    }
    // Once a menu pops up, a click on its item with this text; the flag tells whether it was found.
    std::shared_ptr<bool> ClickInNextMenu(const QString& item) {
        auto clicked = std::make_shared<bool>(false);
        auto* poll = new QTimer(form.get());
        poll->setInterval(10);
        auto tries = std::make_shared<int>(0);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, item, clicked, tries] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible()) {
                if (++*tries > 300) {
                    poll->stop();
                    poll->deleteLater();
                }
                return;
            }
            poll->stop();
            poll->deleteLater();
            for (QAction* a : menu->actions())
                if (a->text() == item) {
                    *clicked = true;
                    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(a).center());
                    return;
                }
            menu->close();
        });
        poll->start();
        return clicked;
    }
    // A click on the arrow of a drop-down button, then on the item of the menu it opens.
    void ChooseFromArrow(const char* key, const QString& item) {
        QToolButton* b = Button(key);
        if (!b) return;
        const std::shared_ptr<bool> clicked = ClickInNextMenu(item);
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(b->width() - 3, b->height() / 2));
        QApplication::processEvents();
        EXPECT_TRUE(*clicked) << key << ": no item " << item.toStdString();
    }
    // A click on a menu of the menu bar; once it shows, a click on its item.
    std::shared_ptr<bool> ChooseFromMenuBar(const QString& menuTitle, const QString& item) {
        QMenuBar* bar = form->menuBar();
        QAction* menu = nullptr;
        for (QAction* a : bar->actions())
            if (a->text() == menuTitle) menu = a;
        EXPECT_NE(menu, nullptr) << menuTitle.toStdString();
        const std::shared_ptr<bool> clicked = ClickInNextMenu(item);
        if (menu) QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(menu).center());
        return clicked;
    }

    // Options > "Change Colors", a click on the middle of the colour square (the picked colour
    // becomes the forms' colour and is painted at once), then "Close".
    void ChangeAColour() {
        auto squareClicked = std::make_shared<bool>(false);
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, &watch, [&watch, squareClicked] {
            auto* window = qobject_cast<ml::frmColor*>(QApplication::activeModalWidget());
            if (!window || !window->isVisible()) return;
            watch.stop();
            QTest::mouseClick(window->pctCube, Qt::LeftButton, Qt::NoModifier, window->pctCube->rect().center());
            *squareClicked = true;
            QTest::mouseClick(window->xbutton3, Qt::LeftButton);
        });
        watch.start();
        const std::shared_ptr<bool> chosen = ChooseFromMenuBar(QStringLiteral("Options"), QStringLiteral("Change Colors"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return *squareClicked && !QApplication::activeModalWidget(); }, 10000));
        EXPECT_TRUE(*chosen);
    }

    // Opens the collection editor from the toolbar and closes it with its "Close" button.
    void OpenAndCloseTheCollectionEditor() {
        ClickFace("collection");
        QPointer<ml::environments::frmEnvironmentManager> editor;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* e = qobject_cast<ml::environments::frmEnvironmentManager*>(w); e && e->isVisible()) editor = e;
        ASSERT_TRUE(editor);
        QTest::mouseClick(editor->Command7, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor.isNull(); }, 5000)) << "the editor was not unloaded";
    }

    // One second of the player's time, with what the window shows brought up to date.
    void Second() {
        clock->Advance(1000);
        QApplication::processEvents();
    }

    std::string Title() const { return form->windowTitle().toStdString(); }
    static bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

    // A colour change while "Evening Mix" plays, the collection editor having been open before
    // (so the colour scheme reaches it, unseen): the collection, its entry's time and the caption
    // stay as they were, and the collection steps at its own time.
    void ChangeAColourWhileACollectionPlays() {
        ml::registry::Save(ml::registry::kSamplerCount, "400");  // the sampler no longer starts
        AddCollection(60, "Evening Mix", "5", 0);
        AddCollection(61, "Afternoon Calm", "7", 1);
        Start();
        OpenAndCloseTheCollectionEditor();

        ChooseFromArrow("collection", QStringLiteral("Evening Mix"));
        ASSERT_TRUE(ml::bCollectionPlaying);
        ASSERT_EQ(ml::sCurrentEnvKey, "2");
        // Each play adds its sound to the base caption.
        const std::string caption = "Collection: Evening Mix   Environment: Forest Night";
        ASSERT_EQ(ml::sMainCaption, caption);
        Second();
        Second();
        const std::string shown = ml::engine::Host().caption;
        ASSERT_TRUE(StartsWith(shown, caption)) << shown;

        const std::int32_t formColour = ml::lFormColor;
        ChangeAColour();
        ASSERT_NE(ml::lFormColor, formColour) << "no colour was picked";
        EXPECT_EQ(ml::sCurrentCollectionName, "Evening Mix");
        EXPECT_TRUE(ml::bCollectionPlaying);
        EXPECT_EQ(ml::lEntryAmount, 5);
        EXPECT_EQ(ml::lEntryUnit, 0);
        EXPECT_EQ(ml::lEntryTicks, 2);
        EXPECT_EQ(ml::sMainCaption, caption);
        EXPECT_EQ(ml::engine::Host().caption, shown);
        EXPECT_TRUE(QTest::qWaitFor([&] { return Title() == shown; }, 5000)) << Title();

        // Five seconds: the entry moves on at its sixth tick.
        for (int i = 0; i < 3; ++i) Second();
        EXPECT_EQ(ml::sCurrentEnvKey, "2");
        Second();
        EXPECT_EQ(ml::sCurrentEnvKey, "1");
        EXPECT_EQ(ml::sMainCaption, "Collection: Evening Mix     Environment: Spring Meadow");
        EXPECT_TRUE(StartsWith(Title(), ml::sMainCaption)) << Title();
    }
};

// The collection editor's first collection is the placeholder "*No Collection".
TEST_F(CollectionCaptions, AColourChangeLeavesThePlayingCollectionItsNameAndItsCaption) {
    ChangeAColourWhileACollectionPlays();
}

// The collection editor's first collection is another one, "Afternoon Calm", whose entry lasts
// seven minutes: the playing collection keeps its own entry's time.
TEST_F(CollectionCaptions, AColourChangeLeavesThePlayingCollectionItsEntrysTime) {
    WithDatabase([](platform::db::Connection& db) { db.execute("delete from c where colid = 47"); });
    ChangeAColourWhileACollectionPlays();
}


// Edit Sounds during the sampler stops the collection from advancing: the next sound that plays
// adds itself to the environment's caption, not to the sampler's.
TEST_F(CollectionCaptions, AfterEditSoundsStopsTheSamplerTheCaptionOfTheNextSoundNamesTheEnvironmentAlone) {
    ml::registry::Save(ml::registry::kTipsAtStart, "False");
    ASSERT_EQ(ml::startup::LoadMainWindow(*form), ml::startup::LoadResult::Running);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    clock->Advance(100);  // the activation's sampler timer
    ASSERT_TRUE(ml::bCollectionPlaying);
    ASSERT_EQ(ml::sMainCaption, "Collection: Meadowlight Sampler   Environment: Spring Meadow");

    ClickFace("enviro");
    EXPECT_FALSE(ml::bCollectionPlaying);
    EXPECT_EQ(Title(), "Current Environment: Spring Meadow");
    EXPECT_EQ(ml::sMainCaption, "Current Environment: Spring Meadow");

    // The schedulers play the environment's sounds; the caption names the one played last.
    for (int i = 0; i < 180 && ml::engine::Host().caption.find("Last Played:") == std::string::npos; ++i) Second();
    const std::string caption = ml::engine::Host().caption;
    ASSERT_NE(caption.find("Last Played:"), std::string::npos) << caption;
    EXPECT_TRUE(StartsWith(caption, "Current Environment: Spring Meadow     Last Played:  ")) << caption;
    EXPECT_TRUE(QTest::qWaitFor([&] { return Title() == ml::engine::Host().caption; }, 5000))
        << Title() << " / " << ml::engine::Host().caption;
    EXPECT_EQ(ml::sCurrentEnvKey, "1") << "the sampler went on stepping";
}

// A change of the output device runs the start-up again while the sampler plays on: the caption
// goes on naming the collection, and the collection steps on under it.
TEST_F(CollectionCaptions, AfterAChangeOfSoundDeviceTheCaptionStillNamesTheCollectionThatPlaysOn) {
    ml::registry::Save(ml::registry::kSamplerCount, "400");
    Start();
    ChooseFromArrow("collection", QStringLiteral("Meadowlight Sampler"));
    ASSERT_TRUE(ml::bCollectionPlaying);
    ASSERT_EQ(Title(), "Collection: Meadowlight Sampler   Environment: Spring Meadow");

    ClickFace("preferences");
    ml::preferences::PreferencesPanel& prefs = ml::startup::Preferences(*form);
    ASSERT_TRUE(prefs.isVisible());
    QComboBox* combo = prefs.Combo4;
    // The machine has one output device; a second entry stands for another one.
    prefs.SetDeviceList({combo->itemText(0), QStringLiteral("Second Device")});
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);  // the user picks the other device
    QApplication::processEvents();
    ASSERT_EQ(Master("defaultdriver"), "Second Device");  // the change ran the start-up again

    const std::string playing = "Collection: Meadowlight Sampler     Environment: Spring Meadow";
    EXPECT_TRUE(ml::bCollectionPlaying);
    // A loop that the new device starts may already have added its name after the base.
    EXPECT_TRUE(StartsWith(Title(), playing)) << Title();
    EXPECT_EQ(ml::sMainCaption, playing);
    // The next sound adds itself to the collection's caption.
    for (int i = 0; i < 60 && ml::engine::Host().caption.find("Last Played:") == std::string::npos; ++i) Second();
    EXPECT_TRUE(StartsWith(ml::engine::Host().caption, playing + "     Last Played:  ")) << ml::engine::Host().caption;
    EXPECT_EQ(ml::sCurrentEnvKey, "1");

    // The sampler's two-minute entry ends and the next one plays under the collection's caption.
    for (int i = 0; i < 130 && ml::sCurrentEnvKey == "1"; ++i) Second();
    EXPECT_EQ(ml::sCurrentEnvKey, "2");
    EXPECT_EQ(ml::sMainCaption, "Collection: Meadowlight Sampler     Environment: Forest Night");
    EXPECT_TRUE(StartsWith(Title(), ml::sMainCaption)) << Title();
}

}  // namespace
