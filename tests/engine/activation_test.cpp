/*
 * Checks what happens when the program changes to another environment: settings go from its row in
 * e to the host's controls, its sounds into vSoundMatrix, its loops and timers start, and sounds
 * that can play are decoded ahead into the shared cache. Switch sets the current key and name
 * before it calls LoadEnvironment, which takes no arguments and works from those variables.
 * Further tests call the table loader and the channel count change directly.
 */
#include "EngineFixture.h"

#include "platform/sound/SoundFile.h"
#include "state/ProgramState.h"

using namespace enginetest;
using namespace ml;

namespace {

struct Activation : EngineTest {
    void Switch(const std::string& key, const std::string& name) {
        sCurrentEnvKey = key;
        sCurrentEnvName = name;
        engine::LoadEnvironment();
    }
    std::int64_t EColumn(const std::string& key, const std::string& column) {
        auto rs = oConn->execute("select " + column + " as v from e where b = ?", {key});
        // -999 tells a missing row from a column without a usable number, which gives -1.
        return rs.eof() ? -999 : rs.field("v").toInt(-1);
    }
};

}  // namespace

TEST_F(Activation, NullColumnsGiveTheirDefaultsAndAreStoredBack) {
    // RandomRate and PopulationDensity are left out on purpose, so the load has to supply 2000 and
    // write it back. The blanks around the name must vanish from the captions.
    AddEnvironment("7", "  Shore  ", "MaxChannels, ApplyAllPan, ApplyAllVolume", {40, -1, 1});
    AddSound({.pk = "wave", .category = "Sound Loops", .c = 1}, "7");
    AddSound({.pk = "gull"}, "7");
    BuildPool(150);
    // These values differ from what a cleared control would hold, so the checks below can tell a
    // control left alone from one that was reset.
    host().Check1.value = 1;
    host().ctlCustomSlider2.value = 9;
    Switch("7", "  Shore  ");
    EXPECT_EQ(host().Slider4.Value(), 2000);
    EXPECT_EQ(host().HScrollbar1.Value(), 2000);
    EXPECT_EQ(EColumn("7", "PopulationDensity"), 2000);
    EXPECT_EQ(EColumn("7", "RandomRate"), 2000);
    EXPECT_EQ(host().ctlCustomSlider2.Value(), 9);   // Null pan rate: the slider keeps its value
    EXPECT_EQ(host().Check15.value, 0);
    EXPECT_EQ(host().VScroll2.value, 40);
    EXPECT_EQ(host().txtMaximumChannels.text, "40");
    EXPECT_EQ(lChannelCount, 150);                   // the pool keeps its size until Apply
    // Slot 0 exists besides channels 1 to 150, hence 151.
    EXPECT_EQ(oChannelBuffers.size(), 151u);
    EXPECT_EQ(host().Check1.value, 1);               // -1 leaves the box as it was
    EXPECT_EQ(host().Check2.value, 1);
    EXPECT_EQ(host().caption, "Finished Loading New Environment Shore");
    EXPECT_EQ(host().Frame14Caption, "Edit Sounds for Environment Shore");
    // AddSound stored h as 0, so the 1 shows that the load started the loop.
    EXPECT_EQ(Column("wave", "h", "7").toInt(0), 1);
    EXPECT_TRUE(engine::Timer1().Enabled());
    EXPECT_TRUE(engine::Timer2().Enabled());
    EXPECT_TRUE(engine::Timer8().Enabled());
    EXPECT_EQ(engine::Timer8().Interval(), 2000);
    auto rs = oConn->execute("select defaultEnvironment from master");
    EXPECT_EQ(rs.field("defaultEnvironment").toText(""), "7");
    ASSERT_TRUE(vSoundMatrix);
    EXPECT_EQ(vSoundMatrix->rows(), 2);
}

TEST_F(Activation, DuringStartUpOnlyTheCaptionsAndTheDefaultChange) {
    AddEnvironment("8", "Forest");
    AddSound({.pk = "owl", .category = "Sound Loops", .c = 1}, "8");
    BuildPool(6);
    // The flag is program-wide; it covers just the switch and must be cleared again, or later
    // loads would also be cut short.
    bMainFormLoading = true;
    Switch("8", "Forest");
    bMainFormLoading = false;
    EXPECT_EQ(Column("owl", "h", "8").toInt(0), 0);
    EXPECT_FALSE(engine::Timer1().Enabled());
    EXPECT_EQ(host().caption, "Finished Loading New Environment Forest");
    auto rs = oConn->execute("select defaultEnvironment from master");
    EXPECT_EQ(rs.field("defaultEnvironment").toText(""), "8");
}

TEST_F(Activation, KeyThatIsNotADigitStringNeverReachesAStatementAsAName) {
    BuildPool(6);
    AddSound({.pk = "a"});
    modX::LoadSoundTable();
    ASSERT_EQ(vSoundMatrix->rows(), 1);
    // An environment's key is also its table's name, which SQL cannot take as a bound parameter.
    // The closing bracket in this key would end a quoted name, so it has to be turned away before
    // a statement is built.
    Switch("1]; drop table e; --", "x");
    // The previous table stays, and e is still there.
    EXPECT_EQ(vSoundMatrix->rows(), 1);
    EXPECT_NO_THROW(oConn->execute("select count(*) from e"));
    auto rs = oConn->execute("select defaultEnvironment from master");
    EXPECT_EQ(rs.field("defaultEnvironment").toText(""), "1");
}

TEST_F(Activation, SwitchingToAnEnvironmentWithoutPlayableSoundsEmptiesTheTable) {
    AddSound({.pk = "a"});
    AddEnvironment("2", "Empty");
    // The environment has a row, but Loaded is 0, so nothing in it can play. The table becomes
    // empty instead of keeping the earlier rows, and the old key "a" is no longer found.
    AddSound({.pk = "b", .loaded = 0}, "2");
    BuildPool(6);
    modX::LoadSoundTable();
    EXPECT_FALSE(bNoLoadedSounds);
    Switch("2", "Empty");
    EXPECT_TRUE(bNoLoadedSounds);
    EXPECT_EQ(vSoundMatrix->rows(), 0);
    sCurrentSoundKey = "a";
    EXPECT_EQ(modX::FindSoundRow(), -1);
}

TEST_F(Activation, SoundTableRowsOrderByCategoryThenTitleAndKeysMatchWithoutBlanks) {
    AddSound({.pk = "k2", .category = "Birds", .title = "robin"});
    AddSound({.pk = "k1", .category = "Birds", .title = "Robin "});
    AddSound({.pk = "k0", .category = "Alpha", .title = "Zed"});
    modX::LoadSoundTable();
    ASSERT_EQ(vSoundMatrix->rows(), 3);
    EXPECT_EQ(vSoundMatrix->key(0), "k0");
    sCurrentSoundKey = " k1  ";
    // "robin" and "Robin " differ in case and a trailing blank alone, so the test accepts k1 in
    // row 1 or 2. Blanks around the key looked up are ignored, but its case counts.
    EXPECT_GE(modX::FindSoundRow(), 1);
    sCurrentSoundKey = "K1";
    EXPECT_EQ(modX::FindSoundRow(), -1);
    bMainFormLoading = true;
    sCurrentEnvKey = "99";
    modX::LoadSoundTable();
    bMainFormLoading = false;
    EXPECT_EQ(vSoundMatrix->rows(), 3);
    modX::LoadSoundTable();  // no table "99": the previous table stays
    EXPECT_EQ(vSoundMatrix->rows(), 3);
}

TEST_F(Activation, ApplyingANewChannelCountRebuildsThePoolAndRestartsTheLoops) {
    AddSound({.pk = "rain", .category = "Sound Loops", .c = 1});
    BuildPool(10);
    modX::StartLoopedSounds();
    // Moving the scroll bar changes the text alone; the count stays 10 until ApplyMaxChannels,
    // which builds slots 0 to 5 and so six entries per array.
    host().VScroll2.SetValue(5);
    EXPECT_EQ(host().txtMaximumChannels.text, "5");
    EXPECT_EQ(lChannelCount, 10);
    engine::ApplyMaxChannels();
    EXPECT_EQ(lChannelCount, 5);
    EXPECT_EQ(oChannelBuffers.size(), 6u);
    EXPECT_EQ(bChannelFading.size(), 6u);
    EXPECT_EQ(host().ProgressBar1.max, 5);
    EXPECT_EQ(Column("rain", "h").toInt(0), 1);
    EXPECT_EQ(host().caption, "Preferences");
}

TEST_F(Activation, AnEnvironmentsPlayableSoundsAreDecodedWhenItLoadsNotAtTheirFirstPlay) {
    using platform::sound::SoundCache;
    AddEnvironment("2", "Shore");
    AddSound({.pk = "gull"}, "2");
    AddSound({.pk = "tern"}, "2");
    AddSound({.pk = "never", .g = 1}, "2");
    // Files are written for the four sounds that must stay out as well, so their absence from the
    // cache comes from the row's values and not from a missing file.
    AddSound({.pk = "absent", .loaded = 0}, "2");
    AddSound({.pk = "rarest", .c = 0}, "2");
    AddSound({.pk = "swell", .category = "Sound Loops", .c = 0}, "2");
    BuildPool(6);
    // The cache is shared by the whole process, so it is emptied before the switch; decoding runs
    // in the background and has to finish before holds() is asked.
    SoundCache::shared().clear();
    Switch("2", "Shore");
    SoundCache::shared().waitForPrefetch();
    EXPECT_TRUE(SoundCache::shared().holds(SndPath("gull.msf")));
    EXPECT_TRUE(SoundCache::shared().holds(SndPath("tern.msf")));
    EXPECT_FALSE(SoundCache::shared().holds(SndPath("never.msf"))) << "a sound that never plays takes no memory";
    EXPECT_FALSE(SoundCache::shared().holds(SndPath("absent.msf")));
    EXPECT_FALSE(SoundCache::shared().holds(SndPath("rarest.msf"))) << "a sound of rarity nought is never drawn";
    EXPECT_FALSE(SoundCache::shared().holds(SndPath("swell.msf"))) << "a loop that is off takes no memory";
}

TEST_F(Activation, UnderMuteAllTheOneShotsAreDecodedOnlyWhenTheBoxIsCleared) {
    using platform::sound::SoundCache;
    AddEnvironment("2", "Shore");
    AddSound({.pk = "gull"}, "2");
    BuildPool(6);
    host().Check7.SetValue(1);
    // The box is set first and ToggleMuteAll called after it, both here and when muting ends. The
    // second call must start the decoding itself, as no further switch follows.
    engine::ToggleMuteAll();
    SoundCache::shared().clear();
    Switch("2", "Shore");
    SoundCache::shared().waitForPrefetch();
    EXPECT_FALSE(SoundCache::shared().holds(SndPath("gull.msf"))) << "nothing plays under Mute All";
    host().Check7.SetValue(0);
    engine::ToggleMuteAll();
    SoundCache::shared().waitForPrefetch();
    EXPECT_TRUE(SoundCache::shared().holds(SndPath("gull.msf")));
}
