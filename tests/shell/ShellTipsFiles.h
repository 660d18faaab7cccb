#pragma once
// Tips files for the tips window and editor tests, written as a word processor writes them.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace mltest {

// A tips file of `pages` pages ("Tip <n>: with bold words." then the marker, each in its own
// paragraph) followed by a paragraph that belongs to no page.
inline QByteArray TipsRtf(int pages, const QByteArray& marker = "Click Next to Continue") {
    QByteArray rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n"
        "{\\colortbl ;\\red0\\green0\\blue192;}\r\n{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1\r\n"
        "\\pard\\f0\\fs20 ";
    for (int i = 1; i <= pages; ++i) {
        rtf += "Tip " + QByteArray::number(i) + ": with \\b bold\\b0  words.\\par\r\n\\cf1 " + marker + "\\cf0\\par\r\n";
    }
    rtf += "Text after the last marker.\\par\r\n}";
    return rtf;
}

inline bool WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

inline QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace mltest
