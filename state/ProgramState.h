#pragma once
// Program-wide state of the player that several subsystems read: the database connection, the
// current selection, the suppression flags, the base caption and the colour scheme. Each value is
// written by the subsystem that changes it and read by the others. Everything runs on the one
// user-interface thread.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/database/Database.h"

namespace ml {

// The one connection of the player, opened (and replaced) by the start-up sequence.
extern std::unique_ptr<platform::db::Connection> oConn;

// Current selection.
extern std::string sCurrentEnvKey;
extern std::string sCurrentEnvName;
extern std::string sCurrentSoundKey;
extern std::string sCurrentSoundName;
extern std::string sCurrentCategory;
extern std::string sCurrentCollectionId;
extern std::string sCurrentCollectionName;
extern bool bCollectionPlaying;

// Suppression flags.
extern bool bMainFormLoading;
extern bool bStartingUp;
extern bool bSlidersSetByCode;
extern bool bNeverPlaySetByCode;
extern bool bFadeSliderSetByCode;
extern bool bApplyAllSetByCode;
extern bool bSettingDriverByCode;
extern bool bKeyHeld;
extern bool bSplashVisible;
extern bool bSplashEscape;

// The main window's base caption (the current environment, and the collection while one plays).
extern std::string sMainCaption;

// Colour scheme, colour values 0x00BBGGRR.
extern std::int32_t lFormColor;
extern std::int32_t lTextColor;
extern std::int32_t lPictureBackColor;
extern std::int32_t lNeverPlayColor;
extern std::int32_t lLoopPlayingColor;
extern std::int32_t lCanPlayColor;
extern std::int32_t lSliderLineColor;

// The connection, or a DbError(Other) when none is open yet.
platform::db::Connection& Conn();

}  // namespace ml
