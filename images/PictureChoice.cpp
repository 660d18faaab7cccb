/*
 * Steps through the current environment's picture paths, reading them from the database again on
 * each call, so added or removed rows count at the next step. Only sCurrentImage and
 * bImageListSearched carry over between calls.
 */
#include "images/PictureChoice.h"

#include <string>
#include <vector>

#include "state/ProgramState.h"
#include "engine/EngineState.h"
#include "images/PictureSubsystem.h"
#include "platform/settings/ProgramFolder.h"

namespace ml {

bool bImageListSearched = false;

namespace images {

QString DefaultPicture() { return platform::ProgramFolder() + QStringLiteral("/Images/default.jpg"); }

QString GetNewImageName(bool bLastImage) {
    platform::db::Connection& conn = Conn();
    platform::db::Recordset env = conn.execute("select a from e where b = ?", {sCurrentEnvKey});
    if (env.eof()) {
        Ctx().frame().SetCaption(QStringLiteral("Current Environment: None"));
        return {};
    }
    const std::string name = env.field("a").toText("");
    platform::db::Recordset rs =
        conn.execute("select location from imagedata where environment = ? order by location", {name});
    std::vector<std::string> L;
    for (; !rs.eof(); rs.moveNext()) L.push_back(rs.field("location").toText(""));
    if (L.empty()) return DefaultPicture();

    // With no place yet, the first path becomes the place. Before any search the code falls
    // through and steps on: of three pictures, forward gives the second, backward the third.
    if (sCurrentImage.empty()) {
        sCurrentImage = L.front();
        if (bImageListSearched) return QString::fromStdString(L.front());
    }
    bImageListSearched = true;
    std::size_t p = 0;
    while (p < L.size() && L[p] != sCurrentImage) ++p;
    // sCurrentImage stays unchanged here, so later calls give the default too until it matches a
    // row again.
    if (p == L.size()) return DefaultPicture();
    const std::size_t n = L.size();
    // Adding n first keeps the unsigned index from underflowing: p = 0, n = 3 gives 2.
    const std::size_t chosen = bLastImage ? (p + n - 1) % n : (p + 1) % n;
    sCurrentImage = L[chosen];
    return QString::fromStdString(sCurrentImage);
}

}  // namespace images
}  // namespace ml
