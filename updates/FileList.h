#pragma once
// The update server's list of offered sound files, fidlist.txt, and the choice of the offers this
// installation lacks. No window, no network: the refresh of the Networking page feeds these.

#include <QString>
#include <QStringList>

#include <vector>

namespace ml::updates {

// One record of fidlist.txt: "PK||**||Category||**||Sound||**||Size||**||URL||**||Comments||**||
// SamplingRate||**||ImageURL|*|*|*". Every value is trimmed of blanks.
struct RemoteSoundRecord {
    QString storedKey;  // field 0 trimmed only (may begin with the line break after the last record)
    QString key;        // field 0 with every CR LF pair removed, then trimmed: compared with snd/
    QString category;
    QString sound;
    QString size;
    QString url;
    QString comments;
    QString samplingRate;
    QString imageUrl;
};

struct FileList {
    enum class Status {
        Listed,    // the records below were read (perhaps none)
        Busy,      // the server sent a web page ("<!DOCTYPE") instead of the list
        TooLarge,  // the list passes the bound below and is refused as a whole
    };
    Status status = Status::Listed;
    std::vector<RemoteSoundRecord> records;  // in file order
    int skipped = 0;                         // malformed or too long records left out
};

// The record and field separators and the busy marker of the server's list files.
inline constexpr const char* kRecordTerminator = "|*|*|*";
inline constexpr const char* kFieldSeparator = "||**||";
inline constexpr const char* kBusyMarker = "<!DOCTYPE";
// A value longer than this makes its record too long; the offered set keeps 255 characters.
inline constexpr int kMaxValueLength = 255;
// A list longer than this (in characters) or with more records is refused whole.
inline constexpr qsizetype kMaxListCharacters = 16 * 1024 * 1024;
inline constexpr qsizetype kMaxRecords = 100000;

// True when the text begins with "<!DOCTYPE" (exactly so, capitals as written).
bool IsBusyPage(const QString& text);

// Cuts the text into records at "|*|*|*" (the text after the last terminator is no record) and
// each record into fields at "||**||". A record without a key or a category, or with a value
// longer than 255 characters, is skipped and counted; the others are kept in file order.
FileList ParseFileList(const QString& text);

// The keys of the local sound files: the names of the ordinary, not hidden files in the folder
// (sub-folders do not count), without buffer.msf, each with every ".msf" removed.
QStringList LocalSoundKeys(const QString& soundFolder);

// The records whose key matches no local key (exactly, capitals as written), in file order.
std::vector<RemoteSoundRecord> OfferedSounds(const std::vector<RemoteSoundRecord>& records,
                                             const QStringList& localKeys);

}  // namespace ml::updates
