/*
 * Turns the text a caller supplies into a URL the desktop can open and hands it over.
 * OpenInBrowser first looks for a replacement opener; when none is set, StartNewBrowser passes the
 * text through BrowserUrl and opens just a non-empty result.
 */
#include "shell/desktop/Browser.h"

#include <QDesktopServices>
#include <QDir>

namespace ml {

QUrl BrowserUrl(const QString& sURL) {
    QString text = sURL.trimmed();
    // Callers enclose file paths in quotation marks, so that they reach a browser's command line
    // whole; here the path is one argument already.
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        text = text.mid(1, text.size() - 2);
    if (text.isEmpty()) return {};
    // Paths are tested before the URL parser sees them: "/help/index.htm" has no scheme and would
    // otherwise end in the empty URL at the bottom.
    if (QDir::isAbsolutePath(text)) return QUrl::fromLocalFile(QDir::cleanPath(text));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) return {};
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return url.host().isEmpty() ? QUrl() : url;
    if (scheme == QLatin1String("file") && url.isLocalFile()) return url;
    return {};
}

bool StartNewBrowser(const QString& sURL) {
    const QUrl url = BrowserUrl(sURL);
    // An empty URL is BrowserUrl's refusal, so nothing reaches the desktop.
    if (url.isEmpty()) return false;
    return QDesktopServices::openUrl(url);
}

namespace {

std::function<void(const QString&)>& BrowserOpener() {
    static std::function<void(const QString&)> opener;
    return opener;
}

}  // namespace

void OpenInBrowser(const QString& address) {
    if (BrowserOpener()) {
        BrowserOpener()(address);
        return;
    }
    StartNewBrowser(address);
}

void SetBrowserOpenerForTesting(std::function<void(const QString&)> opener) { BrowserOpener() = std::move(opener); }

}  // namespace ml
