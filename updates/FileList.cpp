/*
 * Turns the server's list text into records and picks those this installation lacks. ParseFileList
 * refuses a busy page or an oversized list before it builds any record, LocalSoundKeys gives the
 * keys on disk, and OfferedSounds subtracts them. The match is exact, so the form of a record's
 * key and that of a file name without ".msf" must stay in step.
 */
#include "updates/FileList.h"

#include <QDir>
#include <QFileInfo>

#include <QSet>

namespace ml::updates {

bool IsBusyPage(const QString& text) { return text.startsWith(QLatin1String(kBusyMarker), Qt::CaseSensitive); }

FileList ParseFileList(const QString& text) {
    FileList list;
    if (IsBusyPage(text)) {
        list.status = FileList::Status::Busy;
        return list;
    }
    if (text.size() > kMaxListCharacters) {
        list.status = FileList::Status::TooLarge;
        return list;
    }
    const QString terminator = QLatin1String(kRecordTerminator);
    const QString separator = QLatin1String(kFieldSeparator);
    // Every record ends with its terminator; what follows the last one is no record.
    QStringList records = text.split(terminator, Qt::KeepEmptyParts);
    // split gives at least one part even for empty text, so there is a part to remove; empty text
    // ends as Listed with no records.
    records.removeLast();
    if (records.size() > kMaxRecords) {
        list.status = FileList::Status::TooLarge;
        return list;
    }
    for (const QString& raw : records) {
        const QStringList fields = raw.split(separator, Qt::KeepEmptyParts);
        RemoteSoundRecord r;
        // value gives an empty string past the last field, so "k||**||c" is kept with a key and a
        // category and its other values blank.
        r.storedKey = fields.value(0).trimmed();
        r.key = fields.value(0);
        r.key.remove(QStringLiteral("\r\n"));
        r.key = r.key.trimmed();
        QString* values[] = {&r.category, &r.sound, &r.size, &r.url, &r.comments, &r.samplingRate, &r.imageUrl};
        // values[i] takes field i + 1, so the array must keep the order of the fields in the
        // record.
        for (int i = 0; i < 7; ++i) *values[i] = fields.value(i + 1).trimmed();
        bool tooLong = r.storedKey.size() > kMaxValueLength;
        for (const QString* v : values) tooLong = tooLong || v->size() > kMaxValueLength;
        if (fields.size() < 2 || r.key.isEmpty() || r.category.isEmpty() || tooLong) {
            ++list.skipped;
            continue;
        }
        list.records.push_back(std::move(r));
    }
    return list;
}

QStringList LocalSoundKeys(const QString& soundFolder) {
    QStringList keys;
    // A folder that does not exist gives no entries, and then no record is held back.
    const QFileInfoList files = QDir(soundFolder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& file : files) {
        const QString name = file.fileName();
        if (name == QLatin1String("buffer.msf")) continue;
        QString key = name;
        key.remove(QStringLiteral(".msf"), Qt::CaseSensitive);
        keys.push_back(key);
    }
    return keys;
}

std::vector<RemoteSoundRecord> OfferedSounds(const std::vector<RemoteSoundRecord>& records,
                                             const QStringList& localKeys) {
    const QSet<QString> local(localKeys.begin(), localKeys.end());
    std::vector<RemoteSoundRecord> offered;
    for (const RemoteSoundRecord& r : records)
        if (!local.contains(r.key)) offered.push_back(r);
    return offered;
}

}  // namespace ml::updates
