// The take-over of sound files announced by markers in tmp/: the length cases, a file still being
// written left alone, and a stuck marker that does not hold up the others.

#include <QDateTime>
#include <QFile>

#include "fetch/fetch_fixture.h"
#include "state/ProgramState.h"
#include "state/ProgramTimer.h"
#include "updates/TakeOver.h"

namespace {

using fetchtest::readFile;
using fetchtest::writeFile;

class TakeOverTest : public fetchtest::FetchFixture {
protected:
    void SetUp() override {
        FetchFixture::SetUp();
        setEverywhere("loaded = 1", {});
        server_.serveFile("envlist.txt", "");
        server_.serveFile("fidlist.txt", "");
        ml::oConn = platform::db::Connection::open(path("main.mdb"), platform::Config().databasePassword.toStdString());
        std::filesystem::create_directories(path("tmp"));
        page.Timer7 = &timer7;
        page.autoUpdate = [this] { return autoUpdate; };
        page.populateSounds = [this] { ++populated; };
        timer7.SetInterval(5000);
    }
    void TearDown() override {
        timer7.SetEnabled(false);
        ml::oConn.reset();
        FetchFixture::TearDown();
    }
    // The sound's file set aside, the sound marked missing, its file placed back with `delta` bytes
    // more or less and dated `age` ms ago, and the marker written.
    void announce(const std::string& key, int delta, int ageMs = 10000) {
        if (!original_.count(key)) original_[key] = readFile(path("snd/" + key + ".msf"));
        std::string body = original_[key];
        setEverywhere("loaded = 0 where pk = ?", {key});
        if (delta < 0) body.resize(body.size() + delta);
        else body.append(delta, 'x');
        writeFile(path("snd/" + key + ".msf"), body);
        QFile f(QString::fromStdString(path("snd/" + key + ".msf")));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime::currentDateTime().addMSecs(-ageMs), QFileDevice::FileModificationTime);
        writeFile(path("tmp/" + key), "");
    }
    void tick() { ml::updates::ImportDownloadedSounds(page); }

    ml::ProgramTimer timer7{"Timer7"};
    ml::updates::TakeOverPage page;
    bool autoUpdate = true;
    int populated = 0;
    std::map<std::string, std::string> original_;
};

}  // namespace

TEST_F(TakeOverTest, TheLengthDecidesWhetherTheFileIsTakenOver) {
    struct Case {
        const char* name;
        int delta;
        bool takenOver;
    } cases[] = {{"exact length", 0, true}, {"one byte short", -1, false}, {"one byte long", 1, false}};
    const std::string all(environmentKeys().size(), '1');
    const std::string none(environmentKeys().size(), '0');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        announce("1007", c.delta);
        tick();
        EXPECT_EQ(timer7.Interval(), 3000);
        EXPECT_EQ(loadedEverywhere("1007"), c.takenOver ? all : none);
        EXPECT_EQ(exists("tmp/1007"), !c.takenOver);
        EXPECT_EQ(exists("snd/1007.msf"), c.takenOver);
        std::filesystem::remove(path("tmp/1007"));
    }
}

TEST_F(TakeOverTest, AFileStillBeingWrittenIsLeftAloneAndAStuckMarkerHoldsUpNoOther) {
    announce("1001", -5, 0);      // written just now: it may still grow
    announce("1007", 0);
    writeFile(path("tmp/0999"), "");  // a marker without a sound file, first in name order
    tick();
    EXPECT_EQ(loadedEverywhere("1007"), std::string(environmentKeys().size(), '1'));
    EXPECT_FALSE(exists("tmp/1007"));
    EXPECT_TRUE(exists("snd/1001.msf"));  // not thrown away while it may be written
    EXPECT_TRUE(exists("tmp/1001"));
    EXPECT_TRUE(exists("tmp/0999"));
}

TEST_F(TakeOverTest, NothingHappensWithAutomaticUpdatesOffAndTheTimerStopsWhenNothingIsMissing) {
    announce("1007", 0);
    autoUpdate = false;
    tick();
    EXPECT_TRUE(exists("tmp/1007"));
    EXPECT_EQ(timer7.Interval(), 5000);

    autoUpdate = true;
    setEverywhere("loaded = 1", {});
    timer7.SetEnabled(true);
    tick();
    EXPECT_FALSE(timer7.Enabled());
    EXPECT_EQ(populated, 1);
    EXPECT_TRUE(exists("tmp/1007"));
}
