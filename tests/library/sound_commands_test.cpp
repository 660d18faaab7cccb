// The sound library's commands on a real program folder and database: import, clone, rename,
// remove, category rename, and the installation identifier behind new keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sndfile.h>

#include <functional>
#include <string>
#include <vector>

#include "shipped_folder_fixture.h"
#include "library/SoundCommands.h"
#include "library/frmImport.h"
#include "platform/settings/ProgramConfig.h"
#include "platform/settings/ProgramFolder.h"
#include "shell/ui/MsgBox.h"
#include "state/Clock.h"
#include "state/ProgramState.h"
#include "state/Random.h"
#include "store/database.h"

namespace {

using platform::db::Value;

// Runs the library's commands against the program folder under dir_ and the open database
// ml::oConn, then reads both back to see what changed. Commands take their target from global
// selection variables, which Select writes, and call back through services_, whose callbacks SetUp
// ties to counters. A modal dialog would block the test, so AnswerImport has to be called before
// the command that opens it, and scripted message box replies are likewise queued first. Tables
// names the environments' sound tables, so a test can follow one key through them.
class SoundCommandsTest : public librarytest::ShippedFolderTest {
protected:
    void SetUp() override
    {
        ShippedFolderTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function. Without this check
        // the lines below would run on a connection that may never have been opened.
        if (HasFatalFailure()) return;
        ml::SetRandomSource(&random_);
        const auto sounds = store::ReadSounds(*ml::oConn, "1");
        // Guards the front() call below, which is undefined on an empty vector.
        ASSERT_FALSE(sounds.empty());
        Select(sounds.front());
        // The callbacks only count or remember, so a test can tell how often a command asked for a
        // refill without having a panel.
        services_.PopulateSounds = [this] { ++refills_; };
        services_.LoadSoundTable = [this] { ++reloads_; };
        services_.SetCaption = [this](const QString& c) { caption_ = c; };
    }

    void TearDown() override
    {
        // A VirtualClock declared in a test body is already destroyed when TearDown runs, and
        // random_ goes with the fixture, so neither global may keep its address.
        ml::SetClock(nullptr);
        ml::SetRandomSource(nullptr);
        ShippedFolderTest::TearDown();
    }

    // Sets the three globals together so that key, title (b) and category (a) describe the same
    // row. The database is not touched.
    void Select(const store::SoundRecord& s)
    {
        ml::sCurrentSoundKey = s.pk;
        ml::sCurrentSoundName = s.b;
        ml::sCurrentCategory = s.a;
    }

    // Column b of an environment row holds the name of its sound table, such as "1", or the '99'
    // that two tests insert to make a write fail.
    std::vector<std::string> Tables()
    {
        std::vector<std::string> out;
        for (const auto& e : store::ReadEnvironments(*ml::oConn)) out.push_back(e.b);
        return out;
    }

    // Writes a stereo file of 2000 frames, by default 16-bit PCM, into dir_ rather than into snd,
    // so it counts as a source and not as an imported sound.
    QString Wave(const QString& name, int rate, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16)
    {
        const QString path = dir_.filePath(name);
        SF_INFO info {};
        info.samplerate = rate;
        info.channels = 2;
        info.format = format;
        SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
        EXPECT_NE(f, nullptr);
        std::vector<short> frames(2 * 2000);
        // The ramp gives the file varied contents to compare, and the modulus keeps samples within
        // a short: sample 207 is 20079 and wraps to 79.
        for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<short>((i * 97) % 20000);
        // The count is in items, not frames: 4000 shorts for 2000 stereo frames.
        sf_write_short(f, frames.data(), static_cast<sf_count_t>(frames.size()));
        sf_close(f);
        return path;
    }

    // A file that cannot be opened reads as empty, so comparing a missing copy with a non-empty
    // source fails as it should.
    QByteArray Bytes(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Answers the import dialog the way a user does, once it shows.
    void AnswerImport(std::function<void(ml::frmImport&)> answer)
    {
        // The zero timer fires only once an event loop runs, which here is the dialog's own loop.
        // The answer is captured by value because AnswerImport has returned by then.
        QTimer::singleShot(0, [this, answer] {
            // The cast gives null both when no modal widget is up and when it is some other
            // dialog; either one is recorded as a failure.
            auto* d = qobject_cast<ml::frmImport*>(QApplication::activeModalWidget());
            if (!d) {
                ADD_FAILURE() << "no import dialog";
                return;
            }
            ++dialogs_;
            answer(*d);
        });
    }

    // Hidden files are listed too, so a leftover copy under a hidden name also counts as new.
    QStringList NewSoundFiles(const QStringList& before)
    {
        QStringList out;
        for (const QString& n : QDir(dir_.filePath("snd")).entryList({"*"}, QDir::Files | QDir::Hidden))
            if (!before.contains(n)) out << n;
        return out;
    }

    ml::SeededRandom random_ {7};
    ml::library::SoundCommandServices services_;
    int refills_ = 0;
    int reloads_ = 0;
    int dialogs_ = 0;
    QString caption_;
};

// The assertion returns from Click only: when the button is missing the failure is recorded and
// the caller carries on.
void Click(QWidget& parent, const char* name)
{
    auto* b = parent.findChild<QPushButton*>(name);
    ASSERT_NE(b, nullptr) << name;
    QTest::mouseClick(b, Qt::LeftButton);
}

}  // namespace

TEST_F(SoundCommandsTest, TheInstallationIdentifierIsMadeOnceAndKept)
{
    struct Case {
        Value stored;
        bool made;
    };
    // Null and empty text both mean that no identifier exists yet. Any other text is kept, even
    // "short one", which does not fit the pattern of a generated one.
    const Case cases[] = {{Value(), true}, {Value(""), true}, {Value("short one"), false}};
    for (const Case& c : cases) {
        ml::oConn->execute("update master set WavHashSecondary = ?", {c.stored});
        const QString id = ml::library::GetInstallationId();
        if (!c.made) {
            EXPECT_EQ(id, "short one");
            continue;
        }
        ASSERT_EQ(id.size(), 20);
        // The class leaves out A, E, I, O and U, so a generated identifier has 20 characters drawn
        // from the other capitals and the digits.
        EXPECT_TRUE(QRegularExpression("^[B-DF-HJ-NP-TV-Z0-9]{20}$").match(id).hasMatch()) << id.toStdString();
        // The search starts at index 1, so an X in first place does not count. The first later X
        // must sit at index 1 to 17, and -1 for none fails the lower bound.
        EXPECT_GE(id.indexOf('X', 1), 1);
        EXPECT_LE(id.indexOf('X', 1), 17);
        // A second call must return the stored value; making a new one each time would fail here.
        EXPECT_EQ(ml::library::GetInstallationId(), id);
        auto rs = ml::oConn->execute("select WavHashSecondary from master");
        EXPECT_EQ(rs.field("WavHashSecondary").toText(""), id.toStdString());
    }
}

TEST_F(SoundCommandsTest, ABatchImportGivesEachFileItsOwnRateKeyAndRows)
{
    ml::VirtualClock clock(QDateTime(QDate(2024, 6, 12), QTime(9, 30, 0)));
    ml::SetClock(&clock);  // the clock stands still: keys must differ all the same
    // The files differ in rate, in the case of the extension and in header type, so none of these
    // may decide whether a file is accepted or how its title is cut.
    const QStringList files = {Wave("Wren.wav", 22050), Wave("Surf Long.WAV", 44100),
                               Wave("Rain.wav", 48000, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16)};
    const QStringList before = QDir(dir_.filePath("snd")).entryList(QDir::Files);
    AnswerImport([](ml::frmImport& d) {
        // With several files the name box is disabled, and the titles checked below come from the
        // file names: "Surf Long.WAV" becomes "Surf Long".
        EXPECT_FALSE(d.findChild<QLineEdit*>("Text1")->isEnabled());
        auto* rates = d.findChild<QComboBox*>("Combo2");
        EXPECT_EQ(rates->currentText(), "22,050 Hz");
        // The box shows one rate but cannot be changed. The rows must still carry 22050, 44100 and
        // 48000, so the rate shown is not applied to the whole batch.
        EXPECT_FALSE(rates->isEnabled());
        EXPECT_EQ(rates->itemText(1), "48,000 Hz");
        Click(d, "Command3");  // a new category
        QTest::keyClicks(d.findChild<QLineEdit*>("Text2"), "Field Notes");
        Click(d, "Command1");
    });
    const QStringList keys = ml::library::ImportFiles(files, services_);
    EXPECT_EQ(dialogs_, 1);
    ASSERT_EQ(keys.size(), 3);
    EXPECT_NE(keys[0], keys[1]);
    EXPECT_NE(keys[1], keys[2]);
    // This also covers the first and third keys, which are not compared above: if they were equal,
    // both sounds would share one file name and the count would fall below 3.
    EXPECT_EQ(NewSoundFiles(before).size(), 3);
    const char* titles[] = {"Wren", "Surf Long", "Rain"};
    const std::int64_t rates[] = {22050, 44100, 48000};
    for (int i = 0; i < 3; ++i) {
        // Keys come back in the order of the files, which lets index i pair each key with its
        // source. The import is a byte for byte copy under a new name.
        EXPECT_EQ(Bytes(dir_.filePath("snd/" + keys[i] + ".msf")), Bytes(files[i]));
        for (const std::string& t : Tables()) {
            const auto row = store::ReadSound(*ml::oConn, t, keys[i].toStdString());
            ASSERT_TRUE(row) << t;
            EXPECT_EQ(row->b, titles[i]);
            EXPECT_EQ(row->a, "Field Notes");
            EXPECT_EQ(row->Frequency.value_or(0), rates[i]);
            // The fallback of -1 makes a Null fail; the checks around it use 0, which is never the
            // expected value there.
            EXPECT_EQ(row->c.value_or(-1), 500);
            EXPECT_EQ(row->Loaded.value_or(0), 1);
            EXPECT_EQ(row->Private.value_or(0), 1);
            EXPECT_EQ(row->FileLen.value_or(0), QFileInfo(files[i]).size());
        }
    }
    // One refill serves the whole batch, not one per file.
    EXPECT_EQ(refills_, 1);
    EXPECT_TRUE(caption_.startsWith("Importing File # "));
}

TEST_F(SoundCommandsTest, ASingleImportAsksForItsNameAndNumbersItsRows)
{
    // Clearing every number before setting one makes 17 the highest in the table, so the imported
    // row must get 17 + 1 = 18.
    ml::oConn->execute("update [1] set SoundID = Null");
    ml::oConn->execute("update [1] set SoundID = 17 where pk = ?", {Value(ml::sCurrentSoundKey)});
    const QString file = Wave("Owl.wav", 44100);
    ml::ui::ScriptedAnswers answers;
    AnswerImport([](ml::frmImport& d) {
        Click(d, "Command1");  // no name yet: refused, the dialog stays open
        EXPECT_TRUE(d.isVisible());
        // The apostrophe must survive the trip into the database, where it would end a quoted SQL
        // string.
        QTest::keyClicks(d.findChild<QLineEdit*>("Text1"), "Owl's Call");
        d.findChild<QComboBox*>("Combo1")->setCurrentText("Sound Loops");
        Click(d, "Command1");
    });
    const QStringList keys = ml::library::ImportFiles({file}, services_);
    ASSERT_EQ(keys.size(), 1);
    EXPECT_EQ(answers.prompts().front(), "Please provide a new name for this sound.");
    const auto row = store::ReadSound(*ml::oConn, "1", keys[0].toStdString());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->b, "Owl's Call");
    EXPECT_EQ(row->SoundID.value_or(0), 18);
}

TEST_F(SoundCommandsTest, WhatCannotBeImportedLeavesNothingBehind)
{
    QFile junk(dir_.filePath("notes.wav"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // The text opens like a wave file, so a look at the first four bytes would not be enough to
    // reject it.
    junk.write("RIFF....WAVEfmt this is not a sound");
    junk.close();
    const QStringList before = QDir(dir_.filePath("snd")).entryList(QDir::Files | QDir::Hidden);
    const auto rowsBefore = store::ReadSounds(*ml::oConn, "1").size();
    {
        ml::ui::ScriptedAnswers answers;
        // No dialog answer is queued here, as the file has to be rejected with a single message
        // that names it.
        EXPECT_TRUE(ml::library::ImportFiles({junk.fileName()}, services_).isEmpty());
        ASSERT_EQ(answers.prompts().size(), 1u);
        EXPECT_TRUE(answers.prompts()[0].contains("notes.wav"));
    }
    // Cancel in the dialog: no file is copied.
    AnswerImport([](ml::frmImport& d) { Click(d, "Command2"); });
    EXPECT_TRUE(ml::library::ImportFiles({Wave("Cancelled.wav", 44100)}, services_).isEmpty());
    // A table that refuses the row: no file without rows, and the failure is reported.
    ml::oConn->execute("insert into e (a, b) values ('Broken', '99')");
    {
        ml::ui::ScriptedAnswers answers;
        AnswerImport([](ml::frmImport& d) {
            QTest::keyClicks(d.findChild<QLineEdit*>("Text1"), "Kept Out");
            Click(d, "Command1");
        });
        EXPECT_TRUE(ml::library::ImportFiles({Wave("Refused.wav", 44100)}, services_).isEmpty());
        ASSERT_FALSE(answers.prompts().empty());
        EXPECT_TRUE(answers.prompts().back().startsWith("These files could not be imported:"));
    }
    // One check covers all three attempts: the unreadable file, the cancelled one and the refused
    // one.
    EXPECT_TRUE(NewSoundFiles(before).isEmpty());
    // Table "1" must not keep a row from the refused import either, although the broken
    // environment is a different one.
    EXPECT_EQ(store::ReadSounds(*ml::oConn, "1").size(), rowsBefore);
    EXPECT_EQ(refills_, 0);
}

TEST_F(SoundCommandsTest, CloneCopiesTheFileAndKeepsTheRate)
{
    const auto sources = store::ReadSounds(*ml::oConn, "1");
    const store::SoundRecord* loop = nullptr;
    // The last match wins. The pointer refers into sources, which must therefore outlive it.
    for (const auto& s : sources)
        if (s.a == "Sound Loops") loop = &s;
    ASSERT_NE(loop, nullptr);
    Select(*loop);
    // The odd rate is set in table "1" alone and after sources was read, so a clone showing 32000
    // must have taken it from the stored row.
    ml::oConn->execute("update [1] set Frequency = 32000 where pk = ?", {Value(loop->pk)});
    const QStringList before = QDir(dir_.filePath("snd")).entryList(QDir::Files);
    ml::ui::ScriptedAnswers answers;
    answers.type("");  // no name: nothing happens
    ml::library::CloneSound(services_);
    EXPECT_TRUE(NewSoundFiles(before).isEmpty());
    answers.type("Second Surf");
    ml::library::CloneSound(services_);
    const QStringList made = NewSoundFiles(before);
    ASSERT_EQ(made.size(), 1);
    // Taking off the extension turns the new file name back into the key of its rows.
    const QString key = QFileInfo(made[0]).completeBaseName();
    EXPECT_NE(key.toStdString(), loop->pk);
    EXPECT_EQ(Bytes(dir_.filePath("snd/" + made[0])),
              Bytes(dir_.filePath("snd/" + QString::fromStdString(loop->pk) + ".msf")));
    for (const std::string& t : Tables()) {
        const auto row = store::ReadSound(*ml::oConn, t, key.toStdString());
        ASSERT_TRUE(row);
        EXPECT_EQ(row->a, "Sound Loops");
        EXPECT_EQ(row->c.value_or(-1), 500);
        // A clone copies the category but not the number: SoundID stays Null.
        EXPECT_FALSE(row->SoundID.has_value());
    }
    EXPECT_EQ(store::ReadSound(*ml::oConn, "1", key.toStdString())->Frequency.value_or(0), 32000);
    EXPECT_EQ(answers.prompts().back(), "Sound clone success.");
    // The attempt with the empty name must not have caused a refill, so the count is 1 and not 2.
    EXPECT_EQ(refills_, 1);
}

TEST_F(SoundCommandsTest, ACloneThatCannotBeWrittenIsUndoneAndReported)
{
    ml::oConn->execute("insert into e (a, b) values ('Broken', '99')");
    const QStringList before = QDir(dir_.filePath("snd")).entryList(QDir::Files | QDir::Hidden);
    ml::ui::ScriptedAnswers answers;
    answers.type("Copy");
    ml::library::CloneSound(services_);
    // The copied file has to be gone again once the rows cannot be written to every table.
    EXPECT_TRUE(NewSoundFiles(before).isEmpty());
    ASSERT_FALSE(answers.prompts().empty());
    EXPECT_TRUE(answers.prompts().back().startsWith("The sound could not be cloned."));
    EXPECT_EQ(refills_, 0);
}

TEST_F(SoundCommandsTest, RenameTakesFiftyCharactersInEveryTable)
{
    ml::ui::ScriptedAnswers answers;
    const QString fifty(50, 'n');
    // 51 characters are refused and 50 accepted, which pins both sides of the limit.
    answers.type(fifty + "x");
    ml::library::RenameSound(services_);
    EXPECT_EQ(answers.prompts().back(), "Name can not be more than 50 characters long.");
    answers.type(fifty);
    ml::library::RenameSound(services_);
    for (const std::string& t : Tables())
        EXPECT_EQ(store::ReadSound(*ml::oConn, t, ml::sCurrentSoundKey)->b, fifty.toStdString());
    EXPECT_EQ(refills_, 1);
}

TEST_F(SoundCommandsTest, RemoveTakesTheRowsAndTheFileOnlyWhenAsked)
{
    std::vector<store::SoundRecord> sounds;
    // Only sounds with a file on disk are of use, since the test has to see whether that file
    // stays or goes.
    for (const auto& s : store::ReadSounds(*ml::oConn, "1"))
        if (QFile::exists(dir_.filePath("snd/" + QString::fromStdString(s.pk) + ".msf"))) sounds.push_back(s);
    ASSERT_GE(sounds.size(), 2u);
    struct Case {
        int fileAnswer;
        bool fileStays;
    };
    const Case cases[] = {{ml::vbNo, true}, {ml::vbYes, false}};
    for (std::size_t i = 0; i < 2; ++i) {
        Select(sounds[i]);
        const QString file = dir_.filePath("snd/" + QString::fromStdString(sounds[i].pk) + ".msf");
        // Gives the sound an image row, so that the check further down has something to find
        // removed.
        ml::oConn->execute("insert into imagedatasounds (pk, location) values (?, 'x.jpg')", {Value(sounds[i].pk)});
        ml::ui::ScriptedAnswers answers;
        // Replies are used in the order the boxes appear: the confirmation, the notice, then the
        // question about the file. Only the last differs between the cases.
        answers.answer(ml::vbYes);  // remove the reference
        answers.answer(ml::vbOK);   // "... successfully removed."
        answers.answer(cases[i].fileAnswer);
        ml::library::RemoveSound(services_);
        for (const std::string& t : Tables()) EXPECT_FALSE(store::ReadSound(*ml::oConn, t, sounds[i].pk));
        auto rs = ml::oConn->execute("select pk from imagedatasounds where pk = ?", {Value(sounds[i].pk)});
        EXPECT_TRUE(rs.eof());
        EXPECT_EQ(QFile::exists(file), cases[i].fileStays);
    }
    EXPECT_EQ(reloads_, 2);
}

TEST_F(SoundCommandsTest, CategoryRenameRefusesANameInUseInAnyCase)
{
    // Copied because the rename may change the global, while the old name is still needed to look
    // for leftover rows.
    const std::string old = ml::sCurrentCategory;
    ml::ui::ScriptedAnswers answers;
    // The first name is the category's own in capitals, the second another category in small
    // letters; both count as taken.
    for (const QString& taken : {QString::fromStdString(old).toUpper(), QString("sound loops")}) {
        answers.type(taken);
        ml::library::RenameCategory(services_);
        EXPECT_EQ(answers.prompts().back(), "This Category name is currently in use.  Please choose a unique name.");
    }
    answers.type("Dawn Chorus");
    ml::library::RenameCategory(services_);
    for (const std::string& t : Tables()) {
        auto rs = ml::oConn->execute("select pk from [" + t + "] where a = ?", {Value(old)});
        EXPECT_TRUE(rs.eof());
    }
    EXPECT_EQ(store::ReadSound(*ml::oConn, "1", ml::sCurrentSoundKey)->a, "Dawn Chorus");
    EXPECT_EQ(answers.prompts().back(), "Update Successful");
    // The two refused names must trigger neither a refill nor a reload, so each counter stands at
    // 1.
    EXPECT_EQ(refills_, 1);
    EXPECT_EQ(reloads_, 1);
}
