/*
 * Holds the storage behind the program-wide variables, which start with flags off, texts empty,
 * colours 0 and no connection. Other code must open oConn before it calls Conn().
 */
#include "state/ProgramState.h"

namespace ml {

std::unique_ptr<platform::db::Connection> oConn;

std::string sCurrentEnvKey;
std::string sCurrentEnvName;
std::string sCurrentSoundKey;
std::string sCurrentSoundName;
std::string sCurrentCategory;
std::string sCurrentCollectionId;
std::string sCurrentCollectionName;
bool bCollectionPlaying = false;

bool bMainFormLoading = false;
bool bStartingUp = false;
bool bSlidersSetByCode = false;
bool bNeverPlaySetByCode = false;
bool bFadeSliderSetByCode = false;
bool bApplyAllSetByCode = false;
bool bSettingDriverByCode = false;
bool bKeyHeld = false;
bool bSplashVisible = false;
bool bSplashEscape = false;

std::string sMainCaption;

std::int32_t lFormColor = 0;
std::int32_t lTextColor = 0;
std::int32_t lPictureBackColor = 0;
std::int32_t lNeverPlayColor = 0;
std::int32_t lLoopPlayingColor = 0;
std::int32_t lCanPlayColor = 0;
std::int32_t lSliderLineColor = 0;

platform::db::Connection& Conn() {
    // The returned reference points at the object oConn owns now. Replacing oConn destroys that
    // object, so call Conn() again instead of keeping the reference.
    if (!oConn) throw platform::db::DbError(platform::db::ErrorKind::Other, "The database connection is not open.");
    return *oConn;
}

}  // namespace ml
