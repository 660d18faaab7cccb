#pragma once
// Three small classes for audio files: cWavReader reads the sample data of a 16-bit stereo RIFF
// WAVE file block by block and seeks in it; cMp3Writer writes blocks of bytes from a buffer of its
// own to an output file; cLameEncoderVersion reports the version record of the system's MP3
// encoder library (LAME, libmp3lame.so.0), bound by name at run time.
//
// Each class reports a failure by throwing AudioFileError, which carries a number, a source text
// and a message. Positions and sizes count samples of 4 bytes (16 bits for each of two channels),
// except BufferStartPosition, which counts bytes.

#include <QDate>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace ml::library {

class AudioFileError : public std::runtime_error {
public:
    AudioFileError(int number, QString source, const QString& message)
        : std::runtime_error(message.toStdString()), number_(number), source_(std::move(source)), message_(message)
    {
    }
    int number() const { return number_; }
    const QString& source() const { return source_; }
    const QString& message() const { return message_; }

private:
    int number_;
    QString source_;
    QString message_;
};

// The first 18 bytes of a "fmt " chunk: the standard wave format record.
struct WaveFormatRecord {
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSec = 0;
    std::uint32_t avgBytesPerSec = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t extraSize = 0;
};

class cWavReader {
public:
    // The error numbers are 29670 + n.
    static constexpr int kErrorBase = 29670;

    cWavReader() = default;
    ~cWavReader();
    cWavReader(const cWavReader&) = delete;
    cWavReader& operator=(const cWavReader&) = delete;

    QString Filename() const { return filename_; }
    // Opens the file (OpenFile's errors reach the caller); the name is kept only when it opened.
    void setFilename(const QString& name);

    void CloseFile();
    // False, without error, for an empty name; throws on every other failure and stays closed.
    bool OpenFile(const QString& name);
    // Reads the next block of the data chunk; true while more data remains after this block.
    bool Read();

    std::int64_t BufferStartPosition() const;
    std::int64_t AudioLength() const { return dataLength_ / 4; }
    void SeekAbsolute(std::int64_t sample);
    void SeekRelative(std::int64_t samples);
    std::int64_t ReadBufferSize() const { return bufferBytes_ / 4; }
    // Refused with error 9 while a file is open.
    void setReadBufferSize(std::int64_t samples);
    std::int64_t ReadSize() const { return lastReadBytes_ / 4; }
    const std::uint8_t* ReadBufferPtr() const { return buffer_; }
    const WaveFormatRecord& Format() const { return format_; }

private:
    [[noreturn]] void Fail(int n);
    void CloseAndFail(int n);
    std::int64_t Tell() const;

    std::FILE* file_ = nullptr;
    QString filename_;
    WaveFormatRecord format_;
    std::int64_t dataStart_ = 0;
    std::int64_t dataLength_ = 0;
    std::uint8_t* buffer_ = nullptr;
    std::int64_t bufferBytes_ = 0x20000;
    std::int64_t lastReadBytes_ = 0;
};

class cMp3Writer {
public:
    // The error numbers are 29870 + n.
    static constexpr int kErrorBase = 29870;

    cMp3Writer() = default;
    ~cMp3Writer();
    cMp3Writer(const cMp3Writer&) = delete;
    cMp3Writer& operator=(const cMp3Writer&) = delete;

    void CloseFile();
    QString Filename() const { return filename_; }
    // Closes the output file, keeps the name, allocates the buffer when there is none, then
    // creates the file anew for reading and writing, locked against other openers.
    void setFilename(const QString& name);
    std::int64_t BufferSize() const { return bufferSize_; }
    void setBufferSize(std::int64_t bytes);
    std::uint8_t* BufferPointer() const { return buffer_; }
    // Writes the first n bytes of the buffer at the file's current position; returns n.
    std::int64_t WriteBufferToFile(std::int64_t n);

private:
    [[noreturn]] void Fail(int n);
    void AllocateBuffer();

    int fd_ = -1;
    QString filename_;
    std::uint8_t* buffer_ = nullptr;
    std::int64_t bufferSize_ = 8192;
};

// The encoder's version record as its version call fills it (265 bytes, packed).
#pragma pack(push, 1)
struct BeVersionRecord {
    std::uint8_t byDLLMajorVersion;
    std::uint8_t byDLLMinorVersion;
    std::uint8_t byMajorVersion;
    std::uint8_t byMinorVersion;
    std::uint8_t byDay;
    std::uint8_t byMonth;
    std::uint16_t wYear;
    char zHomepage[129];
    std::uint8_t byAlphaLevel;
    std::uint8_t byBetaLevel;
    std::uint8_t byMMXEnabled;
    std::uint8_t btReserved[125];
};
#pragma pack(pop)
static_assert(sizeof(BeVersionRecord) == 265);

// The encoder library's version call: binds the named library at run time and fills the record
// from it. Throws AudioFileError 53 ("File not found: <library>") when the library or its version
// functions cannot be bound.
void beVersion(BeVersionRecord& record, const std::string& library);

class cLameEncoderVersion {
public:
    static constexpr const char* kLibrary = "libmp3lame.so.0";

    // Calls beVersion; creating the object fails (throws) when the library is missing.
    explicit cLameEncoderVersion(const std::string& library = kLibrary);

    int DllMajorVersion() const { return record_.byDLLMajorVersion; }
    int DllMinorVersion() const { return record_.byDLLMinorVersion; }
    int MajorVersion() const { return record_.byMajorVersion; }
    int MinorVersion() const { return record_.byMinorVersion; }
    // The record's year, month and day (out-of-range months and days carried into the next unit);
    // 30 December 1899 when no date can be formed.
    QDate ReleaseDate() const { return releaseDate_; }
    QString HomePage() const { return homePage_; }
    int AlphaLevel() const { return record_.byAlphaLevel; }
    int BetaLevel() const { return record_.byBetaLevel; }
    int MMXEnabled() const { return record_.byMMXEnabled; }

    // The release date rule on its own: year, then months and days added with carrying.
    static QDate DateFromRecord(int year, int month, int day);

private:
    BeVersionRecord record_ {};
    QDate releaseDate_;
    QString homePage_;
};

}  // namespace ml::library
