// The start-up checks on a real file set: the sound-file check, the folder test, the database
// check and the status line.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include "startup_fixture.h"

namespace {

using startup_test::StartupTest;

// The checks are called directly here instead of through Run(), so SetUp itself provides what they
// need: the open connection in ml::oConn and a splash window marked as shown. The observer
// collects each reported status text in texts, in order.
class StartupChecks : public StartupTest {
public:
    void SetUp() override {
        StartupTest::SetUp();
        // This has to follow the base SetUp, which builds main.mdb and loads the configuration
        // holding its password.
        ml::oConn = platform::db::Connection::open((folder + "/main.mdb").toStdString(),
                                                   platform::Config().databasePassword.toStdString());
        splash = std::make_unique<ml::frmLogo>();
        splash->show();
        splash->MarkSplashShown();
        ml::startup::SetStatusObserver([this](const QString& t) { texts.push_back(t); });
    }
    void TearDown() override {
        // The splash goes first; the base TearDown then removes the observer, which writes into
        // texts, before that member is destroyed.
        splash.reset();
        StartupTest::TearDown();
    }

    std::int64_t Loaded(const std::string& table, const std::string& pk) {
        // A table name cannot be a bound parameter, so it is joined into the statement, while pk
        // is bound. The fallback of -1 keeps an unreadable value from passing as 0 or 1.
        auto rs = ml::Conn().execute("select loaded from [" + table + "] where pk = ?", {pk});
        return rs.field("loaded").toInt(-1);
    }
    void Shorten(const QString& pk) {
        QFile f(Path("snd/" + pk + ".msf"));
        ASSERT_TRUE(f.resize(f.size() - 1));
    }

    std::unique_ptr<ml::frmLogo> splash;
    std::vector<QString> texts;
};

TEST_F(StartupChecks, SoundFileCheckMarksValidFilesDeletesShortServerSoundsAndKeepsTheUsersOwn) {
    // 1001 missing; 1007 a server sound one byte short; 1009 the user's own sound one byte short;
    // 1015 a file that cannot be read.
    ASSERT_TRUE(QFile::remove(Path("snd/1001.msf")));
    Shorten("1007");
    Shorten("1009");
    // The mark goes into both tables because the check walks both environments, and 1009 has to
    // count as the user's own in each.
    ml::Conn().execute("update [1] set private = 1 where pk = '1009'");
    ml::Conn().execute("update [2] set private = 1 where pk = '1009'");
    ASSERT_TRUE(QFile::remove(Path("snd/1015.msf")));
    // Permission bits do not stop root from reading, but a folder cannot be read as a file, so
    // both branches give an unreadable 1015.
    if (::geteuid() == 0) {
        ASSERT_TRUE(QDir().mkdir(Path("snd/1015.msf")));  // root reads every file: a folder stands in
    } else {
        QFile f(Path("snd/1015.msf"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("RIFF");
        f.close();
        ASSERT_TRUE(f.setPermissions(QFileDevice::Permissions()));
    }
    auto rs = ml::Conn().execute("select count(*) as n from [2]");
    const std::int64_t rows = rs.field("n").toInt(0);

    const std::int32_t valid = ml::FileIO::ValidateSoundFiles();

    // The result matches table 2 alone, not the sum of both tables: with 100 rows there it would
    // be 96.
    EXPECT_EQ(valid, rows - 4);
    for (const std::string table : {"1", "2"}) {
        SCOPED_TRACE(table);
        for (const char* pk : {"1001", "1007", "1009", "1015"}) EXPECT_EQ(Loaded(table, pk), 0) << pk;
        EXPECT_EQ(Loaded(table, "1025"), 1);
    }
    EXPECT_FALSE(QFileInfo::exists(Path("snd/1007.msf")));
    EXPECT_TRUE(QFileInfo::exists(Path("snd/1009.msf")));
    // The last environment: 1001, 1015 and the deleted 1007 are missing; 1009 is present.
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "3 Missing 3 Sound Files!");
    EXPECT_TRUE(texts.front().startsWith("Validating Spring Meadow "));
}

TEST_F(StartupChecks, EscapeBeforeTheSoundFileCheckWalksNoEnvironment) {
    ml::bSplashEscape = true;
    EXPECT_EQ(ml::FileIO::ValidateSoundFiles(), 0);
    auto rs = ml::Conn().execute("select count(*) as n from [1] where loaded <> 0");
    EXPECT_EQ(rs.field("n").toInt(-1), 0);
    EXPECT_TRUE(texts.empty());
}

TEST_F(StartupChecks, IsDirectoryIsTrueOnlyForAnExistingFolder) {
    EXPECT_TRUE(ml::Module1::IsDirectory(Path("snd")));
    EXPECT_FALSE(ml::Module1::IsDirectory(Path("main.mdb")));
    EXPECT_FALSE(ml::Module1::IsDirectory(Path("no-such-folder")));
    // QDir takes an empty path as the working directory, which exists, so the empty string needs
    // its own case.
    EXPECT_FALSE(ml::Module1::IsDirectory(QString()));
}

TEST_F(StartupChecks, PresentDatabaseIsNotFetched) {
    ml::Module1::CheckDatabase();
    // Comparing the whole list also proves that no fetch was reported between the two texts.
    EXPECT_EQ(texts, (std::vector<QString>{"Checking Database dependencies.", "Database intact."}));
}

TEST_F(StartupChecks, StatusLineShowsEachTextOnlyWhileTheSplashIsShown) {
    ml::Module1::SetSplashStatus("Loading Profiles");
    EXPECT_EQ(splash->Label1->text(), "Loading Profiles");
    splash->close();
    EXPECT_FALSE(ml::bSplashVisible);
    // The closed window still exists because splash owns it, so its label can be read to show that
    // the text did not change.
    ml::Module1::SetSplashStatus("Initializing GUI");
    EXPECT_EQ(splash->Label1->text(), "Loading Profiles");
    splash.reset();
    ml::Module1::SetSplashStatus("Initializing GUI");
    EXPECT_EQ(ml::frmLogo::Instance(), nullptr);
    // Of the three calls only the first reached the observer; those after the close and after the
    // destruction reported nothing.
    EXPECT_EQ(texts.size(), 1u);
}

}  // namespace
