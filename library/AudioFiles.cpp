/*
 * Reads 16-bit stereo wave files in blocks, writes buffers to an output file and asks the MP3
 * encoder library for its version. The reader's OpenFile walks the RIFF chunks, records where the
 * sample data starts and how long it is, and allocates the block buffer; Read, the seeks and the
 * position calls then work from those two values and the file's own position. The writer needs a
 * name set before WriteBufferToFile, which sends out what the caller has placed in the buffer.
 * Failures in these classes end in a thrown AudioFileError.
 */
#include "library/AudioFiles.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ml::library {

namespace {

// The running program's executable name, which starts every error source.
QString ExecutableName()
{
    return QString::fromLocal8Bit(program_invocation_short_name);
}

// The index is the n given to cWavReader::Fail, so an entry's place fixes its error number: entry
// 8, "Position out of range", is thrown as 29678.
const std::array<const char*, 10> kReaderMessages = {
    "",
    "Only stereo 16 bit wave files supported.",
    "Unable to open file.",
    "Not a Wave file.",
    "Unable to retrieve format chunk",
    "Error reading format",
    "No Wave File Open",
    "Insufficient memory",
    "Position out of range",
    "Cannot change buffer size whilst a file is open.",
};

const std::array<const char*, 6> kWriterMessages = {
    "",
    "Unable to allocate output buffer for writing",
    "Unable to open file for writing",
    "Cannot write more data than is available in the buffer",
    "File not open for writing",
    "Failed to write buffer to file",
};

// Builds the value byte by byte, so the result does not depend on the machine's byte order: the
// bytes 24 08 00 00 (hex) give 0x24 + 0x08 * 256 = 2084. Each byte is widened to unsigned before
// the shift because a top byte of 128 or more would not fit a signed int shifted by 24.
std::uint32_t Le32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t Le16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// Walks the chunks from the file's current position up to `end` and stops inside the first one
// with the given id (the position then at its contents). False when there is none.
bool DescendInto(std::FILE* f, const char id[4], std::int64_t end, std::uint32_t& size)
{
    // A chunk header is a 4-byte id followed by a 4-byte little-endian size that does not count
    // the header itself.
    unsigned char header[8];
    for (;;) {
        const long at = std::ftell(f);
        // A header must fit whole before `end`; a negative `end` switches this limit off and
        // leaves the end of the file as the stop.
        if (at < 0 || (end >= 0 && at + 8 > end)) return false;
        if (std::fread(header, 1, 8, f) != 8) return false;
        size = Le32(header + 4);
        // `size` holds the length of the matching chunk only when true is returned; after false it
        // may still hold that of the last chunk passed over.
        if (std::memcmp(header, id, 4) == 0) return true;
        // Chunks are padded to an even length.
        const std::int64_t next = static_cast<std::int64_t>(at) + 8 + size + (size & 1);
        if (std::fseek(f, static_cast<long>(next), SEEK_SET) != 0) return false;
    }
}

}  // namespace

// ---- cWavReader -----------------------------------------------------------------------------------

cWavReader::~cWavReader()
{
    // An exception that left a destructor would end the program, so nothing is let out of here.
    try {
        CloseFile();
    } catch (...) {
    }
}

void cWavReader::Fail(int n)
{
    // n must be a valid index of kReaderMessages. For n = 2 the caller gets number 29672 and
    // "Unable to open file.".
    throw AudioFileError(kErrorBase + n, ExecutableName() + ".cWavePlayer", QString::fromLatin1(kReaderMessages[n]));
}

void cWavReader::CloseAndFail(int n)
{
    // Closing has to come first: Fail throws, so nothing after it would run and the half-opened
    // file would stay open.
    CloseFile();
    Fail(n);
}

void cWavReader::setFilename(const QString& name)
{
    // An empty name makes OpenFile return false after closing the current file, and a failure
    // throws past the assignment; in both cases the former name stays.
    if (OpenFile(name)) filename_ = name;
}

void cWavReader::CloseFile()
{
    // May be called at any time, also twice in a row: the pointers are set to null after release,
    // and with the lengths at 0 AudioLength and ReadSize report 0.
    if (file_) std::fclose(file_);
    file_ = nullptr;
    std::free(buffer_);
    buffer_ = nullptr;
    dataStart_ = 0;
    dataLength_ = 0;
    lastReadBytes_ = 0;
}

bool cWavReader::OpenFile(const QString& name)
{
    CloseFile();
    if (name.isEmpty()) return false;
    file_ = std::fopen(QFile::encodeName(name).constData(), "rb");
    if (!file_) Fail(2);

    unsigned char riff[12];
    if (std::fread(riff, 1, 12, file_) != 12 || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        CloseAndFail(3);
    // The RIFF size leaves out the id and the size field before it, hence the 8: a stored size of
    // 36 puts the end at byte 44.
    const std::int64_t riffEnd = 8 + static_cast<std::int64_t>(Le32(riff + 4));

    std::uint32_t fmtSize = 0;
    if (!DescendInto(file_, "fmt ", riffEnd, fmtSize)) CloseAndFail(4);
    const long fmtStart = std::ftell(file_);
    unsigned char fmt[50] {};
    const std::size_t want = std::min<std::size_t>(fmtSize, sizeof fmt);
    // The sample layout takes the first 16 bytes, so a shorter format chunk is refused. Of a
    // longer one at most 50 bytes are read, and extraSize is taken only when bytes 16 and 17 were
    // there.
    if (want < 16 || std::fread(fmt, 1, want, file_) != want) CloseAndFail(5);
    format_.formatTag = Le16(fmt);
    format_.channels = Le16(fmt + 2);
    format_.samplesPerSec = Le32(fmt + 4);
    format_.avgBytesPerSec = Le32(fmt + 8);
    format_.blockAlign = Le16(fmt + 12);
    format_.bitsPerSample = Le16(fmt + 14);
    format_.extraSize = want >= 18 ? Le16(fmt + 16) : 0;
    // Ascend out of the format chunk (past its pad byte).
    if (std::fseek(file_, fmtStart + static_cast<long>(fmtSize + (fmtSize & 1)), SEEK_SET) != 0) CloseAndFail(5);

    // The format tag itself is not looked at: only the sample layout matters to the reader.
    if (format_.bitsPerSample != 16 || format_.channels != 2) CloseAndFail(1);

    std::uint32_t dataSize = 0;
    // The search goes on from the end of the format chunk, so a data chunk is found only when it
    // follows that chunk; others in between are skipped.
    if (!DescendInto(file_, "data", riffEnd, dataSize)) CloseAndFail(6);
    dataStart_ = std::ftell(file_);
    dataLength_ = dataSize;

    buffer_ = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(bufferBytes_), 1));
    if (!buffer_) CloseAndFail(7);
    return true;
}

std::int64_t cWavReader::Tell() const
{
    return file_ ? static_cast<std::int64_t>(std::ftell(file_)) : 0;
}

bool cWavReader::Read()
{
    if (!file_) Fail(6);
    // With the default buffer of 131072 bytes and 300000 bytes of data, the first two calls read
    // full blocks and return true, and the third reads the last 37856 and returns false. A block
    // that exactly uses up the data also returns false, so the caller must still use the buffer
    // after a false result.
    const std::int64_t remaining = dataStart_ + dataLength_ - Tell();
    if (bufferBytes_ < remaining) {
        lastReadBytes_ = static_cast<std::int64_t>(std::fread(buffer_, 1, static_cast<std::size_t>(bufferBytes_), file_));
        // A data chunk that claims more than the file holds ends the reading here.
        return lastReadBytes_ == bufferBytes_;
    }
    if (remaining > 0) {
        lastReadBytes_ = static_cast<std::int64_t>(std::fread(buffer_, 1, static_cast<std::size_t>(remaining), file_));
    }
    return false;
}

std::int64_t cWavReader::BufferStartPosition() const
{
    // Counted from the first sample byte to the file's position, which after a Read lies behind
    // the block just read, not at its start.
    return Tell() - dataStart_;
}

void cWavReader::SeekAbsolute(std::int64_t sample)
{
    if (!file_) Fail(6);
    // A sample is 4 bytes. The position just behind the last sample is accepted: with 400 bytes of
    // data, 100 is valid and 101 fails.
    if (sample < 0 || sample * 4 > dataLength_) Fail(8);
    std::fseek(file_, static_cast<long>(dataStart_ + sample * 4), SEEK_SET);
}

void cWavReader::SeekRelative(std::int64_t samples)
{
    if (!file_) Fail(6);
    // The step counts from the file's position, which Read has already moved on; going back to the
    // start of the last block takes minus ReadSize samples.
    const std::int64_t target = Tell() - dataStart_ + samples * 4;
    if (target > dataLength_ || target < 0) Fail(8);
    std::fseek(file_, static_cast<long>(samples * 4), SEEK_CUR);
}

void cWavReader::setReadBufferSize(std::int64_t samples)
{
    if (file_) Fail(9);
    bufferBytes_ = samples * 4;
}

// ---- cMp3Writer ---------------------------------------------------------------------------------

cMp3Writer::~cMp3Writer()
{
    std::free(buffer_);
    CloseFile();
}

void cMp3Writer::Fail(int n)
{
    const char* step = n == 1 ? "AllocateBuffer" : n == 2 ? "OpenFile" : "WriteBufferToFile";
    throw AudioFileError(kErrorBase + n, ExecutableName() + "." + QString::fromLatin1(step),
                         QString::fromLatin1(kWriterMessages[n]));
}

void cMp3Writer::CloseFile()
{
    // Closing the descriptor also gives up the lock that setFilename took on it.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void cMp3Writer::AllocateBuffer()
{
    std::free(buffer_);
    buffer_ = nullptr;
    // A size of 0 or less is treated like a failed allocation. The size then becomes 0, so a later
    // setFilename fails with error 1 again until setBufferSize gives a usable size.
    if (bufferSize_ > 0) buffer_ = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(bufferSize_), 1));
    if (!buffer_) {
        bufferSize_ = 0;
        Fail(1);
    }
}

void cMp3Writer::setFilename(const QString& name)
{
    // The old descriptor must go first: reopening the same file while it is still held would meet
    // this object's own lock and be refused.
    CloseFile();
    filename_ = name;
    if (!buffer_) AllocateBuffer();
    const int fd = ::open(QFile::encodeName(name).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) Fail(2);
    // Not shared: a second writer of the same file is refused while this one holds it, and the
    // file is emptied only once the lock is held, so a refused writer changes nothing.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        Fail(2);
    }
    // Stored only after the lock and the emptying have succeeded, so after a failure the writer
    // counts as closed.
    fd_ = fd;
}

void cMp3Writer::setBufferSize(std::int64_t bytes)
{
    bufferSize_ = bytes;
    AllocateBuffer();
}

std::int64_t cMp3Writer::WriteBufferToFile(std::int64_t n)
{
    if (n > bufferSize_) Fail(3);
    if (fd_ < 0 || !buffer_) Fail(4);
    std::int64_t done = 0;
    // write may take less than asked: if 4096 of 8192 bytes go out, the next round continues at
    // offset 4096. An interrupted call is repeated; on any other failure the bytes already written
    // stay in the file.
    while (done < n) {
        const ssize_t w = ::write(fd_, buffer_ + done, static_cast<std::size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) Fail(5);
        done += w;
    }
    return done;
}

// ---- cLameEncoderVersion ------------------------------------------------------------------------

namespace {

// LAME's numerical version, as its library publishes it.
struct LameVersion {
    // The library fills this struct through a pointer, so the order and types of the fields must
    // stay as its own header declares them.
    int major;
    int minor;
    int alpha;
    int beta;
    int psy_major;
    int psy_minor;
    int psy_alpha;
    int psy_beta;
    const char* features;
};

}  // namespace

void beVersion(BeVersionRecord& record, const std::string& library)
{
    // The library stays loaded for the life of the process once it has been bound.
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    using VersionFn = void (*)(LameVersion*);
    using UrlFn = const char* (*)();
    auto version = handle ? reinterpret_cast<VersionFn>(::dlsym(handle, "get_lame_version_numerical")) : nullptr;
    auto url = handle ? reinterpret_cast<UrlFn>(::dlsym(handle, "get_lame_url")) : nullptr;
    // Only the version function is required; without the address function the home page simply
    // stays empty.
    if (!version) {
        if (handle) ::dlclose(handle);
        throw AudioFileError(53, ExecutableName(), "File not found: " + QString::fromStdString(library));
    }
    LameVersion v {};
    version(&v);
    std::memset(&record, 0, sizeof record);
    // The version of this binding of the encoder, then the encoder's own version.
    record.byDLLMajorVersion = 1;
    record.byDLLMinorVersion = 0;
    record.byMajorVersion = static_cast<std::uint8_t>(v.major);
    record.byMinorVersion = static_cast<std::uint8_t>(v.minor);
    record.byAlphaLevel = static_cast<std::uint8_t>(v.alpha);
    record.byBetaLevel = static_cast<std::uint8_t>(v.beta);
    // The library publishes no release date; the date fields stay 0.
    if (url) {
        // At most 128 characters are copied, and the cleared record supplies the ending zero.
        if (const char* home = url()) std::strncpy(record.zHomepage, home, sizeof record.zHomepage - 1);
    }
}

QDate cLameEncoderVersion::DateFromRecord(int year, int month, int day)
{
    const QDate none(1899, 12, 30);
    if (year <= 0) return none;
    // Carrying works by addition from 1 January: 2023, month 2, day 30 goes to 1 February, then 29
    // days on to 2 March 2023.
    QDate d = QDate(year, 1, 1).addMonths(month - 1).addDays(day - 1);
    return d.isValid() ? d : none;
}

cLameEncoderVersion::cLameEncoderVersion(const std::string& library)
{
    beVersion(record_, library);
    // beVersion leaves the year at 0, for which DateFromRecord gives 30 December 1899.
    releaseDate_ = DateFromRecord(record_.wYear, record_.byMonth, record_.byDay);
    const std::size_t n = strnlen(record_.zHomepage, sizeof record_.zHomepage);
    homePage_ = QString::fromLatin1(record_.zHomepage, static_cast<qsizetype>(n));
}

}  // namespace ml::library
