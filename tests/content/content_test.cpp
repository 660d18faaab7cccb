// The program folder builder: the shipped database's rows, the sound files behind them, the
// pictures and texts, determinism and size.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "content/ContentBuilder.h"
#include "platform/database/Database.h"
#include "platform/rtf/Rtf.h"
#include "platform/settings/ProgramConfig.h"
#include "version.h"

namespace {

using platform::db::Connection;

// A parsed RIFF WAVE file (PCM or float), samples as -1..1.
struct Wave {
    // As found in the fmt chunk. The format tag is 1 for integer PCM and 3 for floating point.
    int format = 0, channels = 0, rate = 0, bits = 0;
    // Doubles hold every 32-bit integer sample exactly, so reading adds no rounding of its own at
    // the depths tested here.
    std::vector<double> samples;  // interleaved
    // A frame is one sample for each channel: six samples in stereo are three frames. With no
    // channel count read yet the answer is 0 instead of a division by zero.
    std::size_t frames() const { return channels ? samples.size() / static_cast<std::size_t>(channels) : 0; }
};

// The top byte is widened to unsigned before the shift, because a byte of 0x80 or more shifted by
// 24 doesn't fit a signed int. The bytes 44 AC 00 00 (hex) give 44100.
std::uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// Parses a WAVE file strictly: RIFF size, a fmt chunk before the data chunk, whole frames.
bool parseWave(const QString& path, Wave& w, std::string& why) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) { why = "cannot open"; return false; }
    const QByteArray bytes = f.readAll();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const std::size_t n = static_cast<std::size_t>(bytes.size());
    // The length is tested first, so the two comparisons can't read beyond a file shorter than the
    // 12-byte header.
    if (n < 12 || std::memcmp(p, "RIFF", 4) || std::memcmp(p + 8, "WAVE", 4)) { why = "no RIFF/WAVE header"; return false; }
    // The RIFF size counts everything after its own first 8 bytes: a file of 1044 bytes must say
    // 1036.
    if (le32(p + 4) + 8 != n) { why = "RIFF size does not match the file"; return false; }
    bool haveFmt = false;
    // Walks the chunks: 4 bytes of name, 4 bytes of length, then the body. The loop ends when
    // fewer than 8 bytes are left, too few for another chunk header.
    for (std::size_t pos = 12; pos + 8 <= n;) {
        const std::uint32_t len = le32(p + pos + 4);
        if (pos + 8 + len > n) { why = "chunk runs past the end"; return false; }
        const unsigned char* body = p + pos + 8;
        if (!std::memcmp(p + pos, "fmt ", 4)) {
            // Offsets in the fmt body: format 0, channels 2, sample rate 4, byte rate 8, block
            // align 12, bits 14.
            w.format = le16(body);
            w.channels = le16(body + 2);
            w.rate = static_cast<int>(le32(body + 4));
            w.bits = le16(body + 14);
            // Two of the fields can be worked out from the others and must agree with them. 16-bit
            // stereo has a block align of 4, and at 44100 Hz a byte rate of 176400.
            if (le16(body + 12) != w.channels * w.bits / 8) { why = "block align"; return false; }
            if (le32(body + 8) != static_cast<std::uint32_t>(w.rate) * le16(body + 12)) { why = "byte rate"; return false; }
            haveFmt = true;
        } else if (!std::memcmp(p + pos, "data", 4)) {
            // Without the format the bytes can't be split into samples, so a data chunk that comes
            // first is refused.
            if (!haveFmt || w.channels == 0) { why = "data before fmt"; return false; }
            const std::size_t bps = static_cast<std::size_t>(w.bits / 8);
            // The data has to end on a whole frame: for 16-bit stereo the length must be a
            // multiple of 4.
            if (len % (bps * static_cast<std::size_t>(w.channels))) { why = "partial frame"; return false; }
            for (std::size_t i = 0; i < len; i += bps) {
                const unsigned char* s = body + i;
                double v = 0;
                if (w.format == 3) {
                    float fv;
                    // Copied rather than read through a cast pointer, since the sample may lie at
                    // an address not aligned for a float.
                    std::memcpy(&fv, s, 4);
                    v = fv;
                } else if (w.bits == 8) {
                    // 8-bit WAVE samples are unsigned with silence at 128: 0 becomes -1, 128
                    // becomes 0 and 255 becomes about 0.992.
                    v = (s[0] - 128) / 128.0;
                } else if (w.bits == 16) {
                    v = static_cast<std::int16_t>(le16(s)) / 32768.0;
                } else if (w.bits == 24) {
                    // There is no 24-bit integer type, so the sign is restored by hand: 0xFFFFFF
                    // is 16777215, and less 16777216 it is -1.
                    std::int32_t x = s[0] | s[1] << 8 | s[2] << 16;
                    if (x & 0x800000) x -= 0x1000000;
                    v = x / 8388608.0;
                } else {
                    v = static_cast<std::int32_t>(le32(s)) / 2147483648.0;
                }
                // Samples are appended, which is why the callers pass a fresh Wave for each file.
                w.samples.push_back(v);
            }
            // Stops at the first data chunk. Chunks after it are covered only by the size check at
            // the top.
            return true;
        }
        // Chunks start at even offsets, and the padding byte isn't counted in the length: a body
        // of 3 bytes moves the position on by 12.
        pos += 8 + len + (len & 1);
    }
    why = "no data chunk";
    return false;
}

// Gives the first column of the first row as text. A missing row and a null get markers of their
// own, so a failed comparison shows which of them it met.
std::string text(Connection& db, const std::string& sql) {
    platform::db::Recordset rs = db.execute(sql);
    if (rs.eof()) return "<no row>";
    return rs.field(std::size_t{0}).toText("<null>");
}

qint64 folderSize(const QString& folder) {
    qint64 total = 0;
    // Hidden files are included, so that the size limit covers everything on disk.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) total += QFileInfo(it.next()).size();
    return total;
}

// Keyed by the path relative to the folder, so two folders in different places can be compared
// name by name. A file that can't be opened is left out and shows up as a difference in the count.
std::map<QString, QByteArray> filesUnder(const QString& folder) {
    std::map<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) out[QDir(folder).relativeFilePath(path)] = f.readAll();
    }
    return out;
}

// Uses the password from the folder's own configuration, so each successful open also shows that
// configuration and database belong together.
std::unique_ptr<Connection> openShipped(const QString& folder) {
    const std::string password = platform::LoadProgramConfig(folder).databasePassword.toStdString();
    return Connection::open((folder + "/main.mdb").toStdString(), password);
}

// One small folder for the whole suite (built once; the tests only read it).
class SmallFolder : public ::testing::Test {
protected:
    // An ASSERT in here leaves the function at once, so nothing is built when the temporary folder
    // couldn't be made.
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir();
        ASSERT_TRUE(dir_->isValid());
        content::BuildOptions options;
        options.full = false;
        content::BuildProgramFolder(dir_->path().toStdString(), options);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static QString folder() { return QDir(dir_->path()).absolutePath(); }
    static QTemporaryDir* dir_;
};
QTemporaryDir* SmallFolder::dir_ = nullptr;

TEST_F(SmallFolder, ShippedDatabaseHoldsEveryRequiredRow) {
    auto db = openShipped(folder());
    // Each query boils a rule down to one value. Comparisons such as count(*) > 0 come back as
    // "1", and queries that expect "0" count the rows breaking a rule. Tables with numbers for
    // names, such as [1], belong to environments: column b of e names the table.
    struct Case { const char* query; const char* expected; };
    const Case cases[] = {
        {"select count(*) from master", "1"},
        {"select timerinterval from master", "30"},
        {"select totalprocessed from master", "0"},
        {"select count(*) from master where cuberate is not null and backgroundcolor is not null and defaultcolor is not "
         "null and defaultLineColor is not null and defaultIsPlaying is not null and defaultDoNotPlay is not null and "
         "defaultCanPlay is not null and defaulttextcolor is not null",
         "1"},
        {"select alarmwake from master", "07:00"},
        {"select alarmsleep from master", "22:30"},
        {"select defaultEnvironment from master", "1"},
        {"select currenttoolbaritem from master", "Scenery"},
        {"select count(*) from c where colid = (select currentcollection from master)", "1"},
        {"select checkintegrity from master", "0"},
        {"select count(*) from e where b = '1'", "1"},
        {"select count(*) from e where pk = 1", "1"},
        {"select min(b) from e", "1"},
        {"select count(*) from e where a is null or b is null or PopulationDensity is null or MaxChannels is null or "
         "keyboardsensitivity is null or RandomRate is null or FadeRate is null or FadeLoopedSounds is null",
         "0"},
        // A first "Apply" of a frequency changes the one sound: no environment ships with the
        // frequency's "Apply to All" ticked.
        {"select count(*) from e where applyallFrequency is null or applyallFrequency <> 0", "0"},
        {"select count(*) from c where colid = 48", "1"},
        {"select count(*) from c where colname = '*No Collection'", "1"},
        {"select count(*) from cd where colid = 48 and eplayorder = 0", "1"},
        {"select count(*) from cd where colid = 48 and epk not in (select pk from e)", "0"},
        {"select count(*) from cd where colid = 48 and (ePlayMode <> 0 or ePlayIterationValue <> '2')", "0"},
        {"select count(*) from hourlychimes", "1"},
        {"select count(*) from hourlychimes where cid = 0 and H0 = '' and H12 = '' and H23 = ''", "1"},
        {"select count(*) from upload", "1"},
        {"select status from upload", "0"},
        {"select count(*) from e where pk not in (select eid from ed)", "0"},
        {"select count(*) from e where a not in (select environment from imagedata)", "0"},
        {"select count(*) > 0 from imagedata where owner = 'S'", "1"},
        {"select count(*) > 0 from imagedatasounds", "1"},
        {"select count(*) > 0 from geodata", "1"},
        {"select count(*) from [1] where a = 'Sound Loops'", "2"},
        {"select count(*) from [1] where a = 'Brainwaves'", "1"},
        {"select count(distinct a) >= 6 from [1]", "1"},
        {"select count(*) from [1] where Loaded <> 1 or Private <> 0 or g <> 0 or h <> 0 or i <> 0 or SamplingRate <> 44100",
         "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(*db, c.query), c.expected) << c.query;
}

TEST_F(SmallFolder, EveryEnvironmentTableHoldsEverySoundWithTheSameSharedColumns) {
    auto db = openShipped(folder());
    // The columns that describe the sound itself and must be equal everywhere. The play settings
    // c, d and e are left out, because each environment may set its own.
    const std::string shared = "select pk, a, b, Loaded, Private, FileLen, SamplingRate, ImageLink, Note from ";
    // getRows gives columns first and rows second. Ordering by pk here and below makes row r the
    // same sound in both results.
    const auto catalogue = db->execute(shared + "[1] order by pk").getRows();
    // Both checks protect the indexing: first that there is a column, then that it holds a row.
    ASSERT_FALSE(catalogue.empty());
    ASSERT_FALSE(catalogue[0].empty());
    auto envs = db->execute("select b from e order by b");
    int tables = 0;
    for (; !envs.eof(); envs.moveNext(), ++tables) {
        const std::string b = envs.field("b").asText();
        const auto rows = db->execute(shared + "[" + b + "] order by pk").getRows();
        ASSERT_EQ(rows.size(), catalogue.size());
        for (std::size_t col = 0; col < rows.size(); ++col) {
            ASSERT_EQ(rows[col].size(), catalogue[col].size()) << "table " << b;
            for (std::size_t r = 0; r < rows[col].size(); ++r)
                EXPECT_EQ(rows[col][r].toText("<null>"), catalogue[col][r].toText("<null>")) << "table " << b;
        }
        // Every environment plays something: at least one loop switched on and one one-shot that can be chosen.
        EXPECT_EQ(text(*db, "select count(*) > 0 from [" + b + "] where (a = 'Sound Loops' or a = 'Brainwaves') and c = 1"), "1");
        // A one-shot counts as soon as c is above 0, whereas a loop has to have exactly 1.
        EXPECT_EQ(text(*db, "select count(*) > 0 from [" + b + "] where a <> 'Sound Loops' and a <> 'Brainwaves' and c > 0"), "1");
        EXPECT_EQ(text(*db, "select count(*) from [" + b + "] where c < 0 or c > 1000 or d < 0 or d > 100 or e < 0 or e > 100"), "0");
    }
    // With a single environment the loop would merely have compared table [1] with itself.
    EXPECT_GE(tables, 2);
}

TEST_F(SmallFolder, EveryLoadedSoundFileExistsWithItsLengthAndParsesAsWave) {
    auto db = openShipped(folder());
    auto rs = db->execute("select pk, FileLen, a from [1] where Loaded = 1");
    int checked = 0;
    for (; !rs.eof(); rs.moveNext(), ++checked) {
        // The sound files are named after their key and end in .msf, but their content is plain
        // WAVE.
        const QString path = folder() + "/snd/" + QString::fromStdString(rs.field("pk").asText()) + ".msf";
        ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        // FileLen is the size of the whole file in bytes, header included, not the length of the
        // sound.
        EXPECT_EQ(QFileInfo(path).size(), rs.field("FileLen").asInt()) << path.toStdString();
        Wave w;
        std::string why;
        ASSERT_TRUE(parseWave(path, w, why)) << path.toStdString() << ": " << why;
        EXPECT_EQ(w.format, 1);
        EXPECT_EQ(w.bits, 16);
        EXPECT_EQ(w.rate, 44100);
        // 22050 frames, half a second at this rate.
        EXPECT_GE(w.frames(), 44100u / 2);
    }
    // Without this an empty table would pass, as the loop would have checked nothing.
    EXPECT_GT(checked, 0);

    Wave placeholder;
    std::string why;
    // buffer.msf is not named after a key, so the loop above doesn't reach it. It has to be a
    // valid stereo file of pure silence.
    ASSERT_TRUE(parseWave(folder() + "/snd/buffer.msf", placeholder, why)) << why;
    EXPECT_EQ(placeholder.channels, 2);
    EXPECT_EQ(placeholder.bits, 16);
    // Needed beside the next check, because all_of is also true for a file without any samples.
    EXPECT_GT(placeholder.frames(), 0u);
    EXPECT_TRUE(std::all_of(placeholder.samples.begin(), placeholder.samples.end(), [](double v) { return v == 0.0; }));
}

TEST_F(SmallFolder, LoopsRunFromTheirEndIntoTheirStartWithoutAJump) {
    auto db = openShipped(folder());
    auto rs = db->execute("select pk from [1] where a = 'Sound Loops' or a = 'Brainwaves'");
    int loops = 0;
    for (; !rs.eof(); rs.moveNext(), ++loops) {
        Wave w;
        std::string why;
        const QString path = folder() + "/snd/" + QString::fromStdString(rs.field("pk").asText()) + ".msf";
        ASSERT_TRUE(parseWave(path, w, why)) << why;
        // The index in at() below takes the samples two by two, so a mono file must stop the test
        // here.
        ASSERT_EQ(w.channels, 2);
        const std::size_t n = w.frames();
        const std::size_t edge = 441;  // 10 ms
        for (int c = 0; c < 2; ++c) {
            // One channel of the interleaved samples: frame i of channel c is at i * 2 + c.
            auto at = [&](std::size_t i) { return w.samples[i * 2 + static_cast<std::size_t>(c)]; };
            double maxStep = 0, localSteps = 0;
            // The largest step between neighbouring samples anywhere in the file, as the outer
            // limit for the step across the wrap.
            for (std::size_t i = 1; i < n; ++i) maxStep = std::max(maxStep, std::fabs(at(i) - at(i - 1)));
            // Adds up the squares of the first 440 steps and the last 440. Together that makes the
            // 2 * (441 - 1) = 880 steps of the mean below.
            for (std::size_t i = 1; i < edge; ++i) {
                localSteps += (at(i) - at(i - 1)) * (at(i) - at(i - 1));
                localSteps += (at(n - i) - at(n - i - 1)) * (at(n - i) - at(n - i - 1));
            }
            const double localRms = std::sqrt(localSteps / (2.0 * (edge - 1)));
            // The wrap is one more step of the signal: no larger than its steps inside the file, and
            // of the size of the steps just before and after it (a click would stand out).
            const double wrap = std::fabs(at(0) - at(n - 1));
            // The allowance of 1/32768 is one 16-bit step, for the rounding of the stored samples.
            EXPECT_LE(wrap, maxStep + 1.0 / 32768) << path.toStdString();
            // The stricter limit where the ends are quiet but the middle is loud: a jump hidden by
            // maxStep still stands out against its surroundings. The fixed two steps keep very
            // quiet ends, with an RMS near 0, from failing on rounding.
            EXPECT_LE(wrap, 4.0 * localRms + 2.0 / 32768) << path.toStdString();
        }
    }
    EXPECT_GE(loops, 2);
}

TEST_F(SmallFolder, SoundsAreAudibleAndNeverClip) {
    auto db = openShipped(folder());
    auto rs = db->execute("select pk, a from [1]");
    int checked = 0;
    for (; !rs.eof(); rs.moveNext(), ++checked) {
        const std::string pk = rs.field("pk").asText(), category = rs.field("a").asText();
        Wave w;
        std::string why;
        ASSERT_TRUE(parseWave(folder() + "/snd/" + QString::fromStdString(pk) + ".msf", w, why)) << why;
        double peak = 0, energy = 0;
        // Goes over the samples of all channels together, so peak and level describe the whole
        // file and not one side.
        for (double v : w.samples) {
            peak = std::max(peak, std::fabs(v));
            energy += v * v;
        }
        // Ten times the logarithm of the mean square, in decibels below full scale: a mean square
        // of 0.01, or an RMS of 0.1, gives -20. A silent file gives minus infinity and fails the
        // lower limit.
        const double rmsDb = 10 * std::log10(energy / static_cast<double>(w.samples.size()));
        EXPECT_LT(peak, 0.95) << pk;
        EXPECT_GT(rmsDb, -40.0) << pk;
        EXPECT_LT(rmsDb, -10.0) << pk;
        // Loops are exempt, since they must run from their end into their start and a fade would
        // leave a gap at each turn.
        if (category != "Sound Loops" && category != "Brainwaves") {
            // One-shots fade in from silence and out into it.
            for (int c = 0; c < w.channels; ++c) {
                // The first frame is at the start of the samples and the last at the end, here
                // read backwards: with 100 stereo samples these are 99 and 98. The limit of 0.001
                // is about 33 steps of 16 bits.
                EXPECT_LT(std::fabs(w.samples[static_cast<std::size_t>(c)]), 1e-3) << pk;
                EXPECT_LT(std::fabs(w.samples[w.samples.size() - 1 - static_cast<std::size_t>(c)]), 1e-3) << pk;
            }
        }
    }
    EXPECT_GT(checked, 0);
}

TEST_F(SmallFolder, PicturesAndTextsAreInPlace) {
    const QString f = folder();
    // Upper limits in pixels, not exact sizes.
    struct Pic { const char* file; int maxW, maxH; };
    const Pic pics[] = {{"Images/default.jpg", 4000, 4000}, {"Images/enviro.bmp", 120, 90},
                        {"Images/SliderL.bmp", 100, 30}, {"Images/SliderV.bmp", 30, 100}};
    for (const Pic& p : pics) {
        QImage img(f + "/" + p.file);
        ASSERT_FALSE(img.isNull()) << p.file;
        EXPECT_LE(img.width(), p.maxW) << p.file;
        EXPECT_LE(img.height(), p.maxH) << p.file;
    }
    QImage slider(f + "/Images/SliderL.bmp"), sliderV(f + "/Images/SliderV.bmp");
    EXPECT_GT(slider.width(), slider.height());
    EXPECT_GT(sliderV.height(), sliderV.width());

    // Every picture row names an existing file inside the folder's Images, with a native absolute path.
    auto db = openShipped(f);
    for (const char* table : {"imagedata", "imagedatasounds"}) {
        auto rs = db->execute(std::string("select location from ") + table);
        for (; !rs.eof(); rs.moveNext()) {
            const QString loc = QString::fromStdString(rs.field("location").asText());
            // The closing slash belongs to the prefix, so a neighbouring folder whose name merely
            // begins with Images wouldn't pass.
            EXPECT_TRUE(loc.startsWith(QDir::toNativeSeparators(f + "/Images/"))) << loc.toStdString();
            EXPECT_FALSE(QImage(loc).isNull()) << loc.toStdString();
        }
    }
    // Sounds with a picture carry it as ImageLink in every table.
    auto links = db->execute("select pk, location from imagedatasounds");
    for (; !links.eof(); links.moveNext()) {
        // Asked again for each picture, because the inner loop has moved the earlier result to its
        // end.
        auto envs = db->execute("select b from e");
        for (; !envs.eof(); envs.moveNext())
            EXPECT_EQ(text(*db, "select ImageLink from [" + envs.field("b").asText() + "] where pk = '" +
                                    links.field("pk").asText() + "'"),
                      links.field("location").asText());
    }

    QFile tips(f + "/DidYouKnow.rtf");
    ASSERT_TRUE(tips.open(QIODevice::ReadOnly));
    const QByteArray rtf = tips.readAll();
    EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi"));
    // The bold switch is searched for with the backslash that follows it. Without that, the \blue
    // entries of a colour table would count as bold.
    EXPECT_TRUE(rtf.contains("{\\fonttbl") && rtf.contains("{\\colortbl") && rtf.contains("\\b\\") && rtf.contains("\\b0"));
    EXPECT_GE(rtf.count("Click Next to Continue"), 12);
    // Braces open and close the groups of an RTF file, so unequal counts would mean a group left
    // open or closed twice.
    EXPECT_EQ(rtf.count('{'), rtf.count('}'));
    EXPECT_TRUE(rtf.trimmed().endsWith("}"));

    QFile help(f + "/help_files/tb_help.htm");
    ASSERT_TRUE(help.open(QIODevice::ReadOnly));
    EXPECT_TRUE(help.readAll().contains("toolbar"));

    QFile version(f + "/CurrentVersion.txt");
    ASSERT_TRUE(version.open(QIODevice::ReadOnly));
    // Compared whole, so the file must hold the version text and a single line break, nothing
    // else.
    EXPECT_EQ(version.readAll().toStdString(), std::string(MEADOWLIGHT_VERSION_TEXT) + "\n");

    EXPECT_TRUE(QDir(f + "/tmp").exists());
    // Hidden files are asked for too, otherwise a leftover with a leading dot would go unnoticed.
    EXPECT_TRUE(QDir(f + "/tmp").isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(f + "/Meadowlight.conf").constData(), &st), 0);
    // The mask drops the file type and leaves the permissions: read and write for the owner,
    // nothing for anyone else. The file contains the database password.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SmallFolder, TipsReadAsPagesWithBoldTitles) {
    QTextDocument doc;
    QString error;
    // Read here with the program's own RTF reader, where the test above looked at the raw bytes.
    ASSERT_TRUE(platform::rtf::LoadRtfFile(folder() + "/DidYouKnow.rtf", &doc, &error)) << error.toStdString();
    const QString plain = doc.toPlainText();
    // Splitting at the marker gives one piece more than there are markers: 12 pages make 13
    // pieces, and the last is whatever follows the final marker.
    const QStringList pages = plain.split(QStringLiteral("Click Next to Continue"));
    ASSERT_GE(pages.size(), 13);  // a dozen pages and nothing after the last marker
    EXPECT_TRUE(pages.last().trimmed().isEmpty());
    // Stops before the last piece, which is the empty one.
    for (int i = 0; i + 1 < pages.size(); ++i) EXPECT_GT(pages[i].trimmed().size(), 80) << i;
    // Each page opens with a bold title.
    int boldTitles = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        if (b.text().trimmed().isEmpty()) continue;
        QTextCursor c(b);
        // A cursor reports the format of the character before it, so it has to step over the first
        // character to tell whether the paragraph opens in bold.
        c.movePosition(QTextCursor::NextCharacter);
        if (c.charFormat().fontWeight() >= QFont::Bold) ++boldTitles;
    }
    // Equality works both ways: no page lacks its bold title, and no other paragraph begins in
    // bold.
    EXPECT_EQ(boldTitles, pages.size() - 1);
}

TEST(ContentBuilder, TwoBuildsGiveIdenticalFiles) {
    QTemporaryDir a, b;
    content::BuildOptions options;
    options.full = false;
    content::BuildProgramFolder(a.path().toStdString(), options);
    content::BuildProgramFolder(b.path().toStdString(), options);
    // Sounds and pictures are compared, but not the database: it stores absolute picture paths,
    // which differ between the two folders.
    const auto fa = filesUnder(a.path() + "/snd"), fb = filesUnder(b.path() + "/snd");
    ASSERT_FALSE(fa.empty());
    ASSERT_EQ(fa.size(), fb.size());
    for (const auto& [name, bytes] : fa) {
        // Equal counts together with every name of the first folder found in the second mean the
        // same set of names. The assertion also protects the at() below, which throws for a
        // missing key.
        ASSERT_TRUE(fb.count(name)) << name.toStdString();
        EXPECT_TRUE(bytes == fb.at(name)) << name.toStdString();
    }
    const auto ia = filesUnder(a.path() + "/Images"), ib = filesUnder(b.path() + "/Images");
    ASSERT_EQ(ia.size(), ib.size());
    for (const auto& [name, bytes] : ia) EXPECT_TRUE(bytes == ib.at(name)) << name.toStdString();
}

TEST(ContentBuilder, RebuildingReplacesContentAndKeepsOtherFiles) {
    QTemporaryDir dir;
    const QString f = dir.path();
    content::BuildOptions options;
    options.full = false;
    content::BuildProgramFolder(f.toStdString(), options);
    // A program beside the content, a leftover in tmp, and a changed database.
    QFile program(f + "/Meadowlight");
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.write("program");
    program.close();
    QFile stale(f + "/tmp/1001");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    {
        // The inner block closes this connection before the second build replaces the database
        // file.
        auto db = openShipped(f);
        db->execute("update master set totalprocessed = 99");
    }
    content::BuildProgramFolder(f.toStdString(), options);
    EXPECT_TRUE(QFileInfo::exists(f + "/Meadowlight"));
    EXPECT_FALSE(QFileInfo::exists(f + "/tmp/1001"));
    // No partly written database may be left beside the finished one.
    EXPECT_FALSE(QFileInfo::exists(f + "/main.mdb.part"));
    auto db = openShipped(f);
    // 0 instead of 99 shows that the database was made anew and not kept or merged.
    EXPECT_EQ(text(*db, "select totalprocessed from master"), "0");
}

TEST(ContentBuilder, GivenPasswordKeysTheDatabase) {
    QTemporaryDir dir;
    content::BuildOptions options;
    options.full = false;
    options.password = "another secret";
    content::BuildProgramFolder(dir.path().toStdString(), options);
    const std::string path = (dir.path() + "/main.mdb").toStdString();
    EXPECT_NO_THROW(Connection::open(path, "another secret"));
    // Caught by hand rather than with EXPECT_THROW, because the kind of error matters too: a wrong
    // password has to be told apart from other failures to open.
    try {
        Connection::open(path, platform::DefaultProgramConfig().databasePassword.toStdString());
        // Reached only when the open went through, which would mean that the password given in the
        // options was not used.
        ADD_FAILURE() << "the configured password opened a database keyed with another";
    } catch (const platform::db::DbError& e) {
        EXPECT_EQ(e.kind(), platform::db::ErrorKind::WrongPassword);
    }
}

TEST(ContentBuilder, UnwritableFolderIsReportedAsAnError) {
    QTemporaryDir dir;
    // A plain file in the place of a parent folder. No folder can be created below it, whatever
    // rights the test runs with, so this doesn't depend on permissions.
    QFile blocker(dir.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    content::BuildOptions options;
    options.full = false;
    EXPECT_THROW(content::BuildProgramFolder((dir.path() + "/file/folder").toStdString(), options), std::runtime_error);
    // An empty folder name must be refused as well, and not be taken for the current directory.
    EXPECT_THROW(content::BuildProgramFolder("", options), std::runtime_error);
}

// The full folder: built once (a few seconds), or the build's own folder when it is there.
class FullFolder : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir();
        // Called without options, so this is the complete folder that the defaults give.
        content::BuildProgramFolder(dir_->path().toStdString());
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static QTemporaryDir* dir_;
};
QTemporaryDir* FullFolder::dir_ = nullptr;

TEST_F(FullFolder, StaysUnderFortyMegabytes) {
    // 40 * 1024 * 1024 is 41943040 bytes.
    EXPECT_LT(folderSize(dir_->path()), 40LL * 1024 * 1024);
    const QString shipped = QStringLiteral(MEADOWLIGHT_PROGRAM_DIR);
    // The build's own folder is checked only when a database is already there; otherwise this part
    // is skipped without a failure.
    if (QFileInfo::exists(shipped + "/main.mdb")) {
        // Adds up the content alone, since other files such as the program itself may lie in the
        // same folder.
        qint64 content = folderSize(shipped + "/snd") + folderSize(shipped + "/Images") +
                         QFileInfo(shipped + "/main.mdb").size();
        EXPECT_LT(content, 40LL * 1024 * 1024);
    }
}

TEST_F(FullFolder, ShipsSeveralEnvironmentsOverALibraryInEveryCategory) {
    auto db = openShipped(dir_->path());
    EXPECT_GE(std::stoi(text(*db, "select count(*) from e")), 4);
    const int sounds = std::stoi(text(*db, "select count(*) from [1]"));
    EXPECT_GE(sounds, 25);
    EXPECT_LE(sounds, 40);
    std::set<std::string> categories;
    // The set holds the categories by name, so the two that are treated as loops below can be
    // asked for directly.
    for (auto rs = db->execute("select distinct a from [1]"); !rs.eof(); rs.moveNext()) categories.insert(rs.field("a").asText());
    EXPECT_GE(categories.size(), 6u);
    EXPECT_TRUE(categories.count("Sound Loops"));
    EXPECT_TRUE(categories.count("Brainwaves"));
    // A few sounds keep to a time of day.
    EXPECT_EQ(text(*db, "select count(*) > 0 from [1] where UseTime = 1 and StartTime <> '' and endtime <> ''"), "1");
    // The sampler walks several environments; the loops of one-shot and loop sounds are at their lengths.
    EXPECT_GE(std::stoi(text(*db, "select count(*) from cd where colid = 48")), 3);
    auto rs = db->execute("select pk, a from [1]");
    for (; !rs.eof(); rs.moveNext()) {
        Wave w;
        std::string why;
        const QString path = dir_->path() + "/snd/" + QString::fromStdString(rs.field("pk").asText()) + ".msf";
        ASSERT_TRUE(parseWave(path, w, why)) << why;
        // Frames, not samples, divided by the rate: 352800 frames at 44100 Hz are 8 seconds, in
        // mono as in stereo.
        const double seconds = static_cast<double>(w.frames()) / w.rate;
        const std::string cat = rs.field("a").asText();
        if (cat == "Sound Loops" || cat == "Brainwaves") {
            EXPECT_EQ(w.channels, 2);
            // The two ranges overlap between 6 and 8 seconds, so the length alone doesn't tell a
            // loop from a one-shot; the category decides.
            EXPECT_GE(seconds, 6.0) << path.toStdString();
            EXPECT_LE(seconds, 12.0) << path.toStdString();
        } else {
            EXPECT_GE(seconds, 1.0) << path.toStdString();
            EXPECT_LE(seconds, 8.0) << path.toStdString();
        }
    }
}

TEST_F(FullFolder, BinauralTonesDifferBetweenTheEarsByTheirBeat) {
    auto db = openShipped(dir_->path());
    auto rs = db->execute("select pk, b from [1] where a = 'Brainwaves'");
    int checked = 0;
    for (; !rs.eof(); rs.moveNext(), ++checked) {
        Wave w;
        std::string why;
        ASSERT_TRUE(parseWave(dir_->path() + "/snd/" + QString::fromStdString(rs.field("pk").asText()) + ".msf", w, why));
        // Count upward zero crossings per side: the difference over the file is the beat in hertz.
        int up[2] = {0, 0};
        for (std::size_t i = 1; i < w.frames(); ++i)
            for (int c = 0; c < 2; ++c)
                if (w.samples[(i - 1) * 2 + c] < 0 && w.samples[i * 2 + c] >= 0) ++up[c];
        const double seconds = static_cast<double>(w.frames()) / w.rate;
        // The second channel less the first, so the second has to carry the higher tone. With 1600
        // and 1680 crossings in 8 seconds the beat is 10 Hz.
        const double beat = (up[1] - up[0]) / seconds;
        const std::string title = rs.field("b").asText();
        // Takes the number before the unit at the end of the title. The search for a space starts
        // 4 characters from the end and so passes over the one before the unit: from "Alpha 10 Hz"
        // it cuts "10 Hz", and stod reads 10.
        const double named = std::stod(title.substr(title.find_last_of(' ', title.size() - 4) + 1));
        // The counts are whole numbers. One crossing more or less over 6 seconds moves the result
        // by about 0.17 Hz, well inside the half hertz allowed.
        EXPECT_NEAR(beat, named, 0.5) << title;
    }
    EXPECT_GE(checked, 1);
}

TEST(WriteWave, WritesEveryFormatThatReadsBack) {
    struct Case { int bits; bool isFloat; int channels; double tolerance; };
    // The tolerances follow the depth: one 8-bit step is 1/128, or about 0.0078, just under the
    // 0.01 allowed, while the deeper formats must come much closer.
    const Case cases[] = {{8, false, 1, 1.0 / 100}, {16, false, 2, 1.0 / 16000}, {24, false, 1, 1e-6},
                          {32, false, 2, 1e-8},   {32, true, 2, 1e-7}};
    QTemporaryDir dir;
    for (const Case& c : cases) {
        std::vector<float> samples;
        for (int i = 0; i < 101 * c.channels; ++i) samples.push_back(static_cast<float>(std::sin(i * 0.37) * 0.8));
        // One more frame beyond full scale, 1.5 in the first channel and -1.5 in any other. It
        // keeps the number of samples a multiple of the channels.
        samples.push_back(1.5f);  // clipped, not wrapped
        for (int k = 1; k < c.channels; ++k) samples.push_back(-1.5f);
        const QString path = dir.path() + QString("/w%1%2.wav").arg(c.bits).arg(c.isFloat ? "f" : "");
        ASSERT_TRUE(content::WriteWave(path.toStdString(), 22050, c.channels, samples, c.bits, c.isFloat));
        Wave w;
        std::string why;
        ASSERT_TRUE(parseWave(path, w, why)) << why;
        EXPECT_EQ(w.format, c.isFloat ? 3 : 1);
        EXPECT_EQ(w.bits, c.bits);
        EXPECT_EQ(w.channels, c.channels);
        EXPECT_EQ(w.rate, 22050);
        ASSERT_EQ(w.samples.size(), samples.size());
        // Leaves out the last frame, whose values integer formats can't keep and which is checked
        // separately below.
        for (std::size_t i = 0; i + static_cast<std::size_t>(c.channels) < samples.size(); ++i)
            EXPECT_NEAR(w.samples[i], samples[i], c.tolerance) << c.bits;
        const double last = w.samples[samples.size() - static_cast<std::size_t>(c.channels)];
        // Floating point keeps the 1.5. Integer formats stop at full scale: in 8 bits that is
        // 127/128, or 0.992, still within 0.01 of 1. A value that had wrapped round would be far
        // from it.
        EXPECT_NEAR(last, c.isFloat ? 1.5 : 1.0, 0.01) << c.bits;
    }
}

TEST(WriteWave, RefusesFormatsItCannotWriteAndUnwritablePaths) {
    QTemporaryDir dir;
    const std::vector<float> one{0.0f, 0.0f};
    EXPECT_FALSE(content::WriteWave((dir.path() + "/a.wav").toStdString(), 44100, 2, one, 12));
    // 16 bits are fine for integers, but the floating-point request makes this combination one
    // that must be refused.
    EXPECT_FALSE(content::WriteWave((dir.path() + "/b.wav").toStdString(), 44100, 2, one, 16, true));
    EXPECT_FALSE(content::WriteWave((dir.path() + "/c.wav").toStdString(), 0, 2, one));
    // The parent folders don't exist, and the writer must report that by its return value.
    EXPECT_FALSE(content::WriteWave((dir.path() + "/no/such/folder.wav").toStdString(), 44100, 2, one));
    // An odd-length data chunk is padded so the RIFF structure stays whole.
    const QString odd = dir.path() + "/odd.wav";
    // Three 8-bit mono samples make 3 bytes of data and need one padding byte. parseWave compares
    // the RIFF size with the file, so it notices if the two disagree about that byte.
    ASSERT_TRUE(content::WriteWave(odd.toStdString(), 8000, 1, {0.1f, 0.2f, 0.3f}, 8));
    Wave w;
    std::string why;
    EXPECT_TRUE(parseWave(odd, w, why)) << why;
    // The padding byte must not turn up as a fourth sample.
    EXPECT_EQ(w.frames(), 3u);
}

}  // namespace
