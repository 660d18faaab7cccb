// The audio file classes on real files written by the tests.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <string>

#include "library/AudioFiles.h"

using ml::library::AudioFileError;
using ml::library::cLameEncoderVersion;
using ml::library::cMp3Writer;
using ml::library::cWavReader;

namespace {

// The low byte goes first, as RIFF stores its numbers: 44100 (0xAC44) is written as 44 AC.
void Put16(QByteArray& b, int v) { b.append(char(v & 0xff)); b.append(char((v >> 8) & 0xff)); }
void Put32(QByteArray& b, quint32 v) { for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xff)); }

// A RIFF WAVE file of the given layout; `before` chunks come ahead of "fmt ".
QString WriteWave(const QTemporaryDir& dir, const QString& name, int channels, int bits, int dataBytes,
                  bool listChunkFirst = false)
{
    QByteArray body;
    body.append("WAVE");
    if (listChunkFirst) {
        body.append("LIST");
        Put32(body, 5);
        // The chunk size says 5 although 6 bytes follow, because RIFF does not count the pad byte.
        // A reader that skips only 5 bytes lands on the pad and misses "fmt ".
        body.append("INFOx");
        body.append('\0');  // pad byte of the odd-sized chunk
    }
    body.append("fmt ");
    Put32(body, 16);
    // Format tag 1 is uncompressed PCM.
    Put16(body, 1);
    Put16(body, channels);
    Put32(body, 44100);
    // Bytes per second, then bytes per frame: 16-bit stereo gives 176400 and 4.
    Put32(body, 44100u * channels * bits / 8);
    Put16(body, channels * bits / 8);
    Put16(body, bits);
    body.append("data");
    Put32(body, quint32(dataBytes));
    // Byte i holds i * 7 modulo 256, so a test can tell from a value which offset it came from.
    for (int i = 0; i < dataBytes; ++i) body.append(char(i * 7));
    QByteArray file("RIFF");
    // The RIFF size counts from "WAVE" on, without the 8 bytes of "RIFF" and the size itself.
    Put32(file, quint32(body.size()));
    file.append(body);
    const QString path = dir.filePath(name);
    QFile f(path);
    // EXPECT, not ASSERT: gtest's fatal checks work only in functions returning void. The file is
    // flushed and closed when f goes out of scope, before the caller opens the path.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(file);
    return path;
}

// Gives 0 when f throws nothing, so a test can compare success and failure alike. Exceptions of
// other types pass through and fail the test.
int ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const AudioFileError& e) {
        return e.number();
    }
    return 0;
}

}  // namespace

TEST(WavReader, ReadsTheDataChunkInBlocksOfTheBufferSize)
{
    QTemporaryDir dir;
    struct Case {
        int dataBytes;
        bool firstMore;
        std::int64_t firstSize;
        bool secondMore;
        std::int64_t secondSize;
    };
    // 36000 bytes fit the default buffer of 131072 bytes; 200000 bytes take two reads.
    const Case cases[] = {{36000, false, 9000, false, 9000}, {200000, true, 32768, false, 17232}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataBytes);
        cWavReader r;
        ASSERT_TRUE(r.OpenFile(WriteWave(dir, QString("s%1.wav").arg(c.dataBytes), 2, 16, c.dataBytes)));
        EXPECT_EQ(r.AudioLength(), c.dataBytes / 4);
        EXPECT_EQ(r.Read(), c.firstMore);
        EXPECT_EQ(r.ReadSize(), c.firstSize);
        EXPECT_EQ(r.Read(), c.secondMore);
        EXPECT_EQ(r.ReadSize(), c.secondSize);
        ASSERT_NE(r.ReadBufferPtr(), nullptr);
    }
}

TEST(WavReader, FindsItsChunksBehindOthersAndReadsTheSamples)
{
    QTemporaryDir dir;
    cWavReader r;
    r.setFilename(WriteWave(dir, "list.wav", 2, 16, 400, true));
    EXPECT_EQ(r.Filename(), dir.filePath("list.wav"));
    EXPECT_FALSE(r.Read());
    EXPECT_EQ(r.ReadSize(), 100);
    // The buffer is addressed in bytes: byte 3 is 21. An offset wrong by the pad byte or a chunk
    // header would show another value.
    EXPECT_EQ(r.ReadBufferPtr()[3], 3 * 7);
    EXPECT_EQ(r.Format().samplesPerSec, 44100u);
}

TEST(WavReader, RefusesWhatItCannotReadAndStaysClosed)
{
    QTemporaryDir dir;
    const QString mono = WriteWave(dir, "mono.wav", 1, 16, 400);
    const QString eight = WriteWave(dir, "eight.wav", 2, 8, 400);
    QFile junk(dir.filePath("junk.wav"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("this is not a wave file at all");
    // Closed here so that the text is on disk before the reader opens it.
    junk.close();
    struct Case {
        QString path;
        int error;
    };
    const Case cases[] = {{mono, 1}, {eight, 1}, {dir.filePath("missing.wav"), 2}, {junk.fileName(), 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        cWavReader r;
        try {
            r.setFilename(c.path);
            ADD_FAILURE() << "opened";
        } catch (const AudioFileError& e) {
            EXPECT_EQ(e.number(), cWavReader::kErrorBase + c.error);
            EXPECT_TRUE(e.source().endsWith(".cWavePlayer"));
            if (c.error == 1) {
                EXPECT_EQ(e.message(), "Only stereo 16 bit wave files supported.");
            }
        }
        EXPECT_TRUE(r.Filename().isEmpty());
        // After a refused open the reader counts as having no file, so Read throws instead of
        // returning old data.
        EXPECT_EQ(ErrorOf([&] { r.Read(); }), cWavReader::kErrorBase + 6);
    }
    cWavReader r;
    // An empty name is answered with false, not with an exception.
    EXPECT_FALSE(r.OpenFile(QString()));
}

TEST(WavReader, SeeksWithinTheDataChunkUpToItsEnd)
{
    QTemporaryDir dir;
    cWavReader r;
    ASSERT_TRUE(r.OpenFile(WriteWave(dir, "seek.wav", 2, 16, 36000)));
    const int outOfRange = cWavReader::kErrorBase + 8;
    // The position just behind the last frame, 9000, is still valid; 9001 is not. Seeks count
    // frames, while BufferStartPosition counts bytes of the data chunk: 9000 * 4 = 36000.
    EXPECT_EQ(ErrorOf([&] { r.SeekAbsolute(r.AudioLength()); }), 0);
    EXPECT_EQ(r.BufferStartPosition(), 36000);
    EXPECT_EQ(ErrorOf([&] { r.SeekAbsolute(r.AudioLength() + 1); }), outOfRange);
    EXPECT_EQ(ErrorOf([&] { r.SeekAbsolute(-1); }), outOfRange);
    EXPECT_EQ(ErrorOf([&] { r.SeekAbsolute(100); }), 0);
    EXPECT_EQ(ErrorOf([&] { r.SeekRelative(-100); }), 0);
    EXPECT_EQ(r.BufferStartPosition(), 0);
    EXPECT_EQ(ErrorOf([&] { r.SeekRelative(-1); }), outOfRange);
    EXPECT_EQ(ErrorOf([&] { r.SeekRelative(9001); }), outOfRange);
    // Succeeds only if the refused seek by 9001 left the position alone; from there, 9000 more
    // would be past the end.
    EXPECT_EQ(ErrorOf([&] { r.SeekRelative(9000); }), 0);
    EXPECT_FALSE(r.Read());
}

TEST(WavReader, KeepsItsBufferSizeWhileAFileIsOpen)
{
    QTemporaryDir dir;
    cWavReader r;
    r.setReadBufferSize(1000);
    EXPECT_EQ(r.ReadBufferSize(), 1000);
    ASSERT_TRUE(r.OpenFile(WriteWave(dir, "buf.wav", 2, 16, 36000)));
    EXPECT_EQ(ErrorOf([&] { r.setReadBufferSize(5); }), cWavReader::kErrorBase + 9);
    EXPECT_EQ(r.ReadBufferSize(), 1000);
    EXPECT_TRUE(r.Read());
    // The size set above is in frames: 1000 bytes would have given 250 here.
    EXPECT_EQ(r.ReadSize(), 1000);
    r.CloseFile();
    EXPECT_EQ(r.ReadBufferPtr(), nullptr);
    EXPECT_EQ(r.AudioLength(), 0);
}

TEST(Mp3Writer, WritesFromItsBufferAndRefusesWhatItCannotWrite)
{
    QTemporaryDir dir;
    cMp3Writer w;
    EXPECT_EQ(w.BufferSize(), 8192);
    // The size is checked before the file: no file is open yet, but 8193 bytes report the size
    // error. The next call fits the buffer and so reports the missing file.
    EXPECT_EQ(ErrorOf([&] { w.WriteBufferToFile(8193); }), cMp3Writer::kErrorBase + 3);
    EXPECT_EQ(ErrorOf([&] { w.WriteBufferToFile(100); }), cMp3Writer::kErrorBase + 4);

    const QString path = dir.filePath("out.mp3");
    w.setFilename(path);
    ASSERT_NE(w.BufferPointer(), nullptr);
    std::memcpy(w.BufferPointer(), "ABCDEF", 6);
    EXPECT_EQ(w.WriteBufferToFile(6), 6);
    // A write leaves the buffer as it is and always takes from its start, so "ABC" is written
    // again behind "ABCDEF".
    EXPECT_EQ(w.WriteBufferToFile(3), 3);
    // A second writer of the same file is refused while the first holds it.
    cMp3Writer other;
    EXPECT_EQ(ErrorOf([&] { other.setFilename(path); }), cMp3Writer::kErrorBase + 2);
    w.CloseFile();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("ABCDEFABC"));

    EXPECT_EQ(ErrorOf([&] { w.setFilename(dir.filePath("no/such/folder/x.mp3")); }), cMp3Writer::kErrorBase + 2);
    // The failed setFilename leaves the writer without a file.
    EXPECT_EQ(ErrorOf([&] { w.WriteBufferToFile(1); }), cMp3Writer::kErrorBase + 4);
    w.setBufferSize(16);
    EXPECT_EQ(w.BufferSize(), 16);
    EXPECT_EQ(ErrorOf([&] { w.WriteBufferToFile(17); }), cMp3Writer::kErrorBase + 3);
}

TEST(LameEncoderVersion, ReportsTheSystemEncoderOrFailsWhenThereIsNone)
{
    // Needs the encoder library installed: without it the constructor throws outside any try block
    // and the test fails rather than being skipped.
    const cLameEncoderVersion v;
    EXPECT_EQ(v.MajorVersion(), 3);
    EXPECT_GE(v.MinorVersion(), 99);
    EXPECT_FALSE(v.HomePage().isEmpty());
    EXPECT_EQ(v.ReleaseDate(), QDate(1899, 12, 30));  // the library publishes no date

    try {
        cLameEncoderVersion missing("libno-such-encoder.so.0");
        ADD_FAILURE() << "created without its library";
    } catch (const AudioFileError& e) {
        EXPECT_EQ(e.number(), 53);
        EXPECT_EQ(e.message(), "File not found: libno-such-encoder.so.0");
    }
}

TEST(LameEncoderVersion, ReleaseDateCarriesMonthsAndDaysIntoTheNextUnit)
{
    struct Case {
        int y, m, d;
        QDate expected;
    };
    // Excess days and months run on: 30 February 2024 is one day past the 29th, so 1 March, and
    // day 0 is the day before the 1st. All zeros is a case of its own, the "no date" value 30
    // December 1899; carrying alone would end on a 30 November.
    const Case cases[] = {
        {2024, 2, 30, QDate(2024, 3, 1)},
        {2024, 13, 1, QDate(2025, 1, 1)},
        {2023, 12, 32, QDate(2024, 1, 1)},
        {2008, 1, 0, QDate(2007, 12, 31)},
        {0, 0, 0, QDate(1899, 12, 30)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cLameEncoderVersion::DateFromRecord(c.y, c.m, c.d), c.expected) << c.y << "-" << c.m << "-" << c.d;
    }
}
