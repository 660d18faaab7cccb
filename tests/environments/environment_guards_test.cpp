// Environments and their windows where a quiet mistake would go unseen: the chime preview and
// "Mute All", a New that fails half-way, pictures shared by two environments of one name, and a
// click on an empty collection in the collection editor while a collection plays.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QTreeWidget>

#include <memory>

#include "state/ProgramState.h"
#include "shell/ui/MsgBox.h"
#include "engine/Engine.h"
#include "environments/EnvFixture.h"
#include "environments/EnvironmentCommands.h"
#include "environments/Menus.h"
#include "environments/frmAlarm.h"
#include "environments/frmEnvironmentManager.h"

namespace {

using envtest::EntrySpec;
using envtest::EnvTest;
using envtest::Value;
using namespace ml;
using namespace ml::environments;

// The slots whose buffer plays once (not looped), with their level.
std::vector<std::pair<int, std::int32_t>> OneShotsPlaying() {
    std::vector<std::pair<int, std::int32_t>> found;
    for (std::int32_t k = 0; k <= lChannelCount; ++k)
        if (auto* b = DX8Sound::Buffer(k); b && b->getStatus().value_or(0) == platform::sound::DSBSTATUS_PLAYING)
            found.emplace_back(k, b->getVolume());
    return found;
}

class EnvironmentGuards : public EnvTest {
protected:
    std::int64_t Count(const std::string& sql, const std::vector<Value>& params = {}) { return Scalar(sql, params).toInt(-1); }
};

// A chime chosen in its box plays once as a preview, at full volume, also under "Mute All"; the
// permission to sound while muted is for that preview only.
TEST_F(EnvironmentGuards, ChimePreviewPlaysAtFullVolumeAlsoWhileMutedAndOnlyItself) {
    for (bool muted : {false, true}) {
        SCOPED_TRACE(muted ? "Mute All ticked" : "not muted");
        engine::Host().Check7.value = muted ? 1 : 0;
        frmAlarm w;
        w.LoadAlarmSettings();
        QComboBox* box = w.Combo3[4];
        ASSERT_GT(box->count(), 1);
        box->setCurrentIndex(0);
        const std::string key = box->itemData(1).toString().toStdString();
        // A quiet stored volume: the preview must not use it.
        Exec("update [1] set d = 30 where pk = ?", {key});
        modX::LoadSoundTable();
        for (int k = 0; k <= lChannelCount; ++k)
            if (auto* b = DX8Sound::Buffer(k); b && b->getStatus().value_or(0) == platform::sound::DSBSTATUS_PLAYING) b->stop();
        const auto before = curTotalProcessed;

        // The user steps the box to its first sound with the keyboard.
        QTest::keyClick(box, Qt::Key_Down);
        ASSERT_EQ(box->currentIndex(), 1);

        EXPECT_EQ(curTotalProcessed, before + 1);
        const auto playing = OneShotsPlaying();
        ASSERT_EQ(playing.size(), 1u);
        EXPECT_EQ(playing[0].second, 0);  // volume 100
        EXPECT_FALSE(bPlayWhileMuted);
        // Any other request under "Mute All" is still refused.
        const int row = vSoundMatrix->findKey(key);
        ASSERT_GE(row, 0);
        EXPECT_EQ(engine::PlaySoundFromFile(key, 0, false, row, false), !muted);
    }
    engine::Host().Check7.value = 0;
}

// A New whose statements fail after the name was given leaves neither its row nor its table,
// says so, and the environment menu does not offer it.
TEST_F(EnvironmentGuards, NewThatFailsHalfWayLeavesNothingBehind) {
    struct Case {
        const char* what;
        std::vector<std::string> setup;  // makes one statement of New fail
        std::vector<std::string> teardown;
    };
    const std::string key = std::to_string(Count("select max(cint(b)) from e") + 1);
    const Case cases[] = {
        {"the sound table cannot be made", {"create view [" + key + "] as select 1 as x"}, {"drop view [" + key + "]"}},
        {"the sounds cannot be copied (the catalogue's table has other columns)",
         {"insert into e (a, b) values ('Ghost', '0')", "create table [0] (pk text(40), a text(50))",
          "insert into [0] (pk, a) values ('x', 'Birds')"},
         {"drop table [0]", "delete from e where b = '0'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& sql : c.setup) Exec(sql);
        const auto rowsBefore = Count("select count(*) from e");
        ml::ui::ScriptedAnswers answers;
        answers.answer(vbNo);
        answers.type(QStringLiteral("Half Made"));
        EXPECT_EQ(NewEnvironment(), "");
        EXPECT_EQ(Count("select count(*) from e"), rowsBefore);
        EXPECT_EQ(Count("select count(*) from e where a = 'Half Made'"), 0);
        EXPECT_EQ(Count("select count(*) from sqlite_master where type = 'table' and name = ?", {Value(key)}), 0);
        bool told = false;
        for (const QString& p : answers.prompts()) told = told || p.startsWith("The environment could not be created.");
        EXPECT_TRUE(told);
        for (const std::string& sql : c.teardown) Exec(sql);
    }
}

// Pictures belong to an environment through its name: removing one of two environments of the
// same name keeps them for the other; removing the last one of that name takes them away.
TEST_F(EnvironmentGuards, RemoveKeepsPicturesAnotherEnvironmentOfThatNameStillHas) {
    const std::int64_t first = AddEnvironment("Twin Lakes");
    const std::int64_t second = AddEnvironment("Twin Lakes");
    Exec("insert into imagedata (environment, location) values ('Twin Lakes', 'images/a.jpg')");
    Exec("insert into imagedata (environment, location) values ('Twin Lakes', 'images/b.jpg')");
    struct Case {
        std::int64_t pk;
        std::int64_t picturesAfter;
    };
    for (const Case& c : {Case{first, 2}, Case{second, 0}}) {
        SCOPED_TRACE(c.pk);
        sCurrentEnvKey = Scalar("select b from e where pk = ?", {c.pk}).toText("");
        sCurrentEnvName = "Twin Lakes";
        ml::ui::ScriptedAnswers answers;
        answers.answer(vbYes);
        RemoveEnvironment();
        EXPECT_EQ(Count("select count(*) from e where pk = ?", {c.pk}), 0);
        EXPECT_EQ(Count("select count(*) from imagedata where environment = 'Twin Lakes'"), c.picturesAfter);
    }
}

// A click on a collection without entries in the editor's collection list stops the collection
// that plays from stepping; a click on one with entries, or on the placeholder, does not.
TEST_F(EnvironmentGuards, ClickOnAnEmptyCollectionInTheEditorStopsThePlayingOne) {
    AddCollection(61, "Walk", {{1, 0, "1", 0}, {2, 1, "1", 0}});
    AddCollection(62, "Nothing Yet", {});
    struct Case {
        const char* clicked;
        bool playingAfter;
    };
    const Case cases[] = {{"Walk", true}, {"*No Collection", true}, {"Nothing Yet", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clicked);
        ChooseCollection(QStringLiteral("Walk"));
        ASSERT_TRUE(bCollectionPlaying);
        frmEnvironmentManager editor(nullptr, [] {});
        editor.setAttribute(Qt::WA_DeleteOnClose, false);
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        QTreeWidgetItem* item = nullptr;
        for (int i = 0; i < editor.ListView3->topLevelItemCount(); ++i)
            if (editor.ListView3->topLevelItem(i)->text(0) == QString::fromLatin1(c.clicked)) item = editor.ListView3->topLevelItem(i);
        ASSERT_NE(item, nullptr);
        editor.ListView3->scrollToItem(item);
        const QPoint at = editor.ListView3->visualItemRect(item).center();
        QTest::mouseClick(editor.ListView3->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QApplication::processEvents();
        EXPECT_EQ(bCollectionPlaying, c.playingAfter);
        // The one-second tick steps it on only while it plays: two seconds end the first entry.
        const auto place = StoredPlace();
        Seconds(3);
        EXPECT_EQ(StoredPlace() != place, c.playingAfter);
        editor.close();
    }
}

}  // namespace
