#pragma once
// Opens web pages and the help page in the user's browser, through the desktop's URL handler.

#include <QString>
#include <QUrl>

#include <functional>

namespace ml {

// The address a caller passes as the browser's one argument, as a URL: an http or https address
// as it stands; a file path (enclosed in quotation marks or not) as a file URL. An empty URL for
// anything else (other schemes are not opened).
QUrl BrowserUrl(const QString& sURL);

// Opens sURL in the user's web browser without waiting for it. Nothing is shown when no browser
// is registered or the address is not one BrowserUrl accepts; the result says whether the desktop
// took the address.
bool StartNewBrowser(const QString& sURL);

// Opens an address in the web browser (StartNewBrowser). Tests replace the opener so that no
// browser starts; the opener gets the address as the caller passed it.
void OpenInBrowser(const QString& address);
void SetBrowserOpenerForTesting(std::function<void(const QString&)> opener);

}  // namespace ml
