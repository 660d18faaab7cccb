// The start-up sequence over a real program folder: its branches, its fetches, the sound output,
// the stored environment, and a second run after a change of the output device.
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>

#include "version.h"

#include "startup_fixture.h"

namespace {

using startup_test::StartupTest;

TEST_F(StartupTest, ShippedFolderStartsOnTheStoredPageWithLoopsFadingAndTimersArmed) {
    ASSERT_EQ(Run(), ml::startup::InitResult::Completed);
    EXPECT_TRUE(answers->prompts().empty());
    EXPECT_EQ(ml::sCurrentEnvKey, "1");
    EXPECT_EQ(ml::sCurrentEnvName, "Spring Meadow");
    EXPECT_EQ(ml::sMainCaption, "Current Environment: Spring Meadow");
    EXPECT_EQ(form->windowTitle().toStdString(), "Current Environment: Spring Meadow");
    EXPECT_EQ(ShownPanels(), std::vector<std::string>{"Frame19"});
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(ml::bDirectSoundReady);
    EXPECT_FALSE(ml::bNoLoadedSounds);
    EXPECT_FALSE(ml::bStartingUp);
    EXPECT_FALSE(ml::bMainFormLoading);
    EXPECT_FALSE(ml::bSuppressSelectionPreview);
    // The fade engine runs on the environment's fade rate / 5; the schedulers and the drift run.
    auto& host = ml::engine::Host();
    EXPECT_EQ(host.HScrollBarFade.Value(), 1000);
    EXPECT_TRUE(ml::engine::Timer12().Enabled());
    EXPECT_EQ(ml::engine::Timer12().Interval(), 200);
    EXPECT_TRUE(ml::engine::Timer8().Enabled());
    EXPECT_TRUE(ml::engine::Timer1().Enabled());
    EXPECT_TRUE(form->TimerSeconds.Enabled());
    // The environment's channel count and density are in the Preferences controls.
    EXPECT_EQ(ml::lChannelCount, 32);
    EXPECT_EQ(host.txtMaximumChannels.text, "32");
    EXPECT_EQ(host.Slider4.Value(), 6000);
    // The stored loops of the environment play.
    int looping = 0;
    for (std::int32_t slot = 0; slot <= ml::lChannelCount; ++slot)
        if (auto* b = ml::DX8Sound::Buffer(slot); b && (b->getStatus().value_or(0) & 4)) ++looping;
    EXPECT_GT(looping, 0);
    // The loop columns of every table were cleared and set again by the loops that started.
    EXPECT_EQ(Master("checkintegrity"), "0");
}

// The first page by the rules of the sequence, one case per row.
struct FirstPageCase {
    const char* name;
    std::function<void(StartupTest&)> prepare;
    std::vector<std::string> panels;
    const char* promptStart;  // a prompt that must be shown, or nullptr for none at all
    int answer = 0;           // the answer to the first question, 0 for none
};

class FirstPage : public StartupTest, public ::testing::WithParamInterface<FirstPageCase> {};

TEST_P(FirstPage, OpensThePageItsRuleNames) {
    const FirstPageCase& c = GetParam();
    c.prepare(*this);
    if (c.answer) answers->answer(c.answer);
    ASSERT_EQ(Run(), ml::startup::InitResult::Completed);
    EXPECT_EQ(ShownPanels(), c.panels);
    EXPECT_TRUE(form->isVisible());
    if (c.promptStart)
        EXPECT_TRUE(PromptShown(c.promptStart));
    else
        EXPECT_TRUE(answers->prompts().empty());
    // The fade engine is armed in every branch, the first-time download offer included.
    EXPECT_TRUE(ml::engine::Timer12().Enabled());
    EXPECT_EQ(ml::engine::Timer12().Interval(), ml::engine::Host().HScrollBarFade.Value() / 5);
    EXPECT_EQ(programEnds, 0);
}

void RemoveSoundFiles(StartupTest& t) {
    for (const QString& f : QDir(t.Path("snd")).entryList({"*.msf"}, QDir::Files))
        if (f != "buffer.msf") QFile::remove(t.Path("snd/") + f);
}

INSTANTIATE_TEST_SUITE_P(
    StartupTest, FirstPage,
    ::testing::Values(
        FirstPageCase{"StoredPage", [](StartupTest& t) { t.SetMaster("currenttoolbaritem = 'Preferences'"); },
                      {"framePreferences"}, nullptr},
        FirstPageCase{"NoStoredPage", [](StartupTest& t) { t.SetMaster("currenttoolbaritem = Null"); }, {"Frame19"},
                      nullptr},
        FirstPageCase{"StoredKeyThatIsNoPage", [](StartupTest& t) { t.SetMaster("currenttoolbaritem = 'background'"); },
                      {"Frame19"}, nullptr},
        FirstPageCase{"StartOnLaunch",
                      [](StartupTest& t) { t.SetMaster("startwithslideshow = 1, currenttoolbaritem = 'Preferences'"); },
                      {"Frame19"}, nullptr},
        FirstPageCase{"ValidationFindsNoFile",
                      [](StartupTest& t) {
                          t.SetMaster("checkintegrity = 1, donotalertnewfiles = 1, currenttoolbaritem = 'Preferences'");
                          RemoveSoundFiles(t);
                      },
                      {"Frame21"}, "Meadowlight has detected no sound files are present.", ml::vbNo},
        FirstPageCase{"ServerSoundsStillToDownload",
                      [](StartupTest& t) {
                          t.WithDatabase(
                              [](platform::db::Connection& c) { c.execute("update [1] set loaded = 0 where a = 'Birds'"); });
                      },
                      // Networking opens first; the stored page follows it.
                      {"Frame19"}, "At least "},
        FirstPageCase{"NoPlayableSound",
                      [](StartupTest& t) {
                          t.WithDatabase([](platform::db::Connection& c) {
                              c.execute("update [1] set loaded = 0");
                              c.execute("update master set donotalertnewfiles = 1");
                          });
                      },
                      {"Frame19"}, "Meadowlight has detected no sound files are present.", ml::vbNo}),
    [](const ::testing::TestParamInfo<FirstPageCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST_F(StartupTest, StoredEnvironmentFallsBackToTheFirstOrTheLargestKey) {
    struct Case {
        const char* stored;  // SQL literal
        const char* current;
        const char* storedAfter;
    };
    const Case cases[] = {{"Null", "1", "<null>"}, {"'-5'", "1", "-5"}, {"'2'", "2", "2"}, {"'99'", "2", "2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        TearDown();
        SetUp();
        SetMaster(std::string("defaultEnvironment = ") + c.stored);
        ASSERT_EQ(Run(), ml::startup::InitResult::Completed);
        EXPECT_EQ(ml::sCurrentEnvKey, c.current);
        EXPECT_EQ(ml::sMainCaption, c.current == std::string("1") ? "Current Environment: Spring Meadow"
                                                                   : "Current Environment: Forest Night");
        // Only a key that names no environment is replaced in the row.
        EXPECT_EQ(Master("defaultEnvironment"), c.storedAfter);
    }
}

TEST_F(StartupTest, VersionFileIsWrittenOnlyWhenMissingAndTmpIsEmptied) {
    ASSERT_TRUE(QFile::remove(Path("CurrentVersion.txt")));
    for (const char* name : {"a", "b", "1042"}) {
        QFile f(Path(QString("tmp/") + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(Run(), ml::startup::InitResult::Completed);
    QFile version(Path("CurrentVersion.txt"));
    ASSERT_TRUE(version.open(QIODevice::ReadOnly));
    EXPECT_EQ(version.readAll().toStdString(), MEADOWLIGHT_VERSION_TEXT "\n");
    version.close();
    EXPECT_TRUE(QDir(Path("tmp")).entryList(QDir::Files).isEmpty());

    // Present: left as it is.
    ASSERT_TRUE(version.open(QIODevice::WriteOnly | QIODevice::Truncate));
    version.write("0.9.1\n");
    version.close();
    ASSERT_EQ(Run(), ml::startup::InitResult::Completed);
    ASSERT_TRUE(version.open(QIODevice::ReadOnly));
    EXPECT_EQ(version.readAll().toStdString(), "0.9.1\n");
}

TEST_F(StartupTest, FirstRunPointsPicturePathsIntoTheProgramFoldersImages) {
    ml::registry::Save(ml::registry::kPicturePathsRebuilt, "");
    WithDatabase([](platform::db::Connection& c) {
        c.execute("update imagedata set location = 'D:\\pics\\a b.jpg' where pid = (select min(pid) from imagedata)");
        c.execute("update imagedata set location = 'it''s.jpg' where pid = (select max(pid) from imagedata)");
    });
    ASSERT_EQ(Run(), ml::startup::InitResult::Completed);
    auto rs = ml::Conn().execute("select location from imagedata order by pid");
    std::vector<std::string> locations;
    for (; !rs.eof(); rs.moveNext()) locations.push_back(rs.field("location").toText(""));
    ASSERT_GE(locations.size(), 2u);
    EXPECT_EQ(locations.front(), (folder + "/Images/a b.jpg").toStdString());
    EXPECT_EQ(locations.back(), (folder + "/Images/it's.jpg").toStdString());
    auto sounds = ml::Conn().execute("select pk, location from imagedatasounds");
    for (; !sounds.eof(); sounds.moveNext()) {
        const std::string location = sounds.field("location").toText("");
        EXPECT_EQ(location.rfind((folder + "/Images/").toStdString(), 0), 0u) << location;
        auto link = ml::Conn().execute("select imagelink from [2] where pk = ?", {sounds.field("pk")});
        EXPECT_EQ(link.field("imagelink").toText(""), location);
    }
    EXPECT_EQ(ml::registry::Read(ml::registry::kPicturePathsRebuilt), "X");
}

TEST_F(StartupTest, EachRunClearsAnEarlierEscapeSoTheCheckWalksAgain) {
    SetMaster("checkintegrity = 1, currenttoolbaritem = 'Preferences'");
    ml::bSplashEscape = true;
    ASSERT_EQ(Run(), ml::startup::InitResult::Completed);
    // The check ran and found valid files: the stored page opens, not "Networking".
    EXPECT_EQ(ShownPanels(), std::vector<std::string>{"framePreferences"});
    auto rs = ml::Conn().execute("select count(*) as n from [1] where loaded = 1");
    EXPECT_GT(rs.field("n").toInt(0), 0);
    EXPECT_TRUE(ml::startup::Preferences(*form).Check17->isChecked());
    EXPECT_EQ(Master("checkintegrity"), "0");
}

TEST_F(StartupTest, ChangeOfTheOutputDeviceRunsTheSequenceOnceOnANewConnection) {
    ASSERT_EQ(Run(), ml::startup::InitResult::Completed);
    ml::preferences::PreferencesPanel& prefs = ml::startup::Preferences(*form);
    EXPECT_FALSE(prefs.Combo4->isEditable());
    const platform::db::Connection* before = ml::oConn.get();
    int runs = 0;
    const auto sequence = prefs.onDeviceChanged;
    prefs.onDeviceChanged = [&] {
        ++runs;
        sequence();
    };
    prefs.SetDeviceList({"Primary Sound Driver", "USB Headset"});
    prefs.Combo4->setCurrentIndex(1);  // the user's choice
    EXPECT_EQ(runs, 1);
    EXPECT_NE(ml::oConn.get(), before);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Master("defaultdriver"), "USB Headset");
    // The rebuilt list holds the devices there are; the stored one is not among them, so the first
    // is chosen and nothing runs again.
    EXPECT_EQ(prefs.Combo4->currentIndex(), 0);
    EXPECT_TRUE(ml::bDirectSoundReady);
    EXPECT_TRUE(ml::engine::Timer12().Enabled());
    EXPECT_EQ(programEnds, 0);
}

}  // namespace
