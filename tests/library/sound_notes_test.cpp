// Notes, recording place and coordinates of the selected sound as they are typed, on a real
// database; the boxes are real text boxes connected to the handlers the way the panel connects them.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include "shipped_folder_fixture.h"
#include "engine/EngineState.h"
#include "library/SoundNotes.h"
#include "platform/settings/ProgramConfig.h"
#include "platform/settings/ProgramFolder.h"
#include "shell/ui/MsgBox.h"
#include "state/ProgramState.h"
#include "store/database.h"

namespace {

using platform::db::Value;

// Checks that editing the text boxes stores notes, places and coordinates of the current sound.
// SetUp selects the first sound and connects each box's change signal to its save handler, so
// every keystroke, and every text set by code, saves at once. Two global flags steer the handlers:
// one spreads texts to all environments, the other silences saving while a sound loads. Column and
// Geo then read the stored values back.
class SoundNotesTest : public librarytest::ShippedFolderTest {
protected:
    void SetUp() override
    {
        ShippedFolderTest::SetUp();
        if (HasFatalFailure()) return;
        ml::sCurrentSoundKey = store::ReadSounds(*ml::oConn, "1").front().pk;
        // Removes shipped coordinates, so each test starts with no geodata row for the sound.
        ml::oConn->execute("delete from geodata where pk = ?", {Value(ml::sCurrentSoundKey)});
        // The handler receives the box itself and not just its text, since it also cuts an
        // overlong note in place.
        QObject::connect(&note_, &QPlainTextEdit::textChanged, [this] { ml::library::SaveSoundNote(note_); });
        QObject::connect(&place_, &QPlainTextEdit::textChanged, [this] { ml::library::SaveSoundLocation(place_); });
        QObject::connect(&lat_, &QLineEdit::textChanged, [](const QString& t) { ml::library::SaveSoundLatitude(t); });
        // The longitude handler also needs the latitude, because without one it stores nothing.
        QObject::connect(&lon_, &QLineEdit::textChanged,
                         [this](const QString& t) { ml::library::SaveSoundLongitude(t, lat_.text()); });
    }
    void TearDown() override
    {
        // The flags are globals that outlive the test, so they are reset here even when an
        // assertion ends it early.
        ml::bApplyTextToAll = false;
        ml::bLoadingSelectedSound = false;
        ShippedFolderTest::TearDown();
    }
    // Table and column names cannot be bound as parameters, so they are joined into the SQL; the
    // alias v gives the result one field name.
    std::string Column(const std::string& table, const char* column)
    {
        auto rs = ml::oConn->execute("select " + std::string(column) + " as v from [" + table + "] where pk = ?",
                                     {Value(ml::sCurrentSoundKey)});
        return rs.field("v").toText("<null>");
    }
    std::pair<std::string, std::string> Geo()
    {
        auto rs = ml::oConn->execute("select lat, lon from geodata where pk = ?", {Value(ml::sCurrentSoundKey)});
        if (rs.eof()) return {"<none>", "<none>"};
        return {rs.field("lat").toText("<null>"), rs.field("lon").toText("<null>")};
    }
    std::vector<std::string> Tables()
    {
        std::vector<std::string> out;
        for (const auto& e : store::ReadEnvironments(*ml::oConn)) out.push_back(e.b);
        return out;
    }

    QPlainTextEdit note_, place_;
    QLineEdit lat_, lon_;
};

}  // namespace

TEST_F(SoundNotesTest, ANoteIsCutAt255CharactersAndStoredCut)
{
    ml::ui::ScriptedAnswers answers;
    note_.setPlainText(QString(255, 'a'));
    // setPlainText leaves the cursor at the start. Typed there, the b would survive the cut and an
    // a would be lost.
    note_.moveCursor(QTextCursor::End);
    QTest::keyClicks(&note_, "b");
    // Exactly one message: 255 characters pass without one, and putting the cut text back does not
    // raise a second.
    ASSERT_EQ(answers.prompts().size(), 1u);
    EXPECT_EQ(answers.prompts()[0],
              "Sound File Note was truncated at 255 Characters. Notes must be 255 Characters or less.");
    EXPECT_EQ(note_.toPlainText().size(), 255);
    EXPECT_EQ(Column("1", "note"), std::string(255, 'a'));
}

TEST_F(SoundNotesTest, TextsGoToOneOrEveryEnvironmentAsTyped)
{
    const auto tables = Tables();
    ASSERT_GE(tables.size(), 2u);
    const std::string otherNote = Column(tables[1], "note");
    QTest::keyClicks(&note_, "   ");
    QTest::keyClicks(&place_, "  Shore ");
    EXPECT_EQ(Column("1", "note"), " ");  // blanks alone stored for one environment: a single blank
    EXPECT_EQ(Column("1", "location"), "  Shore ");
    EXPECT_EQ(Column(tables[1], "note"), otherNote);

    ml::bApplyTextToAll = true;
    note_.clear();
    // Six keystrokes mean six saves; the last one leaves the full text, outer blanks included, in
    // every table.
    QTest::keyClicks(&note_, " Dawn ");
    for (const std::string& t : tables) EXPECT_EQ(Column(t, "note"), " Dawn ") << t;
}

TEST_F(SoundNotesTest, TextsSetWhileASoundLoadsStoreNothing)
{
    const auto tables = Tables();
    ml::bApplyTextToAll = true;
    ml::bLoadingSelectedSound = true;
    // Setting text from code fires the same signal as typing, so only the loading flag keeps this
    // out of the tables.
    note_.setPlainText("from another sound");
    lat_.setText("12");
    ml::bLoadingSelectedSound = false;
    for (const std::string& t : tables) EXPECT_NE(Column(t, "note"), "from another sound");
    EXPECT_EQ(Geo().first, "<none>");
}

TEST_F(SoundNotesTest, CoordinatesMakeOneRowPerSound)
{
    QTest::keyClicks(&lon_, "7");  // longitude first, latitude empty: nothing
    EXPECT_EQ(Geo().first, "<none>");
    QTest::keyClicks(&lat_, "-");  // a lone sign is not a number
    EXPECT_EQ(Geo().first, "<none>");
    QTest::keyClicks(&lat_, "4");
    // The box still shows 7, but the latitude handler gets only its own text, so the new row has a
    // Null longitude until that box changes.
    EXPECT_EQ(Geo(), std::make_pair(std::string("-4"), std::string("<null>")));
    lon_.clear();
    QTest::keyClicks(&lon_, "12");
    EXPECT_EQ(Geo().second, "12");
    // "12a", "12ab" and "12abc" are not numbers, so the stored 12 stays.
    QTest::keyClicks(&lon_, "abc");
    EXPECT_EQ(Geo().second, "12");
}
