// Both recorder windows on a real program folder and database, recording through SDL's disk
// driver, which feeds a known input file as the sound input.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QTest>

#include <sndfile.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "content/ContentBuilder.h"
#include "engine/Engine.h"
#include "library/EditSoundsPanel.h"
#include "library/LiveRecorder.h"
#include "library/Recorder.h"
#include "platform/settings/ProgramConfig.h"
#include "platform/settings/ProgramFolder.h"
#include "platform/settings/UserSettings.h"
#include "platform/sound/Capture.h"
#include "platform/sound/DirectSound.h"
#include "shell/ui/MsgBox.h"
#include "state/FrameState.h"
#include "state/ProgramState.h"
#include "store/database.h"

namespace {

// The sound input of this test program: SDL's disk driver reading a file the tests write. It must
// be chosen before anything starts SDL's audio.
const std::string& InputFile()
{
    // The static is built on the first call, so the initializer of kDiskDriver below can use it
    // before main runs. The process id in the name keeps two runs at the same time from writing
    // each other's input.
    static const std::string path = QDir::tempPath().toStdString() + "/meadowlight-capture-in-" +
                                    std::to_string(::getpid()) + ".raw";
    return path;
}

// The lambda runs during static initialization, ahead of any test body. The last argument 1 makes
// setenv replace a value already in the environment, so a driver chosen outside cannot win.
// Playback output is sent to /dev/null.
const bool kDiskDriver = [] {
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILEIN", InputFile().c_str(), 1);
    ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    return true;
}();

// A known signal: a byte ramp that never repeats within a few seconds' worth of the formats used.
std::vector<std::uint8_t> WriteInput(std::size_t bytes)
{
    std::vector<std::uint8_t> data(bytes);
    // Multiplying by 31 scatters neighbouring bytes, and i / 251 shifts the pattern by one every
    // 251 bytes. Bytes 0, 1 and 9 become 0, 31 and 23 (279 & 255). Byte 256 becomes 1, not 0 as at
    // the start, so a recording that is offset or has a gap shows up in a byte comparison.
    for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>((i * 31 + i / 251) & 0xff);
    QFile f(QString::fromStdString(InputFile()));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size()));
    return data;
}

// The zero defaults are what ReadWave returns for a file it cannot open or does not recognise, so
// the callers' checks of the format then fail instead of reading stale values.
struct WaveInfo {
    int rate = 0, channels = 0, bits = 0, align = 0, bytesPerSec = 0, formatTag = 0;
    std::vector<std::uint8_t> data;
};

// The top byte is cast before the shift because a plain int shifted by 24 could run into the sign
// bit. The bytes 44 AC 00 00 (hex) give 44100. Four readable bytes are needed at p.
std::uint32_t Le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
int Le16(const std::uint8_t* p) { return p[0] | p[1] << 8; }

// The header fields and sample bytes of a PCM WAVE file, read by hand.
WaveInfo ReadWave(const QString& path)
{
    WaveInfo w;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return w;
    const QByteArray all = f.readAll();
    const auto* p = reinterpret_cast<const std::uint8_t*>(all.constData());
    if (all.size() < 12 || all.left(4) != "RIFF" || all.mid(8, 4) != "WAVE") return w;
    // The RIFF size field counts what follows the first 8 bytes, so a header that was not updated
    // after the samples were written fails here.
    EXPECT_EQ(Le32(p + 4), std::uint32_t(all.size() - 8));
    // Walks the chunks that follow the 12-byte RIFF header. Each has a 4-byte id and a 4-byte
    // size, and unknown ids are stepped over, so the order of the chunks does not matter.
    for (qsizetype at = 12; at + 8 <= all.size();) {
        const QByteArray id = all.mid(at, 4);
        const std::uint32_t size = Le32(p + at + 4);
        if (id == "fmt ") {
            w.formatTag = Le16(p + at + 8);
            w.channels = Le16(p + at + 10);
            w.rate = static_cast<int>(Le32(p + at + 12));
            w.bytesPerSec = static_cast<int>(Le32(p + at + 16));
            w.align = Le16(p + at + 20);
            w.bits = Le16(p + at + 22);
        } else if (id == "data") {
            // The copy is cut at the end of the file, so a data size larger than what is there
            // cannot read past the buffer.
            w.data.assign(p + at + 8, p + at + 8 + std::min<qsizetype>(size, all.size() - at - 8));
        }
        // Chunks are padded to an even length, and the padding byte is not part of the size: a
        // chunk of 5 bytes advances by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return w;
}

// Keeps the event loop turning for at least ms, so that widget timers and queued events run during
// a recording. A plain sleep would block them. The last round may overrun the time a little.
void Pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(10);
    }
}

// Gives each test a fresh program folder and database, and puts the process-wide state it changed
// back afterwards. The recorder hooks are replaced by counters, which lets a test see whether the
// sound list was refilled or the program was asked to end.
class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kDiskDriver);
        ASSERT_TRUE(dir_.isValid());
        content::BuildProgramFolder(dir_.path().toStdString(), {});
        platform::SetProgramFolderForTesting(dir_.path());
        // The order matters: the folder is built and selected first, then the configuration is
        // loaded, because opening the database needs the password from it.
        platform::ReloadConfig();
        ml::oConn = platform::db::Connection::open(dir_.filePath("main.mdb").toStdString(),
                                                   platform::Config().databasePassword.toStdString());
        // Puts the setting back to mono, since a test may have saved "2" before this one.
        platform::SaveSetting("Meadowlight", "StartUp", "Channels", "1");
        ml::library::ResetRecorderHooks();
        // Both hooks capture this, so they must not outlive the fixture; TearDown resets them.
        ml::library::Recorder().PopulateSounds = [this] { ++refills_; };
        ml::library::Recorder().EndProgram = [this] { ++ends_; };
        ml::bMciRecording = false;
        ml::bRecordingLive = false;
    }

    // Undoes global state that would otherwise leak into the next test: the device name, the save
    // dialog, the hooks and the recording flags. The connection is closed here, before the
    // destructor of dir_ removes the folder that holds the database.
    void TearDown() override
    {
        platform::sound::CaptureDevice::SetDeviceNameForTesting(std::nullopt);
        ml::frmSave::SaveDialog() = &ml::frmSave::ShowSaveDialog;
        ml::library::ResetRecorderHooks();
        ml::bMciRecording = false;
        ml::bRecordingLive = false;
        ml::oConn.reset();
        platform::SetProgramFolderForTesting({});
        QFile::remove(QString::fromStdString(InputFile()));
    }

    // Returns the full paths of the .msf files that have appeared since RememberSoundFiles,
    // leaving out buffer.msf. Hidden files are included, so a hidden leftover in the folder is
    // counted as well.
    std::vector<QString> SoundFiles() const
    {
        std::vector<QString> out;
        for (const QString& n : QDir(dir_.filePath("snd")).entryList({"*.msf"}, QDir::Files | QDir::Hidden))
            if (n != "buffer.msf" && !before_.contains(n)) out.push_back(dir_.filePath("snd/" + n));
        return out;
    }
    // Call this before recording. Without it before_ is empty, and sound files already in the
    // folder would be taken for new ones.
    void RememberSoundFiles() { before_ = QDir(dir_.filePath("snd")).entryList({"*.msf"}, QDir::Files); }

    void Touch(const char* marker)
    {
        QFile f(dir_.filePath(marker));
        // A failed ASSERT returns from this helper but not from the test that called it.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    // Looks the key up in every environment's table and counts the tables that have it. Callers
    // compare the result with the number of environments, so one missing row is noticed. The
    // value_or defaults turn a null column into a failed check, not an exception.
    std::int64_t UserDefinedRows(const std::string& key)
    {
        std::int64_t rows = 0;
        for (const store::EnvironmentRecord& env : store::ReadEnvironments(*ml::oConn)) {
            auto s = store::ReadSound(*ml::oConn, env.b, key);
            if (!s) continue;
            ++rows;
            EXPECT_EQ(s->a, "User Defined");
            EXPECT_EQ(s->c.value_or(-1), 500);
            EXPECT_EQ(s->d.value_or(-1), 50);
            EXPECT_EQ(s->e.value_or(-1), 50);
            EXPECT_EQ(s->Frequency.value_or(-1), 44100);
            EXPECT_EQ(s->Private.value_or(-1), 1);
            // Its file is there: the sound is playable and listed at once.
            EXPECT_EQ(s->Loaded.value_or(0), 1);
        }
        return rows;
    }

    QTemporaryDir dir_;
    QStringList before_;
    int refills_ = 0;
    int ends_ = 0;
};

// Returns null when no label has that object name, so a misspelt name crashes the caller instead
// of failing a check.
QLabel* Picture(QWidget& w, const char* name) { return w.findChild<QLabel*>(name); }

}  // namespace

// Records once in mono and once in stereo, then checks the same recording in three places: the
// WAVE header, the sample bytes and the database rows.
TEST_F(RecorderTest, ARecordingIsSavedWithItsFormatAndStandsInEveryEnvironmentTable)
{
    struct Case {
        const char* channels;
        int align;
        int bytesPerSec;
    };
    // The default setting records mono; "Channels" 2 gives alignment 2 and 88200 bytes a second.
    const Case cases[] = {{"1", 1, 44100}, {"2", 2, 88200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        platform::SaveSetting("Meadowlight", "StartUp", "Channels", c.channels);
        // Four seconds of input at the stereo rate of 88200 bytes a second, and eight at the mono
        // rate, which is well beyond the 700 ms recorded below.
        const std::vector<std::uint8_t> input = WriteInput(4 * 88200);
        RememberSoundFiles();
        ml::ui::ScriptedAnswers answers;
        // Queued before Stop is clicked, because the name is asked for while that click is being
        // handled.
        answers.type("Evening Thrush");
        ml::frmRecord w;
        ASSERT_TRUE(w.Ready());
        w.show();
        QTest::mouseClick(Picture(w, "Image2"), Qt::LeftButton);
        EXPECT_TRUE(ml::bMciRecording);
        EXPECT_TRUE(w.windowTitle().startsWith("Started at "));
        EXPECT_TRUE(Picture(w, "Label1a")->isVisible());
        Pump(700);
        QTest::mouseClick(Picture(w, "Image3"), Qt::LeftButton);
        EXPECT_FALSE(ml::bMciRecording);

        const std::vector<QString> files = SoundFiles();
        ASSERT_EQ(files.size(), 1u);
        const WaveInfo wave = ReadWave(files[0]);
        EXPECT_EQ(wave.formatTag, 1);
        EXPECT_EQ(wave.rate, 44100);
        EXPECT_EQ(wave.bits, 8);
        EXPECT_EQ(wave.channels, std::atoi(c.channels));
        EXPECT_EQ(wave.align, c.align);
        EXPECT_EQ(wave.bytesPerSec, c.bytesPerSec);
        // What was recorded is the input signal from its first byte on.
        ASSERT_GT(wave.data.size(), 1000u);
        // std::equal below takes its length from the recording, so the input must be at least as
        // long or it would be read past its end.
        ASSERT_LE(wave.data.size(), input.size());
        EXPECT_TRUE(std::equal(wave.data.begin(), wave.data.end(), input.begin()));

        // The file name without its extension is the key of the sound in the database.
        const QString key = QFileInfo(files[0]).completeBaseName();
        EXPECT_EQ(UserDefinedRows(key.toStdString()), static_cast<std::int64_t>(store::ReadEnvironments(*ml::oConn).size()));
        const auto row = store::ReadSound(*ml::oConn, "1", key.toStdString());
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->b, "Evening Thrush");
        EXPECT_EQ(row->FileLen.value_or(-1), QFileInfo(files[0]).size());
        EXPECT_EQ(answers.prompts().back(), "Imported successfully to Sound Category User Defined");
        EXPECT_FALSE(w.isVisible());
        QFile::remove(files[0]);
    }
    // One refill for each of the two saved recordings.
    EXPECT_EQ(refills_, 2);
}

TEST_F(RecorderTest, ARecordingPlaysThroughTheSoundLayer)
{
    WriteInput(2 * 44100);
    RememberSoundFiles();
    ml::ui::ScriptedAnswers answers;
    answers.type("Ramp");
    ml::frmRecord w;
    ASSERT_TRUE(w.Ready());
    QTest::mouseClick(Picture(w, "Image2"), Qt::LeftButton);
    Pump(500);
    QTest::mouseClick(Picture(w, "Image3"), Qt::LeftButton);
    const std::vector<QString> files = SoundFiles();
    ASSERT_EQ(files.size(), 1u);

    // The offline device renders into memory on request, so what is played can be measured without
    // a sound output.
    auto device = platform::sound::Device::createOffline();
    auto buffer = device->createSoundBufferFromFile(files[0].toStdString(), {});
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->sampleRate(), 44100u);
    ASSERT_TRUE(buffer->play(platform::sound::DSBPLAY_DEFAULT));
    std::vector<float> out(2 * 4800);
    device->render(out.data(), 4800);
    double energy = 0;
    for (float s : out) energy += double(s) * s;
    // The sum of squares over 9600 samples is 0 for silence. A total of 1.0 corresponds to an RMS
    // level of about 0.01, so the threshold tells a real signal from near silence.
    EXPECT_GT(energy, 1.0);
}

// An empty answer to the name question drops the recording: no file, no new row and no refill.
// Unlike after a save, the window stays visible, with both the start and the stop picture
// disabled.
TEST_F(RecorderTest, AnEmptyNameKeepsNothingAndLeavesTheWindowOpen)
{
    WriteInput(44100);
    RememberSoundFiles();
    const auto tablesBefore = store::ReadSounds(*ml::oConn, "1").size();
    ml::ui::ScriptedAnswers answers;
    answers.type("");
    ml::frmRecord w;
    ASSERT_TRUE(w.Ready());
    w.show();
    QTest::mouseClick(Picture(w, "Image2"), Qt::LeftButton);
    Pump(300);
    QTest::mouseClick(Picture(w, "Image3"), Qt::LeftButton);
    EXPECT_TRUE(SoundFiles().empty());
    EXPECT_EQ(store::ReadSounds(*ml::oConn, "1").size(), tablesBefore);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(Picture(w, "Image2")->isEnabled());
    EXPECT_FALSE(Picture(w, "Image3")->isEnabled());
    EXPECT_EQ(Picture(w, "Label6")->text(), "Stopped");
    EXPECT_TRUE(w.windowTitle().contains(" -- Recording Completed at "));
    EXPECT_EQ(refills_, 0);
}

TEST_F(RecorderTest, MarkerFilesStartStopAndEnd)
{
    WriteInput(4 * 44100);
    ml::ui::ScriptedAnswers answers;
    ml::frmRecord w;
    ASSERT_TRUE(w.Ready());
    // A start marker present when the window is open starts a recording within a tick.
    Touch("start");
    // Longer than two of the timer's 100 ms ticks, so the marker is found without calling
    // PollMarkerFiles directly.
    Pump(250);
    EXPECT_TRUE(ml::bMciRecording);
    EXPECT_FALSE(QFile::exists(dir_.filePath("start")));

    // Stop and start together stop one recording and start the next in the same tick.
    answers.type("");
    Touch("stop");
    Touch("start");
    // Called directly so that both markers are handled in a single pass. The flag is still true
    // afterwards only if stop is handled before start.
    w.PollMarkerFiles();
    EXPECT_TRUE(ml::bMciRecording);
    EXPECT_FALSE(QFile::exists(dir_.filePath("stop")));
    EXPECT_FALSE(QFile::exists(dir_.filePath("start")));
    // Exactly one box, the name question of the stopped recording; discarding it shows no message.
    ASSERT_EQ(answers.shown().size(), 1u);
    EXPECT_TRUE(answers.shown()[0].input);

    // A marker that is a link is not acted on.
    QFile::link(dir_.filePath("main.mdb"), dir_.filePath("end"));
    w.PollMarkerFiles();
    EXPECT_EQ(ends_, 0);
    // The link has to go first: opening "end" for writing would follow it and truncate main.mdb.
    QFile::remove(dir_.filePath("end"));
    Touch("end");
    Pump(250);
    EXPECT_EQ(ends_, 1);
    EXPECT_FALSE(QFile::exists(dir_.filePath("end")));
}

TEST_F(RecorderTest, WithoutASoundInputBothRecordersSaySoAndClose)
{
    // Selects a device that does not exist, so opening the capture fails. TearDown clears the name
    // again.
    platform::sound::CaptureDevice::SetDeviceNameForTesting("no such capture device");
    ml::ui::ScriptedAnswers answers;
    {
        ml::frmRecord w;
        EXPECT_FALSE(w.Ready());
        // Clicking start on a window that is not ready must leave the recording flag off.
        QTest::mouseClick(Picture(w, "Image2"), Qt::LeftButton);
        EXPECT_FALSE(ml::bMciRecording);
    }
    ml::library::ShowLiveRecorder(nullptr);
    EXPECT_EQ(ml::library::OpenLiveRecorder(), nullptr);
    // One message from each recorder, and no second one for the click on start.
    ASSERT_EQ(answers.prompts().size(), 2u);
    EXPECT_EQ(answers.prompts()[0], ml::library::NoCaptureDeviceMessage());
    EXPECT_EQ(answers.prompts()[1], ml::library::NoCaptureDeviceMessage());
    EXPECT_FALSE(ml::bRecordingLive);
}

TEST_F(RecorderTest, TheLiveRecorderSavesWholeFramesAtTheChosenRate)
{
    // At 22050 Hz a stereo 16-bit frame is 4 bytes, which makes 88200 bytes a second, so this is
    // eight seconds of input. The 3 extra bytes leave its length off a frame boundary.
    const std::vector<std::uint8_t> input = WriteInput(8 * 88200 + 3);
    const QString target = dir_.filePath("live take.wav");
    // Replaces the file dialog, which would otherwise wait for a user. The lambda refers to the
    // local target, so it is valid only during this test.
    ml::frmSave::SaveDialog() = [&](QWidget*) { return target; };
    ml::ui::ScriptedAnswers answers;
    ml::library::ShowLiveRecorder(nullptr);
    ml::frmSave* w = ml::library::OpenLiveRecorder();
    ASSERT_NE(w, nullptr);
    auto* combo = w->findChild<QComboBox*>("Combo1");
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), "44,100 Hz");
    combo->setFocus();
    // One step down the list moves from 44,100 Hz to 22050, as a user at the keyboard would choose
    // it.
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(w->ChosenRate(), 22050);

    QTest::mouseClick(Picture(*w, "cmdStart"), Qt::LeftButton);
    EXPECT_TRUE(ml::bRecordingLive);
    // The rate cannot be changed while recording, as the capture was opened with it.
    EXPECT_FALSE(combo->isEnabled());
    EXPECT_FALSE(Picture(*w, "cmdStart")->isEnabled());
    Pump(600);
    QTest::mouseClick(Picture(*w, "cmdStop"), Qt::LeftButton);
    EXPECT_FALSE(ml::bRecordingLive);

    const WaveInfo wave = ReadWave(target);
    EXPECT_EQ(wave.rate, 22050);
    EXPECT_EQ(wave.channels, 2);
    EXPECT_EQ(wave.bits, 16);
    EXPECT_EQ(wave.align, 4);
    EXPECT_EQ(wave.bytesPerSec, 88200);
    ASSERT_GT(wave.data.size(), 1000u);
    EXPECT_EQ(wave.data.size() % 4, 0u);
    EXPECT_TRUE(std::equal(wave.data.begin(), wave.data.end(), input.begin()));
    EXPECT_EQ(answers.prompts().back(), "File Save Success");
    // No temporary file is left beside the recording.
    EXPECT_EQ(QDir(dir_.path()).entryList({"*.part-*"}, QDir::Files | QDir::Hidden).size(), 0);
    // Carries out deletions queued with deleteLater now, so that the closed window is gone before
    // the next check asks for it.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ml::library::OpenLiveRecorder(), nullptr);
}

TEST_F(RecorderTest, TheLiveRecorderDiscardsACancelledSaveAndStopsOnExit)
{
    // Four seconds at 44100 Hz with 4-byte frames, the rate selected when the window opens.
    WriteInput(4 * 176400);
    bool asked = false;
    ml::frmSave::SaveDialog() = [&](QWidget*) {
        asked = true;
        // An empty path is how the dialog reports that the user cancelled.
        return QString();
    };
    ml::ui::ScriptedAnswers answers;
    ml::library::ShowLiveRecorder(nullptr);
    ml::frmSave* w = ml::library::OpenLiveRecorder();
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(Picture(*w, "cmdStart"), Qt::LeftButton);
    Pump(200);
    // The main window's exit while recording stops the capture and offers the save first.
    ml::library::StopLiveRecording();
    EXPECT_TRUE(asked);
    EXPECT_FALSE(ml::bRecordingLive);
    // A cancelled save is silent: neither a success nor an error message appears.
    EXPECT_TRUE(answers.prompts().empty());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ml::library::OpenLiveRecorder(), nullptr);
}

// Uses the capture device directly, without the fixture, since no program folder or database is
// involved.
TEST(CaptureLayer, NothingIsLostWhileTheCallerIsBusyAndTheLimitHolds)
{
    ASSERT_TRUE(kDiskDriver);
    const std::vector<std::uint8_t> input = WriteInput(3 * 88200);
    platform::sound::CaptureFormat f;
    f.samplesPerSec = 44100;
    f.channels = 2;
    f.bitsPerSample = 8;
    auto dev = platform::sound::CaptureDevice::open(f);
    ASSERT_TRUE(dev);
    // A frame is 2 bytes here (two 8-bit channels), so 88201 becomes 88200, exactly one second of
    // sound.
    dev->setLimitBytes(88201);  // rounded down to whole frames
    dev->start();
    // The caller does not drain for over a second; the ring holds it all.
    ::usleep(1'300'000);
    dev->stop();
    EXPECT_EQ(dev->droppedBytes(), 0u);
    ASSERT_EQ(dev->capturedBytes(), 88200u);
    EXPECT_TRUE(std::equal(dev->data().begin(), dev->data().end(), input.begin()));
    // 88200 bytes at 88200 bytes a second give 1000 ms, though the device was left running for 1.3
    // seconds.
    EXPECT_EQ(dev->positionMs(), 1000);

    platform::sound::CaptureFormat bad;
    // Three channels are refused, and the reason must be reported through the optional string.
    bad.channels = 3;
    std::string why;
    EXPECT_EQ(platform::sound::CaptureDevice::open(bad, &why), nullptr);
    EXPECT_FALSE(why.empty());
}

TEST_F(RecorderTest, TwoRecordingsInOneSecondGetKeysOfTheirOwn)
{
    WriteInput(4 * 44100);
    // The clock stands still, so both recordings carry the same time and a key made from the time
    // alone would collide.
    ml::VirtualClock clock(QDateTime(QDate(2024, 6, 12), QTime(14, 9, 0)));
    ml::SetClock(&clock);
    RememberSoundFiles();
    ml::ui::ScriptedAnswers answers;
    // Different lengths should give files of different sizes, so the FileLen check below also
    // shows that each row belongs to its own file.
    const int pumps[] = {200, 450};
    for (int ms : pumps) {
        answers.type(QString("Take %1").arg(ms));
        ml::frmRecord w;
        ASSERT_TRUE(w.Ready());
        QTest::mouseClick(Picture(w, "Image2"), Qt::LeftButton);
        Pump(ms);
        QTest::mouseClick(Picture(w, "Image3"), Qt::LeftButton);
    }
    // The clock is a local object, so it is detached before it goes out of scope.
    ml::SetClock(nullptr);
    const std::vector<QString> files = SoundFiles();
    ASSERT_EQ(files.size(), 2u);
    for (const QString& file : files) {
        const auto row = store::ReadSound(*ml::oConn, "1", QFileInfo(file).completeBaseName().toStdString());
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->FileLen.value_or(-1), QFileInfo(file).size()) << row->b;
    }
}

namespace {

// Answers the real boxes the recorder shows, as a user at the keyboard does: the name box gets
// `name` typed and Enter once it has been open for `waitMs` (time for the window's marker timer to
// run in it), and every message box gets Enter. `whileNameBoxOpen` runs once when the box shows.
class BoxAnswerer {
public:
    // Create this before the click that opens the box. The modal box runs its own event loop and
    // blocks the test, and the 20 ms timer keeps firing inside that loop.
    BoxAnswerer(QString name, int waitMs, std::function<void()> whileNameBoxOpen)
        : name_(std::move(name)), waitMs_(waitMs), whileOpen_(std::move(whileNameBoxOpen))
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { step(); });
        timer_.start();
    }
    QStringList messages;
    bool nameBoxSeen = false;

private:
    // Each tick looks at the active modal window and handles one box. With no modal window open it
    // does nothing.
    void step()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* input = qobject_cast<QInputDialog*>(modal)) {
            if (!nameBoxSeen) {
                nameBoxSeen = true;
                open_.start();
                if (whileOpen_) whileOpen_();
            }
            // Waits until the box has been open for waitMs_. Since typed_ is not reset, one object
            // answers a single name question.
            if (open_.elapsed() < waitMs_ || typed_) return;
            // Set before the keys are sent, so a tick that arrives while they are being processed
            // cannot type the name twice.
            typed_ = true;
            auto* edit = input->findChild<QLineEdit*>();
            QTest::keyClicks(edit, name_);
            QTest::keyClick(edit, Qt::Key_Return);
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            messages << box->text();
            QTest::keyClick(box, Qt::Key_Return);
        }
    }
    QString name_;
    int waitMs_;
    std::function<void()> whileOpen_;
    QTimer timer_;
    QElapsedTimer open_;
    bool typed_ = false;
};

// Compares the first column of the top-level items only; children are not searched.
bool Lists(QTreeWidget* list, const QString& title)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == title) return true;
    return false;
}

}  // namespace

TEST_F(RecorderTest, AStartMarkerWhileTheNameIsAskedForLeavesTheStoppedRecordingAlone)
{
    const std::vector<std::uint8_t> input = WriteInput(4 * 44100);
    RememberSoundFiles();
    ml::frmRecord w;
    ASSERT_TRUE(w.Ready());
    w.show();
    QTest::mouseClick(Picture(w, "Image2"), Qt::LeftButton);
    Pump(700);
    // The name box stays open for half a second with a `start` marker present; the recorder's
    // timer polls the markers every 100 ms.
    BoxAnswerer user("Dusk Chorus", 500, [this] { Touch("start"); });
    // Returns only after the name and the message box have been answered by user, so everything
    // below sees the finished save.
    QTest::mouseClick(Picture(w, "Image3"), Qt::LeftButton);
    EXPECT_TRUE(user.nameBoxSeen);
    EXPECT_FALSE(ml::bMciRecording);
    EXPECT_TRUE(QFile::exists(dir_.filePath("start"))) << "the marker was acted on while the name was asked for";

    const std::vector<QString> files = SoundFiles();
    ASSERT_EQ(files.size(), 1u);
    const WaveInfo wave = ReadWave(files[0]);
    // What was recorded before the stop, from the input's first byte: at least the half second
    // the recording ran before Stop.
    ASSERT_GE(wave.data.size(), 22050u);
    EXPECT_TRUE(std::equal(wave.data.begin(), wave.data.end(), input.begin()));
    const auto row = store::ReadSound(*ml::oConn, "1", QFileInfo(files[0]).completeBaseName().toStdString());
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->b, "Dusk Chorus");
    EXPECT_EQ(row->FileLen.value_or(-1), QFileInfo(files[0]).size());
    EXPECT_EQ(user.messages, QStringList {"Imported successfully to Sound Category User Defined"});
    EXPECT_FALSE(w.isVisible());
    // The marker was left in place on purpose by the checks above, so the test removes it.
    QFile::remove(dir_.filePath("start"));
}

TEST_F(RecorderTest, ASavedRecordingIsListedAtOnceAndAfterARestart)
{
    WriteInput(2 * 44100);
    // The panel works from these globals: the list is filled for environment "1", with the main
    // form no longer loading.
    ml::sCurrentEnvKey = "1";
    ml::bMainFormLoading = false;
    auto panel = std::make_unique<ml::library::EditSoundsPanel>(nullptr, ml::engine::Host());
    panel->PopulateSounds();
    // The recorder refills the sound list as the sound library wires it.
    ml::library::Recorder().PopulateSounds = [&] { panel->PopulateSounds(); };
    ASSERT_FALSE(Lists(panel->ListView2, "Garden Wren"));
    {
        ml::frmRecord w;
        ASSERT_TRUE(w.Ready());
        w.show();
        QTest::mouseClick(Picture(w, "Image2"), Qt::LeftButton);
        Pump(400);
        // With a wait of 0 and no callback, the name is typed on the first tick that finds the
        // box.
        BoxAnswerer user("Garden Wren", 0, {});
        QTest::mouseClick(Picture(w, "Image3"), Qt::LeftButton);
        ASSERT_EQ(user.messages, QStringList {"Imported successfully to Sound Category User Defined"});
    }
    EXPECT_TRUE(Lists(panel->ListView2, "Garden Wren"));
    // The hook refers to panel, so it is cleared before the panel is destroyed.
    ml::library::Recorder().PopulateSounds = nullptr;
    panel.reset();

    // A restart: a new connection and a new list, without the check of the sound files.
    ml::oConn.reset();
    ml::oConn = platform::db::Connection::open(dir_.filePath("main.mdb").toStdString(),
                                               platform::Config().databasePassword.toStdString());
    panel = std::make_unique<ml::library::EditSoundsPanel>(nullptr, ml::engine::Host());
    panel->PopulateSounds();
    EXPECT_TRUE(Lists(panel->ListView2, "Garden Wren"));
    panel.reset();
    ml::sCurrentEnvKey.clear();
}

TEST_F(RecorderTest, ANameOfMoreThanFiftyCharactersIsRefusedAndAskedForAgain)
{
    WriteInput(44100);
    RememberSoundFiles();
    ml::ui::ScriptedAnswers answers;
    const QString fifty(50, QLatin1Char('n'));
    // 51 characters, one over the limit, followed by exactly 50 for the second question.
    answers.type(fifty + "x");
    answers.type(fifty);
    ml::frmRecord w;
    ASSERT_TRUE(w.Ready());
    w.show();
    QTest::mouseClick(Picture(w, "Image2"), Qt::LeftButton);
    Pump(300);
    QTest::mouseClick(Picture(w, "Image3"), Qt::LeftButton);
    int asked = 0;
    // Counts the name questions only; the refusal and the success message are boxes too, but not
    // input boxes.
    for (const ml::ui::ShownBox& box : answers.shown())
        if (box.input) ++asked;
    EXPECT_EQ(asked, 2);
    ASSERT_FALSE(answers.prompts().empty());
    EXPECT_EQ(answers.prompts().front(), "The name can be at most 50 characters long.");
    const std::vector<QString> files = SoundFiles();
    ASSERT_EQ(files.size(), 1u);
    const auto row = store::ReadSound(*ml::oConn, "1", QFileInfo(files[0]).completeBaseName().toStdString());
    ASSERT_TRUE(row.has_value());
    // The limit is inclusive: all 50 characters are stored, uncut.
    EXPECT_EQ(row->b, fifty.toStdString());
}
