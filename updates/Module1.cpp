#include "updates/Module1.h"

#include <QFile>

#include <cstdio>

#include "platform/http/Http.h"
#include "platform/settings/ProgramFolder.h"
#include "updates/CheckedFetch.h"
#include "updates/ErrorPage.h"

namespace ml::Module1 {

void DownloadFile(const QString& address, const QString& targetPath, bool& direct) {
    (void)direct;
    const std::string url = address.toStdString();
    const std::string target = QFile::encodeName(targetPath).toStdString();
    // The version file is a small text; everything else this routine fetches is a program or the
    // database, with the longer deadline of those.
    auto options = platform::http::OptionsFor(address.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive)
                                                  ? platform::http::TransferKind::SmallText
                                                  : platform::http::TransferKind::DatabaseOrProgram);
    // A target in the program folder arrives in its folder of downloads, which nothing else lists.
    const QString folder = platform::ProgramFolder();
    if (!folder.isEmpty() && targetPath.startsWith(folder + QLatin1Char('/'))) options.tempFolder = updates::TemporaryFolder();
    bool errorPage = false;
    const auto result = platform::http::DownloadToFile(
        url, target,
        [&](const std::string& temp, long) {
            errorPage = updates::FileIsServerErrorPage(temp);
            return errorPage ? std::string("The server answered with an error page.") : std::string();
        },
        options);
    using Outcome = platform::http::FileResult::Outcome;
    switch (result.outcome) {
        case Outcome::Stored:
            return;
        case Outcome::Refused:
            // An error page: the reply arrived, so the old file goes as well.
            std::remove(target.c_str());
            return;
        case Outcome::RequestFailed:
        case Outcome::Stopped:
            throw DownloadError("The download of " + url + " failed: " + result.error);
        case Outcome::FileFailed:
            throw DownloadError("The download of " + url + " could not be stored: " + result.error);
    }
}

void DownloadFile(const QString& address, const QString& targetPath) {
    bool direct = true;
    DownloadFile(address, targetPath, direct);
}

}  // namespace ml::Module1
