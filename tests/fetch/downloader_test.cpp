// The downloader against a real local file script and a real small program folder.

#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fetch/Form1.h"
#include "fetch_fixture.h"

namespace {

using fetchtest::FetchFixture;
using fetchtest::readFile;
using fetchtest::writeFile;
using ml::fetch::Form1;

// Each argument becomes one finished word and nothing is split here. The tests that need the
// splitting of a raw command line call SplitCommandLine instead.
QStringList Words(std::initializer_list<const char*> words) {
    QStringList out;
    for (const char* w : words) out << QString::fromUtf8(w);
    return out;
}

// A sound library fixture: the shipped sound files become the server's copies, and the sounds
// chosen as missing lose their files and their loaded flags.
class SoundRuns : public FetchFixture {
protected:
    // The base set-up has to run first, because conn_, server_ and the folder behind path() are
    // used right after it. Setting loaded to 1 everywhere means an ALL run finds nothing to fetch
    // until a test makes a sound missing, so the requests a test sees come from its own changes.
    void SetUp() override {
        FetchFixture::SetUp();
        setEverywhere("loaded = 1", {});
        for (const char* key : {"1001", "1007", "1009", "1015", "1025", "1027", "1029"}) {
            // The copy is read before a test can remove the file. These bytes are both what the
            // server sends and what the fetched file is compared with later.
            serverCopy_[key] = readFile(path(std::string("snd/") + key + ".msf"));
            server_.serveKey(key, serverCopy_[key]);
        }
    }
    // Both halves are needed: the flag 0 puts the sound on the list of an ALL run, and the removed
    // file shows whether a fetch really wrote one. Removing a file that is already gone is no
    // error, so a loop may call this again for the same key.
    void makeMissing(const std::string& key) {
        std::filesystem::remove(path("snd/" + key + ".msf"));
        setEverywhere("loaded = 0 where pk = ?", {key});
    }
    std::map<std::string, std::string> serverCopy_;
};

TEST_F(SoundRuns, AllFetchesTheMissingSoundsAndMarksThemInEveryEnvironmentTable) {
    makeMissing("1001");
    makeMissing("1009");
    // In the second table the row was marked present before; a whole copy keeps it 1 everywhere.
    conn_->execute("update [2] set loaded = 1 where pk = ?", {"1009"});
    // Status 1 stands for a run in progress. A run that did its work sets it to 0, so starting
    // from 1 makes the check for 0 at the end mean something.
    setUpload(1, "Contacting 127.0.0.1");

    Form1 form;
    form.RunDownload(Words({"ALL"}));

    const std::vector<std::string> asked = server_.keys();
    // The two keys are compared as a set because the order of the rows is not part of what this
    // test promises.
    EXPECT_EQ(std::set<std::string>(asked.begin(), asked.end()), (std::set<std::string>{"1001", "1009"}));
    for (const char* key : {"1001", "1009"}) {
        EXPECT_TRUE(readFile(path(std::string("snd/") + key + ".msf")) == serverCopy_[key]) << key;
        // loadedEverywhere gives one character for each environment table: 1, 0, or a dash for
        // null. With two tables a fully marked sound reads "11", and a table that was passed over
        // would show as "10" or "01".
        EXPECT_EQ(loadedEverywhere(key), std::string(environmentKeys().size(), '1')) << key;
    }
    const auto [status, text] = upload();
    EXPECT_EQ(status, 0);
    // The progress text of the last sound stays after the run. Which of the two it is depends on
    // the row order, so either is accepted.
    EXPECT_TRUE(text == "Birds : Robin Song" || text == "Insects : Field Cricket") << text;
    // Nothing but the sound files was left in snd (no temporary files).
    for (const auto& entry : std::filesystem::directory_iterator(path("snd")))
        EXPECT_EQ(entry.path().extension(), ".msf") << entry.path();
}

// The bad copies differ in what gives them away: the status, the length or the content. The last
// case is a perfect file under status 404, so good bytes alone are not enough. No old file exists
// here; with an intact one on disk the flags would be kept instead.
TEST_F(SoundRuns, ACopyThatFailsItsCheckIsNotKeptAndMarksTheSoundAbsentEverywhere) {
    const std::string wave = serverCopy_["1007"];
    struct Case {
        const char* name;
        std::string body;
        int status;
    } cases[] = {
        {"server error page", "<html><body><font color=red>Server busy</font></body></html>", 500},
        {"error page with status 200", "<html><font>Server Error</font></html>", 200},
        {"truncated copy", wave.substr(0, wave.size() / 2), 200},
        {"copy of the right length that is no WAVE", std::string(wave.size(), 'x'), 200},
        {"whole copy answered with status 404", wave, 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeMissing("1007");
        // This must follow makeMissing, which sets the flags to 0. Together with the next
        // statement it leaves the tables in disagreement, for example "01" with two tables, and
        // the failed fetch has to bring them to "00".
        setEverywhere("loaded = 1 where pk = ?", {"1007"});  // a 1 turns to 0 as well
        conn_->execute("update [1] set loaded = 0 where pk = ?", {"1007"});
        server_.serveKey("1007", c.body, c.status);

        Form1 form;
        // The first word is no mode word, so the second is taken as the key of a single sound.
        // Such a request goes out whatever the loaded flag says.
        form.RunDownload(Words({"Z", "1007"}));

        EXPECT_FALSE(exists("snd/1007.msf"));
        EXPECT_EQ(loadedEverywhere("1007"), std::string(environmentKeys().size(), '0'));
        EXPECT_EQ(upload().first, 0);
    }
}

// Two runs share this test. The first starts with the marker already there, the second gets it
// while it is working. Both must remove the marker at their end, or the next ALL run would stop
// before its first row.
TEST_F(SoundRuns, AllRunEndsAtTheStopMarkerBetweenTwoFiles) {
    for (const char* key : {"1001", "1007", "1009", "1015"}) makeMissing(key);
    writeStopMarker();
    // A marker from before the run stops it before its first row.
    {
        setUpload(1, "Contacting 127.0.0.1");
        Form1 form;
        form.RunDownload(Words({"ALL"}));
        EXPECT_TRUE(server_.keys().empty());
        // The text is still the one set above, which shows that no row was begun: a row that is
        // tried replaces it with its own progress text.
        EXPECT_EQ(upload(), (std::pair<std::int64_t, std::string>{0, "Contacting 127.0.0.1"}));
        EXPECT_FALSE(exists("stop.mse"));
    }
    // A marker written while the first file is in transfer ends the run: that file is either
    // complete and recorded, or stopped and left as it was; no other file is asked for.
    server_.afterEachReply([this](const std::string&) { writeStopMarker(); });
    // The first run left the status at 0, so it is set back to 1 before the second run is judged
    // by it.
    setUpload(1, "Contacting 127.0.0.1");
    Form1 form;
    form.RunDownload(Words({"ALL"}));
    // This has to be an ASSERT, since front() on an empty list is undefined. Four sounds were
    // missing, so one request also shows that the other three were given up.
    ASSERT_EQ(server_.keys().size(), 1u);
    const std::string fetched = server_.keys().front();
    // Whether the run sees the marker before or after the transfer completes is a matter of
    // timing, so both ends are allowed. What must hold is that file and flags agree: a whole file
    // with all 1, or no file with all 0.
    if (exists("snd/" + fetched + ".msf")) {
        EXPECT_TRUE(readFile(path("snd/" + fetched + ".msf")) == serverCopy_[fetched]);
        EXPECT_EQ(loadedEverywhere(fetched), std::string(environmentKeys().size(), '1'));
    } else {
        EXPECT_EQ(loadedEverywhere(fetched), std::string(environmentKeys().size(), '0'));
    }
    EXPECT_EQ(upload().first, 0);
    EXPECT_FALSE(exists("stop.mse"));
}

// The flag decides what is fetched, not the folder: the file of 1001 is gone, yet a null flag is
// not a 0 and no request is made. The null also stays null, shown by the dashes. A run with
// nothing to do still sets the status to 0.
TEST_F(SoundRuns, AllSkipsRowsWhoseLoadedIsNullAndEndsAtOnceWhenNothingIsMissing) {
    setEverywhere("loaded = null where pk = ?", {"1001"});
    std::filesystem::remove(path("snd/1001.msf"));
    setUpload(1, "Contacting 127.0.0.1");
    Form1 form;
    form.RunDownload(Words({"ALL"}));
    EXPECT_TRUE(server_.keys().empty());
    EXPECT_EQ(upload(), (std::pair<std::int64_t, std::string>{0, "Contacting 127.0.0.1"}));
    EXPECT_EQ(loadedEverywhere("1001"), std::string(environmentKeys().size(), '-'));
}

// A refused connection costs one sound and not the run: it goes on to the next row and ends
// normally. A stop marker, by contrast, ends the whole batch.
TEST_F(SoundRuns, AllWithTheServerUnreachableSkipsEverySoundAndEnds) {
    makeMissing("1001");
    makeMissing("1009");
    testhttp::RefusingPort refusing;
    pointAt(refusing.base());
    setUpload(1, "Contacting 127.0.0.1");
    Form1 form;
    form.RunDownload(Words({"ALL"}));
    EXPECT_EQ(loadedEverywhere("1001"), std::string(environmentKeys().size(), '0'));
    EXPECT_FALSE(exists("snd/1001.msf"));
    const auto [status, text] = upload();
    EXPECT_EQ(status, 0);
    // Both sounds were tried: the last progress text names one of them.
    EXPECT_NE(text, "Contacting 127.0.0.1");
}

// Two sounds are missing, so that the untouched 1025 shows the request did not turn into a batch.
TEST_F(SoundRuns, SingleSoundRequestFetchesOnlyThatSoundAndEndsTheRun) {
    makeMissing("1015");
    makeMissing("1025");
    writeStopMarker();  // a single-sound run does not look at it, but removes it at its end
    setUpload(1, "Tawny Owl");
    Form1 form;
    form.RunDownload(Words({"Z", "1015"}));
    EXPECT_EQ(server_.keys(), std::vector<std::string>{"1015"});
    EXPECT_TRUE(readFile(path("snd/1015.msf")) == serverCopy_["1015"]);
    EXPECT_EQ(loadedEverywhere("1015"), std::string(environmentKeys().size(), '1'));
    EXPECT_FALSE(exists("snd/1025.msf"));
    // The text is unchanged because a single-sound run writes no progress text; it only turns the
    // status to 0.
    EXPECT_EQ(upload(), (std::pair<std::int64_t, std::string>{0, "Tawny Owl"}));
    EXPECT_FALSE(exists("stop.mse"));
}

TEST_F(SoundRuns, ModeWordsAreComparedExactlyAndASecondWordAfterAModeIsIgnored) {
    makeMissing("1015");
    makeMissing("1025");
    {
        // "all" in small letters is no mode word: a request for the key in the second word.
        Form1 form;
        form.RunDownload(Words({"all", "1025"}));
        EXPECT_EQ(server_.keys(), std::vector<std::string>{"1025"});
    }
    {
        // "ALL 1025": the whole batch runs, the second word plays no part.
        makeMissing("1025");
        Form1 form;
        form.RunDownload(ml::fetch::SplitCommandLine({QStringLiteral("ALL 1025")}));
        // The server's list of keys keeps growing through the test: one request from the first
        // block, then 1015 and 1025 from the batch, 1 + 2 = 3. Had the second word narrowed the
        // run to 1025, the total would be 2.
        EXPECT_EQ(server_.keys().size(), 3u);
    }
    EXPECT_EQ(loadedEverywhere("1015"), std::string(environmentKeys().size(), '1'));
}

TEST_F(SoundRuns, AnEmptyCommandLineEndsAtOnceAndTouchesNothing) {
    makeMissing("1001");
    writeStopMarker();
    setUpload(1, "Contacting 127.0.0.1");
    // Four ways to ask for nothing: no words, a null string, ALL behind a leading blank, which
    // does not start a batch, and a first word without the key that should follow it.
    for (const QStringList& words : {QStringList{}, ml::fetch::SplitCommandLine({QString()}),
                                     ml::fetch::SplitCommandLine({QStringLiteral(" ALL")}), Words({"Z"})}) {
        SCOPED_TRACE(words.join(QLatin1Char('|')).toStdString());
        Form1 form;
        form.RunDownload(words);
        EXPECT_TRUE(server_.keys().empty());
        // The status stays 1 and the marker stays in place, because a command line without a
        // request skips the closing steps of a run as well. The fixture therefore needs no reset
        // between the rounds.
        EXPECT_EQ(upload(), (std::pair<std::int64_t, std::string>{1, "Contacting 127.0.0.1"}));
        EXPECT_TRUE(exists("stop.mse"));
        EXPECT_FALSE(exists("snd/1001.msf"));
    }
}

// With no answer at all there is no copy to judge, so neither file nor flags change. The intact
// file on disk does not turn its flag back to 1 either.
TEST_F(SoundRuns, SingleSoundWithTheServerUnreachableWritesNothingAndEndsTheRun) {
    const std::string before = readFile(path("snd/1009.msf"));
    setEverywhere("loaded = 0 where pk = ?", {"1009"});
    testhttp::RefusingPort refusing;
    pointAt(refusing.base());
    writeStopMarker();
    setUpload(1, "Field Cricket");
    Form1 form;
    form.RunDownload(Words({"Z", "1009"}));
    EXPECT_TRUE(readFile(path("snd/1009.msf")) == before);
    EXPECT_EQ(loadedEverywhere("1009"), std::string(environmentKeys().size(), '0'));
    EXPECT_EQ(upload().first, 0);
    EXPECT_FALSE(exists("stop.mse"));
}

TEST_F(SoundRuns, HostileKeysNeverNameAFileOutsideSnd) {
    // A sound is stored as snd/ plus key plus .msf. Taken literally, "../x" would land in the
    // program folder as x.msf and "../../x" one level higher, which is the folder named here.
    const std::filesystem::path outside = std::filesystem::path(folder_.toStdString()).parent_path();
    for (const char* key : {"../x", "../../x", "a/b", "..", "x\\..\\y", "snd/../main"}) {
        SCOPED_TRACE(key);
        // The hostile key is a row of every table, and the server would answer it.
        setEverywhere("pk = ? where pk = ?", {key, "1001"});
        server_.serveKey(key, serverCopy_["1001"]);
        setUpload(1, "x");
        Form1 form;
        form.RunDownload(Words({"Z", key}));
        // The server has an answer ready for this key, so an empty list shows the key was turned
        // down before a request was sent.
        EXPECT_TRUE(server_.keys().empty());
        EXPECT_FALSE(std::filesystem::exists(outside / "x.msf"));
        EXPECT_FALSE(exists("x.msf"));
        EXPECT_FALSE(exists("main.msf"));
        EXPECT_EQ(upload().first, 0);
        // The row gets its old key back, because the next round looks for 1001 again.
        setEverywhere("pk = ? where pk = ?", {"1001", key});
    }
    // The same keys in an ALL run are passed over; the run goes on with the safe ones.
    setEverywhere("pk = ?, loaded = 0 where pk = ?", {"../x", "1001"});
    // One ordinary missing sound beside the refused row shows that the batch carries on. The
    // server's list was still empty after the loop, so it must now hold exactly this key.
    makeMissing("1007");
    Form1 form;
    form.RunDownload(Words({"ALL"}));
    EXPECT_EQ(server_.keys(), std::vector<std::string>{"1007"});
    EXPECT_FALSE(std::filesystem::exists(outside / "x.msf"));
}

TEST_F(SoundRuns, KeyWithAQuoteAndATrailingBlankReachesTheServerAndTheTablesAsItIs) {
    // The quote would end an SQL string, the ampersand would separate URL parameters, and the
    // trailing blank is easily trimmed. The key must reach both the server and the tables
    // unchanged.
    const std::string key = "o'hare & co ";
    setEverywhere("pk = ?, loaded = 0 where pk = ?", {key, "1027"});
    std::filesystem::remove(path("snd/1027.msf"));
    // The renamed row keeps the other columns of 1027, including the recorded length, so the copy
    // of 1027 is the one that passes the check.
    server_.serveKey(key, serverCopy_["1027"]);
    Form1 form;
    // GetFile is called directly, which hands over the key as one piece without passing through
    // the command words.
    form.GetFile(key);
    EXPECT_EQ(server_.keys(), std::vector<std::string>{key});
    // The file name is the one place where the trailing blank is dropped; the request and the
    // table rows keep it.
    EXPECT_TRUE(readFile(path("snd/o'hare & co.msf")) == serverCopy_["1027"]);
    EXPECT_EQ(loadedEverywhere(key), std::string(environmentKeys().size(), '1'));
}

// ---- Pictures ------------------------------------------------------------------------------------

class PictureRuns : public FetchFixture {
protected:
    // The shipped picture rows are deleted so that a run sees just the rows a test adds. The JPEG
    // is a real one made by Qt, because the downloader looks at the content and refuses what is no
    // picture.
    void SetUp() override {
        FetchFixture::SetUp();
        conn_->execute("delete from imagedata");
        conn_->execute("delete from imagedatasounds");
        QImage image(32, 24, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        const std::string jpeg = path("tmp/picture.jpg");
        ASSERT_TRUE(image.save(QString::fromStdString(jpeg), "JPG"));
        jpeg_ = readFile(jpeg);
        std::filesystem::remove(jpeg);
    }
    // A null pointer is stored as a database null and not as an empty text. Owner S marks a
    // picture of the server, which may be fetched; U marks one of the user's own, which is left
    // alone.
    void addEnvironmentPicture(const char* location, const char* owner = "S") {
        conn_->execute("insert into imagedata (location, environment, owner) values (?, ?, ?)",
                       {location ? platform::db::Value(location) : platform::db::Value(), "Spring Meadow", owner});
    }
    void addSoundPicture(const char* pk, const char* location) {
        conn_->execute("insert into imagedatasounds (pk, location, sound, owner) values (?, ?, ?, ?)",
                       {pk, location, "title", "S"});
    }
    std::string jpeg_;
};

// Environment pictures are handled first, in row order, and sound pictures after them. Each row is
// either fetched, passed over without a request, or requested and then refused, and the expected
// list of keys tells the first and last of these from the second.
TEST_F(PictureRuns, ImagesFetchesTheMissingServerPicturesUnderTheirKeys) {
    const std::string images = path("Images");
    addEnvironmentPicture("C:\\Program Files\\Meadowlight\\Images\\cave.jpg");
    addEnvironmentPicture((images + "/present.jpg").c_str());
    // Only a lower-case .jpg is cut off, so the key here is "cave.JPG" and the file becomes
    // cave.JPG.jpg. It therefore does not collide with cave.jpg from the first row.
    addEnvironmentPicture("C:\\x\\cave.JPG");
    addEnvironmentPicture("C:\\x\\a.jpg.b.jpg");
    addEnvironmentPicture("nofolder.jpg");           // no separator: names no picture
    addEnvironmentPicture(nullptr);                  // Null location
    addEnvironmentPicture("C:\\x\\user.jpg", "U");   // the user's own picture
    addEnvironmentPicture("C:\\x\\broken.jpg");      // the server answers with an error page
    addEnvironmentPicture("C:\\x\\page.jpg");        // the server answers with a page, status 200
    addSoundPicture("1001", "C:\\x\\wren.jpg");
    // The content is no picture on purpose: a file that exists is left as it is, without a request
    // and without a look inside.
    writeFile(images + "/present.jpg", "kept as it is");
    // The server could also answer for present, nofolder and user. Their absence from the list of
    // requests thus shows that they were not asked for.
    for (const char* key : {"cave", "present", "cave.JPG", "a.b", "nofolder", "user", "wren"}) server_.serveKey(key, jpeg_);
    server_.serveKey("broken", "<html><font>Server Error</font></html>", 500);
    server_.serveKey("page", "<html><head><title>Moved</title></head><body>See the new site.</body></html>");
    setUpload(1, "Contacting 127.0.0.1");

    testing::internal::CaptureStderr();
    Form1 form;
    form.RunDownload(Words({"IMAGES"}));
    const std::string said = testing::internal::GetCapturedStderr();

    EXPECT_EQ(server_.keys(), (std::vector<std::string>{"cave", "cave.JPG", "a.b", "broken", "page", "wren"}));
    // What is no picture is not stored, and the run says so.
    EXPECT_FALSE(exists("Images/page.jpg"));
    EXPECT_NE(said.find("The picture page was not stored: the file is not a picture"), std::string::npos) << said;
    EXPECT_NE(said.find("The picture broken was not stored: the server answered with status 500"), std::string::npos)
        << said;
    for (const char* file : {"cave.jpg", "cave.JPG.jpg", "a.b.jpg", "wren.jpg"})
        EXPECT_TRUE(readFile(images + "/" + file) == jpeg_) << file;
    EXPECT_TRUE(readFile(images + "/present.jpg") == "kept as it is");
    EXPECT_FALSE(exists("Images/broken.jpg"));
    EXPECT_FALSE(exists("Images/user.jpg"));
    // The picture progress text is the file name, and the sound picture comes last.
    EXPECT_EQ(upload(), (std::pair<std::int64_t, std::string>{0, "wren.jpg"}));
    EXPECT_FALSE(exists("stop.mse"));
}

TEST_F(PictureRuns, ImagesStopsAtTheMarkerAndTheSoundPicturesAreNotStarted) {
    addEnvironmentPicture("C:\\x\\one.jpg");
    addEnvironmentPicture("C:\\x\\two.jpg");
    addSoundPicture("1001", "C:\\x\\robin.jpg");
    for (const char* key : {"one", "two", "robin"}) server_.serveKey(key, jpeg_);
    // The marker appears with the first reply, while a second environment picture and a sound
    // picture are still waiting. One request in total shows that it ends both stages and not just
    // the current one.
    server_.afterEachReply([this](const std::string&) { writeStopMarker(); });
    Form1 form;
    form.RunDownload(Words({"IMAGES"}));
    EXPECT_EQ(server_.keys().size(), 1u);
    EXPECT_EQ(upload().first, 0);
    EXPECT_FALSE(exists("stop.mse"));
}

TEST_F(PictureRuns, APictureNameThatIsNoPlainFileNameIsNeverFetched) {
    // The names come out as "..", as an empty key once .jpg is removed, and as a name with a
    // control character. None of them may become a file, and the good row after them must still be
    // fetched.
    for (const char* location : {"C:\\x\\..", "C:\\x\\.jpg", "C:\\x\\a\x01.jpg"}) addEnvironmentPicture(location);
    addEnvironmentPicture("C:\\x\\fine.jpg");
    server_.serveKey("fine", jpeg_);
    Form1 form;
    form.RunDownload(Words({"IMAGES"}));
    EXPECT_EQ(server_.keys(), std::vector<std::string>{"fine"});
    EXPECT_TRUE(exists("Images/fine.jpg"));
}

// The key is what follows the last separator, backslash or slash, with each .jpg removed wherever
// it stands: "a.jpg.b.jpg" becomes "a.b". Without a separator, or with nothing behind it, the key
// is empty and names no picture.
TEST(PictureKeys, KeyIsTheFileNameWithEveryLowerCaseJpgRemoved) {
    const struct {
        const char* location;
        const char* key;
    } cases[] = {
        {"C:\\Images\\cave.jpg", "cave"},
        {"C:\\Images\\cave.JPG", "cave.JPG"},
        {"C:\\Images\\a.jpg.b.jpg", "a.b"},
        {"/home/u/Meadowlight/Images/dune.jpg", "dune"},
        {"nofolder.jpg", ""},
        {"C:\\Images\\", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ml::fetch::PictureKey(c.location), c.key) << c.location;
}

// ---- Finishing a program update ------------------------------------------------------------------

class ProgramUpdate : public FetchFixture {
protected:
    void SetUp() override {
        FetchFixture::SetUp();
        writeProgram("Meadowlight", "old");
    }
    // A program that records that it ran, and which one it was.
    std::string program(const std::string& name) {
        // The script finds its own folder through $0, so the record lands beside the program
        // whatever working directory it was started in.
        return "#!/bin/sh\necho " + name + " > \"$(dirname \"$0\")/ran.txt\"\n";
    }
    void writeProgram(const std::string& file, const std::string& name) {
        writeFile(path(file), program(name));
        std::filesystem::permissions(path(file), std::filesystem::perms(0755));
    }
    // Waits for the started program to leave its record (it runs detached).
    std::string whatRan() {
        // The wait ends after at most 1000 steps of 10 ms, about ten seconds, so a program that
        // does not start fails the test and does not hang it.
        for (int i = 0; i < 1000 && !exists("ran.txt"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The shell creates ran.txt before echo writes into it, so the file can exist and still be
        // empty. The short pause lets the text arrive.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::string s = readFile(path("ran.txt"));
        while (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }
    std::vector<QString> messages_;
    // The form reports through this callback, so the tests can read the messages without a dialog.
    // It captures the fixture, which must outlive the form.
    Form1::MessageBox recordMessage() {
        return [this](const QString& text) { messages_.push_back(text); };
    }
};

TEST_F(ProgramUpdate, ACorrectlySignedNewPlayerIsInstalledAndStarted) {
    for (const bool signatureOnServer : {false, true}) {
        SCOPED_TRACE(signatureOnServer ? "signature from the update server" : "signature beside the file");
        // A record from the round before would satisfy whatRan() at once and hide a program that
        // did not start.
        std::filesystem::remove(path("ran.txt"));
        writeProgram("Meadowlight", "old");
        writeFile(path("_Meadowlight"), program("new"));
        platform::crypto::SignFileAs(path("_Meadowlight"), platform::crypto::kRolePlayer, "99.0", keys_.privateKeyHex);
        if (signatureOnServer) {
            // The signature is read from disk before it is deleted there. After that, the server
            // is the one place to get it.
            server_.serveFile("_Meadowlight.sig", readFile(path("_Meadowlight.sig")));
            std::filesystem::remove(path("_Meadowlight.sig"));
        }
        setUpload(1, "left alone");
        messages_.clear();

        Form1 form(recordMessage());
        form.RunDownload(Words({"APPLICATION"}));

        EXPECT_EQ(messages_, std::vector<QString>{QStringLiteral("Update Successful.  Restarting Meadowlight")});
        EXPECT_TRUE(readFile(path("Meadowlight")) == program("new"));
        EXPECT_FALSE(exists("_Meadowlight"));
        EXPECT_FALSE(exists("_Meadowlight.sig"));
        EXPECT_EQ(whatRan(), "new");
        EXPECT_EQ(upload(), (std::pair<std::int64_t, std::string>{1, "left alone"}));
        // The manifest of the installed player stays beside it: a replay of the same version is
        // refused from now on.
        EXPECT_EQ(platform::crypto::InstalledVersion(path("Meadowlight"), platform::crypto::kRolePlayer,
                                                     keys_.publicKeyHex, "1.0"),
                  "99.0");
        // Without this, the second round would offer 99.0 over an installed 99.0 and be refused.
        std::filesystem::remove(path("Meadowlight.sig"));
    }
}

TEST_F(ProgramUpdate, ABadlySignedNewPlayerIsDeletedAndTheInstalledOneStartsAgain) {
    const auto otherKeys = platform::crypto::GenerateKeyPair();
    // The trace prints the fault as its number, counted from 0 in this order: 3 is NoNewFile and 6
    // is SameVersionAsInstalled.
    enum Fault { OtherKey, TamperedAfterSigning, NoSignature, NoNewFile, SignedAsDownloader, OlderVersion,
                 SameVersionAsInstalled, NoPublicKey };
    for (const Fault fault : {OtherKey, TamperedAfterSigning, NoSignature, NoNewFile, SignedAsDownloader, OlderVersion,
                              SameVersionAsInstalled, NoPublicKey}) {
        SCOPED_TRACE(fault);
        std::filesystem::remove(path("ran.txt"));
        if (fault == NoPublicKey) {
            // The public key is not put back, so this fault has to stay last in the list; a later
            // one would be refused for the missing key and not for its own reason.
            keys_.publicKeyHex.clear();
            pointAt(server_.base());
        }
        if (fault != NoNewFile) {
            writeFile(path("_Meadowlight"), program("new"));
            const char* role = fault == SignedAsDownloader ? platform::crypto::kRoleDownloader : platform::crypto::kRolePlayer;
            // The usual version is 99.0, high enough that the version cannot be why the other
            // faults are refused.
            const char* version = fault == OlderVersion ? "0.0.1" : fault == SameVersionAsInstalled ? "7.0" : "99.0";
            // Signing the installed player leaves a manifest with 7.0 beside it. The new file,
            // also 7.0, is then correctly signed but no newer, and that alone must be enough to
            // refuse it.
            if (fault == SameVersionAsInstalled)
                platform::crypto::SignFileAs(path("Meadowlight"), platform::crypto::kRolePlayer, "7.0", keys_.privateKeyHex);
            if (fault != NoSignature)
                platform::crypto::SignFileAs(path("_Meadowlight"), role, version,
                                             fault == OtherKey ? otherKeys.privateKeyHex : keys_.privateKeyHex);
            // The file is rewritten after signing, so the signature beside it belongs to other
            // content.
            if (fault == TamperedAfterSigning) writeFile(path("_Meadowlight"), program("evil"));
        }
        messages_.clear();

        Form1 form(recordMessage());
        form.RunDownload(Words({"APPLICATION"}));

        EXPECT_TRUE(readFile(path("Meadowlight")) == program("old"));
        EXPECT_FALSE(exists("_Meadowlight"));
        EXPECT_FALSE(exists("_Meadowlight.sig"));
        // A fatal check, because front() below needs at least one message. Even with no new file
        // at all the user is told once, and the old player is started again.
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_TRUE(messages_.front().startsWith(QStringLiteral("The new version of Meadowlight was not installed: ")))
            << messages_.front().toStdString();
        EXPECT_EQ(whatRan(), "old");
        std::filesystem::remove(path("Meadowlight.sig"));
    }
}

}  // namespace

// ---- The program itself --------------------------------------------------------------------------

TEST_F(SoundRuns, TheProgramServesASingleSoundRequestAndEnds) {
    const QString program = QStringLiteral(MEADOWLIGHT_PROGRAM_DIR "/MeadowlightFetch");
    if (!QFileInfo::exists(program)) GTEST_SKIP() << "MeadowlightFetch is not built";
    makeMissing("1015");
    setUpload(1, "Tawny Owl");
    // Started without arguments, the program must end normally and ask for nothing. The second
    // start makes the real request, so the server sees one key from two starts.
    for (const QStringList& arguments : {QStringList{}, QStringList{QStringLiteral("Z"), QStringLiteral("1015")}}) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // This points the separate process at the fixture's folder, so that it works on the same
        // tables and files the test checks afterwards.
        env.insert(QStringLiteral("MEADOWLIGHT_HOME"), folder_);
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
    }
    EXPECT_EQ(server_.keys(), std::vector<std::string>{"1015"});
    EXPECT_TRUE(readFile(path("snd/1015.msf")) == serverCopy_["1015"]);
    EXPECT_EQ(loadedEverywhere("1015"), std::string(environmentKeys().size(), '1'));
    EXPECT_EQ(upload(), (std::pair<std::int64_t, std::string>{0, "Tawny Owl"}));
}
