// The import's limits on a real program folder: a WAVE file longer than any sound kept decoded
// is read from its header and imported (the sound layer plays it from disk), and titles longer
// than the title column are refused or shortened with a message, never cut in silence.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <sndfile.h>

#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "shipped_folder_fixture.h"
#include "library/SoundCommands.h"
#include "library/frmImport.h"
#include "platform/sound/DirectSound.h"
#include "shell/ui/MsgBox.h"
#include "state/Random.h"
#include "store/database.h"

namespace {

class ImportLimitsTest : public librarytest::ShippedFolderTest {
protected:
    void SetUp() override
    {
        ShippedFolderTest::SetUp();
        if (HasFatalFailure()) return;
        ml::SetRandomSource(&random_);
        services_.PopulateSounds = [this] { ++refills_; };
    }
    void TearDown() override
    {
        ml::SetRandomSource(nullptr);
        ShippedFolderTest::TearDown();
    }

    // A short 16-bit stereo file.
    QString Wave(const QString& name, int rate = 44100)
    {
        const QString path = dir_.filePath(name);
        SF_INFO info {};
        info.samplerate = rate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
        EXPECT_NE(f, nullptr);
        std::vector<short> frames(2 * 2000, 1200);
        sf_write_short(f, frames.data(), static_cast<sf_count_t>(frames.size()));
        sf_close(f);
        return path;
    }

    // Answers the import dialog as a user does once it shows: keys and clicks on its controls.
    void AnswerImport(std::function<void(ml::frmImport&)> answer)
    {
        // Owned by this test: an answer the dialog never took goes with it.
        QTimer::singleShot(0, &context_, [this, answer] {
            auto* d = qobject_cast<ml::frmImport*>(QApplication::activeModalWidget());
            if (!d) {
                ADD_FAILURE() << "no import dialog";
                return;
            }
            ++dialogs_;
            answer(*d);
        });
    }

    static void Click(QWidget& parent, const char* name)
    {
        auto* b = parent.findChild<QPushButton*>(name);
        ASSERT_NE(b, nullptr) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }

    QObject context_;
    ml::SeededRandom random_ {11};
    ml::library::SoundCommandServices services_;
    int refills_ = 0;
    int dialogs_ = 0;
};

void Le32(char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xff);
}
void Le16(char* p, std::uint16_t v)
{
    p[0] = static_cast<char>(v & 0xff);
    p[1] = static_cast<char>(v >> 8);
}

}  // namespace

TEST_F(ImportLimitsTest, AWaveFileLongerThanAnyKeptDecodedIsImportedAndPlaysFromDisk)
{
    // 8-bit mono at 22,050 Hz with 200,000,002 samples, above the 200 M samples that were ever
    // decoded to read a rate: its header is written and the rest of the file left sparse.
    const std::uint32_t samples = 200'000'002u;
    const QString path = dir_.filePath("Night Long.wav");
    {
        char header[44] = {};
        std::memcpy(header, "RIFF", 4);
        Le32(header + 4, 36 + samples);
        std::memcpy(header + 8, "WAVEfmt ", 8);
        Le32(header + 16, 16);
        Le16(header + 20, 1);      // PCM
        Le16(header + 22, 1);      // mono
        Le32(header + 24, 22050);  // samples per second
        Le32(header + 28, 22050);  // bytes per second
        Le16(header + 32, 1);      // block alignment
        Le16(header + 34, 8);      // bits per sample
        std::memcpy(header + 36, "data", 4);
        Le32(header + 40, samples);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(header, 44), 44);
        ASSERT_TRUE(f.resize(44 + qint64(samples)));
    }
    AnswerImport([](ml::frmImport& d) {
        auto* rates = d.findChild<QComboBox*>("Combo2");
        EXPECT_EQ(rates->currentText(), "22,050 Hz");
        EXPECT_FALSE(rates->isEnabled());
        QTest::keyClicks(d.findChild<QLineEdit*>("Text1"), "Night Long");
        Click(d, "Command1");
    });
    QStringList keys;
    {
        ml::ui::ScriptedAnswers answers;
        keys = ml::library::ImportFiles({path}, services_);
        EXPECT_TRUE(answers.prompts().empty()) << answers.prompts().front().toStdString();
    }
    EXPECT_EQ(dialogs_, 1);
    ASSERT_EQ(keys.size(), 1);
    const QString file = dir_.filePath("snd/" + keys[0] + ".msf");
    EXPECT_EQ(QFileInfo(file).size(), QFileInfo(path).size());
    const auto row = store::ReadSound(*ml::oConn, "1", keys[0].toStdString());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->b, "Night Long");
    EXPECT_EQ(row->Frequency.value_or(0), 22050);
    EXPECT_EQ(row->FileLen.value_or(0), QFileInfo(path).size());
    EXPECT_EQ(refills_, 1);

    // The sound layer takes the imported file and plays it.
    auto device = platform::sound::Device::createOffline();
    auto buffer = device->createSoundBufferFromFile(file.toStdString(), {});
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->sampleRate(), 22050u);
    EXPECT_TRUE(buffer->play(platform::sound::DSBPLAY_DEFAULT));
    buffer.reset();
    QFile::remove(file);
    QFile::remove(path);
}

TEST_F(ImportLimitsTest, TitlesLongerThanTheColumnAreRefusedOrShortenedWithAMessage)
{
    const QString fiftyOne = QString("Dawn chorus at the reed bed with a distant heron xx");
    ASSERT_EQ(fiftyOne.size(), 51);

    // A batch: the file named by 51 characters is shortened to 50, and the user is told so.
    const QStringList batch = {Wave(fiftyOne + ".wav"), Wave("Wren.wav")};
    AnswerImport([](ml::frmImport& d) { Click(d, "Command1"); });
    QStringList keys;
    {
        ml::ui::ScriptedAnswers answers;
        keys = ml::library::ImportFiles(batch, services_);
        ASSERT_EQ(answers.prompts().size(), 1u);
        EXPECT_TRUE(answers.prompts()[0].startsWith("Sound titles can not be more than 50 characters long."))
            << answers.prompts()[0].toStdString();
        EXPECT_TRUE(answers.prompts()[0].contains(fiftyOne.left(50))) << answers.prompts()[0].toStdString();
    }
    ASSERT_EQ(keys.size(), 2);
    EXPECT_EQ(store::ReadSound(*ml::oConn, "1", keys[0].toStdString())->b, fiftyOne.left(50).toStdString());
    EXPECT_EQ(store::ReadSound(*ml::oConn, "2", keys[1].toStdString())->b, "Wren");

    // A single file: 51 typed characters are refused with the message and the box stays open;
    // the title typed then is stored as typed, its inner blanks kept.
    std::vector<QString> shown;
    AnswerImport([&shown, fiftyOne](ml::frmImport& d) {
        ml::ui::ScriptedAnswers answers;
        auto* name = d.findChild<QLineEdit*>("Text1");
        QTest::keyClicks(name, fiftyOne);
        Click(d, "Command1");
        EXPECT_TRUE(d.isVisible());
        for (const QString& p : answers.prompts()) shown.push_back(p);
        name->selectAll();
        QTest::keyClicks(name, "Owl  at   dusk");
        Click(d, "Command1");
    });
    const QStringList single = ml::library::ImportFiles({Wave("Owl.wav")}, services_);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Name can not be more than 50 characters long.");
    ASSERT_EQ(single.size(), 1);
    EXPECT_EQ(store::ReadSound(*ml::oConn, "1", single[0].toStdString())->b, "Owl  at   dusk");
}
