// The offered sounds of the Networking page: the parser of fidlist.txt, the local keys of snd/,
// and the refresh of the page's lists against a real server on 127.0.0.1.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QWidget>

#include <memory>

#include "controls/Mod_LView1.h"
#include "platform/http/LocalServer.h"
#include "platform/settings/ProgramConfig.h"
#include "platform/settings/ProgramFolder.h"
#include "shell/ui/MsgBox.h"
#include "updates/DownloadLists.h"
#include "updates/FileList.h"

using namespace ml::updates;

namespace {

// The tests climb from the text to the page: ParseFileList cuts the list into records,
// LocalSoundKeys names the sounds already in the folder, and RefreshDownloadLists fetches both
// server lists and shows the records that have no local file. The refresh tests write the local
// server's address into a settings file in a temporary program folder and reload the
// configuration, so the code under test finds the server in its usual way. Several tests refresh
// twice or more on the same widgets, because what a failed refresh leaves standing matters as much
// as what a good one shows.
QStringList Keys(const FileList& list) {
    QStringList keys;
    for (const auto& r : list.records) keys << r.key;
    return keys;
}

// In the text, ||**|| separates fields and |*|*|* ends a record. The keys are expected in file
// order, and skipped counts the pieces that were closed by a terminator but rejected; an unclosed
// tail is dropped without being counted.
struct ParseCase {
    const char* name;
    QString text;
    QStringList keys;
    int skipped;
};

}  // namespace

TEST(FileListTest, CutsRecordsAndSkipsWhatIsNoRecord) {
    // One character over the longest value accepted; the case with 255 characters shows the limit
    // from the other side.
    const QString longValue(256, 'x');
    const ParseCase cases[] = {
        {"two records with line breaks", "a1||**||Birds|*|*|*\r\nb2||**||Rain|*|*|*\r\n", {"a1", "b2"}, 0},
        {"last record without terminator", "a1||**||Birds|*|*|*b2||**||Rain", {"a1"}, 0},
        {"no terminator at all", "a1||**||Birds", {}, 0},
        {"empty text", "", {}, 0},
        {"empty record between terminators", "a1||**||Birds|*|*|*|*|*|*b2||**||Rain|*|*|*", {"a1", "b2"}, 1},
        {"key without category", "a1|*|*|*b2||**||Rain|*|*|*", {"b2"}, 1},
        {"blank category", "a1||**||   |*|*|*", {}, 1},
        {"value too long", "a1||**||Birds||**||" + longValue + "|*|*|*b2||**||Rain|*|*|*", {"b2"}, 1},
        {"255 characters still fit", "a1||**||" + QString(255, 'c') + "|*|*|*", {"a1"}, 0},
        {"keys differing in case", "abc||**||A|*|*|*ABC||**||B|*|*|*", {"abc", "ABC"}, 0},
        {"lower-case doctype is a list", "<!doctype x||**||A|*|*|*", {"<!doctype x"}, 0},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const FileList list = ParseFileList(c.text);
        EXPECT_EQ(list.status, FileList::Status::Listed);
        EXPECT_EQ(Keys(list), c.keys);
        EXPECT_EQ(list.skipped, c.skipped);
    }
}

// The first record has nine fields, one more than the eight a record keeps, so the extra one must
// be ignored without rejecting the record.
TEST(FileListTest, KeepsTheFieldsTrimmedAndTheStoredKeyWithItsLineBreak) {
    const FileList list = ParseFileList(
        "a1||**|| Birds ||**||Dawn chorus||**||1.2 MB||**||http://x/a1||**||early||**||44100||**||"
        "http://x/a1.jpg||**||extra|*|*|*\r\n b2 ||**||Rain|*|*|*");
    // Stops the test here if the count is wrong, since the references below index into the
    // records.
    ASSERT_EQ(list.records.size(), 2u);
    const RemoteSoundRecord& a = list.records[0];
    EXPECT_EQ(a.category, "Birds");
    EXPECT_EQ(a.sound, "Dawn chorus");
    EXPECT_EQ(a.size, "1.2 MB");
    EXPECT_EQ(a.url, "http://x/a1");
    EXPECT_EQ(a.comments, "early");
    EXPECT_EQ(a.samplingRate, "44100");
    EXPECT_EQ(a.imageUrl, "http://x/a1.jpg");
    const RemoteSoundRecord& b = list.records[1];
    EXPECT_EQ(b.key, "b2");
    EXPECT_EQ(b.storedKey, "b2");  // trimmed: the line break is white space at the front
    // The second record ends after its category; missing later fields are left empty and do not
    // make it malformed.
    EXPECT_TRUE(b.sound.isEmpty());
    EXPECT_TRUE(b.imageUrl.isEmpty());
}

TEST(FileListTest, ABusyPageOrAnOversizedListIsNoList) {
    // The text holds a well-formed terminated record, yet the page start decides first. The match
    // is case-sensitive, as the lower-case doctype in the parse table is read as a list.
    EXPECT_EQ(ParseFileList("<!DOCTYPE html><html>a||**||b|*|*|*").status, FileList::Status::Busy);
    QString many;
    // The loop includes kMaxRecords itself, so it builds exactly one record more than allowed.
    for (qsizetype i = 0; i <= kMaxRecords; ++i) many += QStringLiteral("k||**||c|*|*|*");
    const FileList tooMany = ParseFileList(many);
    EXPECT_EQ(tooMany.status, FileList::Status::TooLarge);
    // An oversized list yields no records at all, not the first kMaxRecords of them.
    EXPECT_TRUE(tooMany.records.empty());
    // The length limit applies on its own: this text has no terminator and so not a single record.
    EXPECT_EQ(ParseFileList(QString(kMaxListCharacters + 1, 'x')).status, FileList::Status::TooLarge);
}

// The key is the file name with its .msf endings taken off, so b2.msf.msf gives b2 and plain stays
// plain. The name buffer, hidden files and folders are left out.
TEST(FileListTest, LocalKeysAreTheOrdinaryFilesOfTheSoundFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"buffer.msf", "a1.msf", "b2.msf.msf", "plain", ".hidden.msf"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QDir(dir.path()).mkdir("sub.msf");
    QStringList keys = LocalSoundKeys(dir.path());
    // Sorted here because the test makes no demand on the order in which the keys come back.
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"a1", "b2", "plain"}));
    // A folder that does not exist counts as one without sounds.
    EXPECT_TRUE(LocalSoundKeys(dir.filePath("missing")).isEmpty());
}

namespace {

// Holds the page's widgets without the page itself. The tree widgets, label and button are
// children of window, which deletes them; the raw pointers here and in lists only refer to them.
class RefreshTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.isValid());
        QDir(program.path()).mkdir("snd");
        touch("snd/buffer.msf");
        {
            // The settings object lives in its own block so that its values are written to the
            // file before ReloadConfig reads it.
            QSettings ini(program.filePath("Meadowlight.conf"), QSettings::IniFormat);
            ini.beginGroup("Meadowlight");
            ini.setValue("UpdateServer", QString::fromStdString(server->base()));
            ini.endGroup();
        }
        // The folder must be set before the reload, which would otherwise read the settings of
        // another folder.
        platform::SetProgramFolderForTesting(program.path());
        platform::ReloadConfig();
        window.setWindowTitle("Meadowlight");
        sounds = new QTreeWidget(&window);
        environments = new QTreeWidget(&window);
        count = new QLabel(&window);
        single = new QPushButton(&window);
        lists.lvNewSounds = sounds;
        lists.lvNewEnvironments = environments;
        lists.lblFileCnt = count;
        lists.Command17 = single;
        lists.window = &window;
        // Gives each test an empty list of environments to start from, so only a test that
        // replaces it sees anything else in that box.
        server->serve("/Meadowlight/envlist.txt", "");
    }
    void TearDown() override {
        // The quiet flag and the program folder outlive the fixture, so both are put back here;
        // otherwise a test that sets the flag would silence messages in later ones.
        bQuietListRefresh = false;
        platform::SetProgramFolderForTesting(QString());
        platform::ReloadConfig();
    }
    void touch(const char* name) {
        QFile f(program.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QStringList Column(int column) const {
        QStringList texts;
        for (int i = 0; i < sounds->topLevelItemCount(); ++i) texts << sounds->topLevelItem(i)->text(column);
        return texts;
    }
    // The key of a sound is kept in the tag of its row and appears in none of the columns, so the
    // tests identify rows this way.
    QStringList Tags() const {
        QStringList tags;
        for (int i = 0; i < sounds->topLevelItemCount(); ++i)
            tags << ml::Mod_LView1::TagText(sounds->topLevelItem(i));
        return tags;
    }

    QTemporaryDir program;
    // Held by pointer so that a test can destroy the server midway and make its port refuse
    // connections.
    std::unique_ptr<testhttp::LocalServer> server = std::make_unique<testhttp::LocalServer>();
    QWidget window;
    QTreeWidget* sounds = nullptr;
    QTreeWidget* environments = nullptr;
    QLabel* count = nullptr;
    QPushButton* single = nullptr;
    NetworkingLists lists;
    ml::ui::ScriptedAnswers boxes;
};

}  // namespace

TEST_F(RefreshTest, ListsTheOffersWithoutALocalFileInFileOrder) {
    touch("snd/have.msf");
    server->serve("/Meadowlight/fidlist.txt",
                  "zz9||**||Water||**||Brook||**||2 MB||**||u||**||c||**||22050||**||i|*|*|*\r\n"
                  "have||**||Birds||**||Owl|*|*|*\r\n"
                  "HAVE||**||Birds||**||Loud owl|*|*|*\r\n"
                  "a1||**||Wind|*|*|*\r\n"
                  "tail||**||Cut off");
    RefreshDownloadLists(lists);
    // Of five entries three remain: have has a local file, and tail has no terminator. HAVE stays
    // because keys are compared with their case.
    EXPECT_EQ(Column(0), (QStringList{"Water", "Birds", "Wind"}));
    // The record a1 carries only a category, so its sound column is blank.
    EXPECT_EQ(Column(1), (QStringList{"Brook", "Loud owl", ""}));
    EXPECT_EQ(Column(6), (QStringList{"i", "", ""}));
    EXPECT_EQ(Tags(), (QStringList{"zz9", "HAVE", "a1"}));
    EXPECT_EQ(sounds->headerItem()->text(0), "Category");
    EXPECT_EQ(sounds->headerItem()->text(6), "ImageURL");
    EXPECT_EQ(sounds->topLevelItem(0)->toolTip(0), "Brook");
    EXPECT_TRUE(ml::Mod_LView1::IsChecked(sounds->topLevelItem(0)));
    // Each row was selected as it was added: the last one ends selected, and only it.
    EXPECT_EQ(sounds->currentItem(), sounds->topLevelItem(2));
    EXPECT_EQ(sounds->selectedItems(), QList<QTreeWidgetItem*>{sounds->topLevelItem(2)});
    EXPECT_EQ(count->text(), "3");
    EXPECT_EQ(window.windowTitle(), "Meadowlight");
    EXPECT_TRUE(boxes.prompts().empty());
    // No environment is chosen: the environments box says there is nothing new.
    ASSERT_EQ(environments->topLevelItemCount(), 1);
    EXPECT_EQ(environments->topLevelItem(0)->text(0), kNoNewItems);
}

TEST_F(RefreshTest, NothingOfferedShowsTheStatusRowAndDisablesDownloadSingle) {
    touch("snd/a1.msf");
    // An arbitrary count that no refresh here would produce, so a rewritten label would be
    // noticed.
    count->setText("7");
    single->setEnabled(true);
    // Three ways to end with nothing to offer: no text, a record whose sound is already local, and
    // a page that holds no record. The page lacks the doctype, so it does not count as busy.
    for (const char* body : {"", "a1||**||Wind|*|*|*", "<html>Not found</html>"}) {
        SCOPED_TRACE(body);
        server->serve("/Meadowlight/fidlist.txt", body);
        RefreshDownloadLists(lists);
        ASSERT_EQ(sounds->topLevelItemCount(), 1);
        EXPECT_EQ(sounds->headerItem()->text(0), "Status");
        EXPECT_EQ(sounds->topLevelItem(0)->text(0), kNoNewItems);
        EXPECT_FALSE(single->isEnabled());
        EXPECT_EQ(count->text(), "7");  // left as it was
    }
}

// SetUp put buffer.msf into the sound folder, but LocalSoundKeys leaves that name out, so a record
// with the key buffer is still offered. The second terminator in a row closes an empty record,
// which is dropped without losing b1 after it.
TEST_F(RefreshTest, BufferNeverHidesARecordAndAMalformedOneIsSkipped) {
    server->serve("/Meadowlight/fidlist.txt", "buffer||**||Odd|*|*|*|*|*|*b1||**||Rain|*|*|*");
    RefreshDownloadLists(lists);
    EXPECT_EQ(Tags(), (QStringList{"buffer", "b1"}));
}

TEST_F(RefreshTest, ABusyServerKeepsTheListAndSaysSo) {
    server->serve("/Meadowlight/fidlist.txt", "a1||**||Wind|*|*|*");
    RefreshDownloadLists(lists);
    ASSERT_EQ(Tags(), QStringList{"a1"});
    const QString busy = QString::fromUtf8(kBusyMessage);

    // A busy list of offered files: said unless the refresh is quiet.
    server->serve("/Meadowlight/fidlist.txt", "<!DOCTYPE html><p>busy</p>");
    RefreshDownloadLists(lists);
    EXPECT_EQ(boxes.prompts(), std::vector<QString>{busy});
    bQuietListRefresh = true;
    RefreshDownloadLists(lists);
    // Still the one message from before, so the quiet refresh added none.
    EXPECT_EQ(boxes.prompts().size(), 1u);

    // A busy list of environments: said even in a quiet refresh.
    server->serve("/Meadowlight/envlist.txt", "<!DOCTYPE html>");
    // The list of sounds is still busy and the quiet flag still set, so the second message can
    // only come from the list of environments.
    RefreshDownloadLists(lists);
    EXPECT_EQ(boxes.prompts(), (std::vector<QString>{busy, busy}));
    // The row from the first refresh has survived three busy ones.
    EXPECT_EQ(Tags(), QStringList{"a1"});
    EXPECT_EQ(window.windowTitle(), "Meadowlight");
}

TEST_F(RefreshTest, AnUnreachableServerSetsTheCaptionAndKeepsTheLists) {
    server->serve("/Meadowlight/fidlist.txt", "a1||**||Wind|*|*|*");
    RefreshDownloadLists(lists);
    // Confirms that the list was filled; without a row to lose, the check after the failure would
    // prove nothing.
    ASSERT_EQ(Tags(), QStringList{"a1"});
    server.reset();  // the port now refuses connections
    RefreshDownloadLists(lists);
    // A failed connection is reported in the window title alone, whereas a busy server brings a
    // message box and leaves the title as it is.
    EXPECT_EQ(window.windowTitle(), kCannotConnectCaption);
    EXPECT_EQ(Tags(), QStringList{"a1"});
    EXPECT_EQ(count->text(), "1");
    EXPECT_TRUE(boxes.prompts().empty());
}
