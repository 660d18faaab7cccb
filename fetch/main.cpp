// MeadowlightFetch: the downloader. For now it opens the database and ends.
#include <QCoreApplication>

#include "platform/database/Database.h"
#include "platform/settings/ProgramConfig.h"
#include "platform/settings/ProgramFolder.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const auto& config = platform::Config();
    try {
        auto conn = platform::db::Connection::open(platform::ProgramPath(QStringLiteral("main.mdb")).toStdString(),
                                                   config.databasePassword.toStdString());
    } catch (const platform::db::DbError&) {
        // A failure to open is not reported; the downloader's later work fails on its own.
    }
    return 0;
}
