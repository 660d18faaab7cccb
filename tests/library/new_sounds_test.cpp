// What a new sound row starts with: the installation identifier behind new keys, with its "X" at
// the place drawn for it, and the weight an import gives by category (a loop category starts
// switched off), chosen from the import dialog's list of categories, which leaves out
// "Brainwaves".
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <sndfile.h>

#include <vector>

#include "shipped_folder_fixture.h"
#include "library/SoundCommands.h"
#include "library/frmImport.h"
#include "shell/ui/MsgBox.h"
#include "state/ProgramState.h"
#include "state/Random.h"
#include "store/database.h"

namespace {

using platform::db::Value;

// The random source is set as a pointer to scripted_, a member of this fixture, so TearDown resets
// it before the member is destroyed and before the base class cleans up.
class NewSounds : public librarytest::ShippedFolderTest {
protected:
    void TearDown() override
    {
        ml::SetRandomSource(nullptr);
        ShippedFolderTest::TearDown();
    }

    // Writes a short stereo file with a constant level and returns its path. The 4000 samples are
    // 2000 frames, about 45 ms at 44100 Hz. sf_write_short counts samples, not frames, so it takes
    // the whole vector size.
    QString Wave(const QString& name)
    {
        const QString path = dir_.filePath(name);
        SF_INFO info {};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
        // ASSERT_NE cannot be used here, because it returns without a value and this function
        // returns a QString.
        EXPECT_NE(f, nullptr);
        std::vector<short> frames(2 * 2000, 1000);
        sf_write_short(f, frames.data(), static_cast<sf_count_t>(frames.size()));
        sf_close(f);
        return path;
    }

    ml::ScriptedRandom scripted_;
};

TEST_F(NewSounds, TheInstallationIdentifiersXStandsAtThePlaceDrawnForIt)
{
    struct Case {
        double draw;  // the draw of the place, after the twenty characters
        int place;    // counting from 1
    };
    // The places fit 2 plus the whole part of 17 times the draw: 0.85 gives 14.45, so 16, and
    // 0.9999 gives 16.998, so 18.
    for (const Case& c : {Case {0.0, 2}, Case {0.85, 16}, Case {0.9999, 18}}) {
        SCOPED_TRACE(c.place);
        // The stored identifier is cleared in each round so that a new one has to be drawn.
        ml::oConn->execute("update master set WavHashSecondary = Null");
        // The first letter drawn is A, a vowel: a digit (7) takes its place; then nineteen Bs.
        scripted_ = ml::ScriptedRandom({0.0, 0.75}, 0.05);
        // These draws equal the script's fallback value, but queueing them lets remaining() prove
        // that all 22 draws were used, with the place drawn last.
        for (int k = 0; k < 19; ++k) scripted_.push(0.05);
        scripted_.push(c.draw);
        ml::SetRandomSource(&scripted_);
        QString expected = "7" + QString(19, QLatin1Char('B'));
        // The X replaces a character instead of being inserted, so the length stays twenty.
        expected[c.place - 1] = QLatin1Char('X');
        EXPECT_EQ(ml::library::GetInstallationId(), expected);
        EXPECT_EQ(scripted_.remaining(), 0u);
        auto rs = ml::oConn->execute("select WavHashSecondary from master");
        EXPECT_EQ(rs.field("WavHashSecondary").toText(""), expected.toStdString());
    }
}

TEST_F(NewSounds, AnImportIntoALoopCategoryStartsSwitchedOffAndTheListOffersNoBrainwaves)
{
    ml::SetRandomSource(&scripted_);
    ml::library::SoundCommandServices services;
    struct Case {
        const char* category;
        std::int64_t weight;
    };
    // A "Brainwaves" sound must exist, or its absence from the dialog's list would show nothing.
    ASSERT_FALSE(ml::oConn->execute("select pk from [1] where a = 'Brainwaves'").eof());
    const auto environments = store::ReadEnvironments(*ml::oConn);
    ASSERT_GE(environments.size(), 2u);
    int n = 0;
    for (const Case& c : {Case {"Sound Loops", 0}, Case {"Birds", 500}}) {
        SCOPED_TRACE(c.category);
        QStringList offered;
        // ImportFiles blocks while its modal dialog is open, so the input is queued beforehand and
        // runs inside the dialog's event loop. The captured locals are still alive then.
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<ml::frmImport*>(QApplication::activeModalWidget());
            if (!d) {
                ADD_FAILURE() << "no import dialog";
                return;
            }
            auto* categories = d->findChild<QComboBox*>("Combo1");
            for (int i = 0; i < categories->count(); ++i) offered << categories->itemText(i);
            QTest::keyClicks(d->findChild<QLineEdit*>("Text1"), QString("Imported %1").arg(++n));
            categories->setCurrentIndex(categories->findText(c.category));
            QTest::mouseClick(d->findChild<QPushButton*>("Command1"), Qt::LeftButton);
        });
        // The file name is built before the dialog raises n, so the first round imports
        // import0.wav under the title "Imported 1".
        const QStringList keys = ml::library::ImportFiles({Wave(QString("import%1.wav").arg(n))}, services);
        EXPECT_TRUE(offered.contains(c.category)) << offered.join(", ").toStdString();
        EXPECT_TRUE(offered.contains("Sound Loops"));
        EXPECT_FALSE(offered.contains("Brainwaves", Qt::CaseInsensitive));
        ASSERT_EQ(keys.size(), 1);
        // A single import must add the same key to the table of every environment, with the same
        // category and weight.
        for (const store::EnvironmentRecord& env : environments) {
            const auto row = store::ReadSound(*ml::oConn, env.b, keys[0].toStdString());
            ASSERT_TRUE(row) << env.b;
            EXPECT_EQ(row->a, c.category);
            // A missing weight reads as -1, so it cannot pass for the 0 expected of a loop.
            EXPECT_EQ(row->c.value_or(-1), c.weight) << env.b;
        }
    }
}

}  // namespace
