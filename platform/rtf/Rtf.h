#pragma once
// Rich text files (RTF) read into and written out of a QTextDocument.
//
// The reader understands the subset that word processors write for short formatted texts: the font
// and colour tables, bold, italic, underline, font, size and colour of the text, paragraphs with
// their alignment, bullet paragraphs (the \pn form of WordPad and the \ls list form of Word and
// LibreOffice), \'hh characters in the document's or the font's code page, \uN characters with
// their fallback skipped (\ucN), line breaks, tabs and the common typographic symbols. Destinations
// it does not know ({\*\...}, pictures, style sheets, document information, fields' instructions)
// are skipped whole. Input is treated as untrusted: group nesting is bounded, numbers are cut to
// their ranges and \binN data is skipped.
//
// The writer produces RTF 1 text (code page 1252, \uN for everything outside it) that this reader,
// WordPad and LibreOffice read back with the same formatting.

#include <QByteArray>
#include <QString>

class QTextDocument;

namespace platform::rtf {

// Groups nested deeper than this are skipped with everything inside them.
inline constexpr int kMaxGroupDepth = 200;

// Replaces the content of doc with the RTF document in data. On failure (the data is not an RTF
// document) doc is left empty, error (when given) says why and the result is false.
bool ReadRtf(const QByteArray& data, QTextDocument* doc, QString* error = nullptr);

// The document as RTF.
QByteArray WriteRtf(const QTextDocument& doc);

// Reads the file at path into doc. False, with doc empty and the reason in error, when the file is
// missing, unreadable or not RTF.
bool LoadRtfFile(const QString& path, QTextDocument* doc, QString* error = nullptr);

// Writes doc to path as RTF, replacing the file only once the whole text is written. False, with
// the reason in error, when the file cannot be written; the old file is then left as it was.
bool SaveRtfFile(const QString& path, const QTextDocument& doc, QString* error = nullptr);

}  // namespace platform::rtf
