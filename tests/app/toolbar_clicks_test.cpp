// The toolbar as the user reaches it: a real mouse click on each real button of the shown main
// window after a real start-up, and on the arrows of the two drop-down buttons followed by a
// click on an item of the menu they open.
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <functional>

#include "environments/frmAlarm.h"
#include "environments/frmEnvironmentManager.h"
#include "startup_fixture.h"

namespace {

using startup_test::StartupTest;

template <typename W>
bool WindowShown() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<W*>(w) && w->isVisible()) return true;
    return false;
}

class ToolbarClicks : public StartupTest {
protected:
    void Start() {
        ASSERT_EQ(Run(), ml::startup::InitResult::Completed);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != form.get() && w->isVisible()) w->close();
        StartupTest::TearDown();
    }

    QToolButton* Button(const char* key) {
        QToolButton* b = form->ToolbarButton(QString::fromLatin1(key));
        EXPECT_NE(b, nullptr) << key;
        if (b) {
            EXPECT_TRUE(b->isVisible()) << key;
        }
        return b;
    }
    // A click on the button's face (left of the arrow of a drop-down button).
    void ClickFace(const char* key) {
        QToolButton* b = Button(key);
        if (!b) return;
        const QPoint face = b->popupMode() == QToolButton::MenuButtonPopup ? QPoint(b->width() / 4, b->height() / 2)
                                                                           : b->rect().center();
        // A window the button opens as a modal dialog (the recorder) is closed as the user closes it.
        QTimer closer;
        closer.setInterval(20);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                modalsClosed << QString::fromLatin1(modal->metaObject()->className());
                modal->close();
            }
        });
        closer.start();
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, face);
        QApplication::processEvents();
    }
    QStringList modalsClosed;
    // A click on the arrow, then, once the menu shows, a click on its item with this text.
    // Returns the texts of the menu's items as it showed them.
    QStringList ChooseFromArrow(const char* key, const QString& item) {
        QToolButton* b = Button(key);
        if (!b) return {};
        QStringList seen;
        bool clicked = false;
        QTimer poll;
        int tries = 0;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible()) {
                if (++tries > 300) poll.stop();
                return;
            }
            poll.stop();
            for (QAction* a : menu->actions()) seen << a->text();
            for (QAction* a : menu->actions()) {
                if (a->text() != item) continue;
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(a).center());
                clicked = true;
                return;
            }
            menu->close();
        });
        poll.start();
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(b->width() - 3, b->height() / 2));
        QApplication::processEvents();
        EXPECT_TRUE(clicked) << key << ": no menu or no item " << item.toStdString();
        return seen;
    }
};

// Each button runs its own action: its key is stored first, then what it does shows.
TEST_F(ToolbarClicks, EveryButtonRunsItsOwnActionWhenClicked) {
    Start();
    struct Case {
        const char* key;
        std::function<void(ToolbarClicks&)> shows;
    };
    auto panel = [](const char* name) {
        return [name](ToolbarClicks& t) { EXPECT_EQ(t.ShownPanels(), std::vector<std::string>{name}); };
    };
    auto browsed = [](const char* ending) {
        return [ending](ToolbarClicks& t) {
            ASSERT_FALSE(t.opened.empty());
            EXPECT_TRUE(t.opened.back().contains(QString::fromLatin1(ending))) << t.opened.back().toStdString();
        };
    };
    const Case cases[] = {
        {"preferences", panel("framePreferences")},
        {"collection", [](ToolbarClicks&) { EXPECT_TRUE(WindowShown<ml::environments::frmEnvironmentManager>()); }},
        {"manageslideshow", panel("Frame2")},
        {"envman", [](ToolbarClicks& t) {
             EXPECT_EQ(t.ShownPanels(), std::vector<std::string>{"Frame16"});
             EXPECT_EQ(ml::sCurrentPageKey, "Manage Environments");
         }},
        {"background", [](ToolbarClicks& t) {
             EXPECT_EQ(t.ShownPanels(), std::vector<std::string>{"Frame19"});
             EXPECT_TRUE(ml::bSlideshowRunning);
         }},
        {"enviro", [](ToolbarClicks& t) {
             EXPECT_EQ(t.ShownPanels(), std::vector<std::string>{"Frame8"});
             EXPECT_TRUE(t.form->windowTitle().startsWith("Current Environment: "));
         }},
        {"Alarm", [](ToolbarClicks&) { EXPECT_TRUE(WindowShown<ml::environments::frmAlarm>()); }},
        {"record", [](ToolbarClicks&) {}},
        {"save", [](ToolbarClicks&) {}},
        {"Resources", browsed("/Meadowlight/resources.asp")},
        {"help", browsed("tb_help.htm")},
        {"exit", [](ToolbarClicks& t) { EXPECT_EQ(t.programEnds, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ml::registry::Save(ml::registry::kStartupItem, "untouched");
        ml::bSlideshowRunning = false;
        ClickFace(c.key);
        EXPECT_EQ(ml::registry::Read(ml::registry::kStartupItem), c.key);
        c.shows(*this);
    }
}

// The arrows open the menus the database fills; an item's click runs the menu's choice and not
// the button's own action.
TEST_F(ToolbarClicks, DropDownArrowsOpenTheirMenusAndAnItemsClickRunsItsChoice) {
    Start();
    ml::registry::Save(ml::registry::kStartupItem, "untouched");

    const QStringList environments = ChooseFromArrow("envman", "Forest Night");
    EXPECT_EQ(environments, (QStringList{"Forest Night", "Spring Meadow"}));
    EXPECT_EQ(ml::sCurrentEnvKey, "2");
    EXPECT_EQ(form->windowTitle().toStdString(), "Current Environment: Forest Night");

    const QStringList collections = ChooseFromArrow("collection", "(none)");
    EXPECT_EQ(collections, (QStringList{"*No Collection", "Meadowlight Sampler", "(none)"}));
    EXPECT_EQ(form->windowTitle().toStdString(), "Collection Stopped");
    EXPECT_EQ(ml::sCurrentEnvKey, "0");

    EXPECT_EQ(ml::registry::Read(ml::registry::kStartupItem), "untouched");
}

}  // namespace
