// The re-assign dialog in each of its modes, on a real database, answered through its own
// controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "shipped_folder_fixture.h"
#include "library/frmReAssign.h"
#include "platform/settings/ProgramConfig.h"
#include "platform/settings/ProgramFolder.h"
#include "shell/ui/MsgBox.h"
#include "state/ProgramState.h"
#include "store/database.h"

namespace {

using platform::db::Value;

// Runs the dialog in modes 1 to 4 against a freshly built database and compares the tables before
// and after OK is clicked. The services the dialog calls back are replaced by counters and a
// caption string, so a test can see what was refreshed without a main window. They have to be
// filled in before a dialog is constructed, since they are handed to its constructor. Mode 1 takes
// its sound from the global current key, and modes 2 and 4 take theirs from the selection text.
class ReassignTest : public librarytest::ShippedFolderTest {
protected:
    void SetUp() override
    {
        ShippedFolderTest::SetUp();
        // A failed ASSERT in the base SetUp leaves just that function, so without this check the
        // rest would run without a database.
        if (HasFatalFailure()) return;
        services_.PopulateSounds = [this] { ++refills_; };
        services_.LoadSoundTable = [this] { ++reloads_; };
        services_.UpdatePicLib = [this] { ++picLib_; };
        services_.Caption = [this] { return caption_; };
        // Both the latest caption and the history are kept, so a test can tell a caption that was
        // changed and put back from one that was never touched.
        services_.SetCaption = [this](const QString& c) { caption_ = c; captions_ << c; };
    }
    void TearDown() override
    {
        ShippedFolderTest::TearDown();
    }

    // Returns the first sound of environment 1 whose membership matches the flag: "Sound Loops"
    // with false gives the first sound of another category. If there is none, the failure is
    // recorded and an empty record comes back, so the caller runs on with an empty key.
    store::SoundRecord SoundIn(const std::string& category, bool inCategory)
    {
        for (const auto& s : store::ReadSounds(*ml::oConn, "1"))
            if ((s.a == category) == inCategory) return s;
        ADD_FAILURE() << "no sound for " << category;
        return {};
    }

    // The ASSERT ends this helper but not the test, which then continues with the entry that was
    // already selected.
    void Choose(ml::frmReAssign& d, const QString& entry)
    {
        const int i = d.Combo1()->findText(entry);
        ASSERT_GE(i, 0) << entry.toStdString();
        d.Combo1()->setCurrentIndex(i);
    }
    void Ok(ml::frmReAssign& d) { QTest::mouseClick(d.findChild<QPushButton*>("Command1"), Qt::LeftButton); }

    ml::frmReAssign::Services services_;
    int refills_ = 0, reloads_ = 0, picLib_ = 0;
    QString caption_ = "Current Environment: Spring Meadow";
    QStringList captions_;
};

}  // namespace

TEST_F(ReassignTest, ASoundMovesToAnotherCategoryInEveryTable)
{
    const store::SoundRecord plain = SoundIn("Sound Loops", false);
    ml::sCurrentSoundKey = plain.pk;
    ml::ui::ScriptedAnswers answers;
    ml::frmReAssign d(1, {}, services_);
    d.show();
    EXPECT_EQ(d.findChild<QWidget*>("Label1")->property("text").toString(), "Select New SoundCategory");
    Choose(d, "Sound Loops");
    Ok(d);
    EXPECT_TRUE(answers.shown().empty());  // no question for a sound that is not a loop
    // Each environment has its own sound table, named by env.b, and the move has to show up in
    // each of them.
    for (const auto& env : store::ReadEnvironments(*ml::oConn)) {
        const auto row = store::ReadSound(*ml::oConn, env.b, plain.pk);
        EXPECT_EQ(row->a, "Sound Loops");
        // In a loop category c is a switch, so the moved sound arrives switched off. The fallback
        // of -1 makes a missing value fail.
        EXPECT_EQ(row->c.value_or(-1), 0);
    }
    EXPECT_FALSE(d.isVisible());
    // The reload and the refill happen once for the whole move, not once per environment.
    EXPECT_EQ(reloads_, 1);
    EXPECT_EQ(refills_, 1);
}

TEST_F(ReassignTest, ALoopLeavesItsCategoryOnlyWhenTheUserAgrees)
{
    const store::SoundRecord loop = SoundIn("Sound Loops", true);
    const store::SoundRecord other = SoundIn("Sound Loops", false);
    ml::sCurrentSoundKey = loop.pk;
    ml::ui::ScriptedAnswers answers;
    ml::frmReAssign d(1, {}, services_);
    d.show();
    Choose(d, QString::fromStdString(other.a));
    answers.answer(ml::vbNo);
    // After No the dialog stays open with its choice intact, so the second OK below can reuse it
    // with Yes.
    Ok(d);
    ASSERT_EQ(answers.prompts().size(), 1u);
    EXPECT_TRUE(answers.prompts()[0].startsWith("Sounds from Looped Category in general are best suited for looping."));
    EXPECT_EQ(store::ReadSound(*ml::oConn, "1", loop.pk)->a, "Sound Loops");
    EXPECT_TRUE(d.isVisible());
    answers.answer(ml::vbYes);
    Ok(d);
    for (const auto& env : store::ReadEnvironments(*ml::oConn)) {
        const auto row = store::ReadSound(*ml::oConn, env.b, loop.pk);
        EXPECT_EQ(row->a, other.a);
        // Outside the loop categories c is a weight again, so the on/off value gives way to 500.
        EXPECT_EQ(row->c.value_or(-1), 500);
    }
}

TEST_F(ReassignTest, PicturesGoToTheChosenEnvironment)
{
    const auto envs = store::ReadEnvironments(*ml::oConn);
    ASSERT_GE(envs.size(), 2u);
    const QString target = QString::fromStdString(envs[1].a);
    auto count = [](const std::string& env) {
        auto rs = ml::oConn->execute("select count(*) as n from imagedata where environment = ?", {Value(env)});
        return rs.field("n").toInt(0);
    };
    // Mode 2: three files of one folder, in the order chosen; "Default Values" refuses.
    const QString selection = QString("/pictures") + QChar(0) + "a.jpg" + QChar(0) + "b.jpg" + QChar(0) + "c.jpg";
    // The environment may already hold pictures, so later counts are compared with this number.
    const auto before = count(target.toStdString());
    {
        // The selection holds the folder and then the file names, separated by null characters:
        // "/pictures" and "a.jpg" become the location "/pictures/a.jpg".
        ml::frmReAssign d(2, selection, services_);
        d.show();
        EXPECT_EQ(d.Combo1()->itemText(0), "Default Values");
        Ok(d);
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(count(target.toStdString()), before);
        Choose(d, target);
        Ok(d);
        EXPECT_FALSE(d.isVisible());
    }
    EXPECT_EQ(count(target.toStdString()), before + 3);
    // Sorting by pid gives the order of insertion, which has to match the order in the selection.
    auto rs = ml::oConn->execute("select location from imagedata where location like '/pictures/%' order by pid");
    QStringList order;
    for (; !rs.eof(); rs.moveNext()) order << QString::fromStdString(rs.field("location").toText(""));
    EXPECT_EQ(order, QStringList({"/pictures/a.jpg", "/pictures/b.jpg", "/pictures/c.jpg"}));
    EXPECT_EQ(caption_, "Current Environment: Spring Meadow");
    // Four captions were set in total, and the last one put the starting caption back.
    EXPECT_EQ(captions_.size(), 4);

    // Mode 3: every picture of that environment moves; "Default Values" is taken as a name.
    services_.SelectedImageEnvironment = [&] { return target; };
    {
        ml::frmReAssign d(3, {}, services_);
        d.show();
        // Nothing is chosen here, so OK acts on the entry the dialog opens with. The environment
        // to empty comes from the SelectedImageEnvironment service.
        Ok(d);
    }
    EXPECT_EQ(count(target.toStdString()), 0);
    EXPECT_EQ(count("Default Values"), before + 3);
    EXPECT_EQ(picLib_, 1);

    // Mode 4: one picture by its pid.
    auto one = ml::oConn->execute("select pid from imagedata where location = '/pictures/b.jpg'");
    const QString pid = QString::number(one.field("pid").toInt(0));
    {
        // In this mode the selection is the pid written as text.
        ml::frmReAssign d(4, pid, services_);
        d.show();
        Choose(d, target);
        Ok(d);
    }
    // Only b.jpg returns to the target; a.jpg and c.jpg stay under "Default Values".
    EXPECT_EQ(count(target.toStdString()), 1);
}
