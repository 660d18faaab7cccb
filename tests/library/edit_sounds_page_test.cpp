// The Edit Sounds page in the main window over the shipped program folder: every control in its
// place with its text unclipped, for a looped and for a one-shot sound. Pictures of it are written
// when MEADOWLIGHT_SCREENSHOT_DIR names a folder.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QTest>
#include <QTreeWidget>

#include "app/frame_fixture.h"
#include "engine/Engine.h"
#include "library/Library.h"
#include "support/EngineGlobals.h"

namespace {

void Settle() {
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
}

class EditSoundsPage : public frame_test::FrameTest {
protected:
    void SetUp() override {
        mltest::ResetEngineGlobals();
        frame_test::FrameTest::SetUp();
    }
    void TearDown() override {
        frame_test::FrameTest::TearDown();
        mltest::ResetEngineGlobals();
    }

    // Shows the page with the first sound of `category` selected by a click on its row.
    bool ShowWith(bool loop) {
        QTreeWidget* list = form->Frame8->ListView2;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = list->topLevelItem(i);
            if (ml::IsLoopCategory(item->text(1).toStdString()) != loop) continue;
            list->scrollToItem(item);
            Settle();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(item).center());
            Settle();
            return true;
        }
        return false;
    }

    // Every visible control of the page lies inside its parent, and no caption is cut off.
    void ExpectFinished(const char* what) {
        SCOPED_TRACE(what);
        QWidget* page = form->Frame8;
        for (QWidget* w : page->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(page) || !w->parentWidget() || w->objectName().startsWith("qt_")) continue;
            // The parts of the list view are its own business.
            bool inList = false;
            for (QWidget* p = w->parentWidget(); p && p != page; p = p->parentWidget())
                if (p->inherits("QAbstractScrollArea")) inList = true;
            if (inList || !w->parentWidget()->isVisibleTo(page)) continue;
            const QRect inside = w->parentWidget()->rect();
            EXPECT_TRUE(inside.contains(w->geometry())) << w->metaObject()->className() << " "
                                                        << w->objectName().toStdString() << " "
                                                        << w->geometry().x() << "," << w->geometry().y();
            QString text;
            if (auto* label = qobject_cast<QLabel*>(w); label && !label->wordWrap() && label->pixmap().isNull())
                text = label->text();
            if (auto* button = qobject_cast<QAbstractButton*>(w)) text = button->text();
            if (text.isEmpty()) continue;
            EXPECT_LE(w->minimumSizeHint().width(), w->width())
                << "clipped: " << w->objectName().toStdString() << " \"" << text.toStdString() << "\"";
        }
    }
};

TEST_F(EditSoundsPage, LooksFinishedWithALoopAndWithAOneShotSound) {
    auto rs = ml::Conn().execute("select b, a from e order by b");
    ASSERT_FALSE(rs.eof());
    ml::sCurrentEnvKey = rs.field("b").toText("");
    ml::sCurrentEnvName = rs.field("a").toText("");
    ml::modX::LoadSoundTable();
    form->setWindowTitle(QString::fromStdString("Current Environment: " + ml::sCurrentEnvName));
    form->show();
    form->ProcessMenuItem("Edit Environment");
    Settle();
    ASSERT_GT(form->Frame8->ListView2->topLevelItemCount(), 0);
    const QString out = qEnvironmentVariable("MEADOWLIGHT_SCREENSHOT_DIR");
    ASSERT_TRUE(ShowWith(true));
    EXPECT_EQ(form->Frame8->Label5->text(), "Off");
    ExpectFinished("loop");
    if (!out.isEmpty()) {
        EXPECT_TRUE(form->grab().save(out + "/edit-sounds-loop.png"));
    }
    ASSERT_TRUE(ShowWith(false));
    EXPECT_EQ(form->Frame8->Label5->text(), "Often");
    ExpectFinished("one-shot");
    if (!out.isEmpty()) {
        EXPECT_TRUE(form->grab().save(out + "/edit-sounds-one-shot.png"));
    }
}

}  // namespace
