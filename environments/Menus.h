#pragma once
// The toolbar's two drop-down menus ("envman": every environment; "collection": every collection
// and "(none)"), what a choice in them does, and the environment switch that the menu and the
// environment browser share.
//
// Menu entries: object name "MI<n>" (n from 1 in the order the rows are read; "MI0" for
// "(none)"), text = the name. Each entry also carries what it stands for in its data: the
// environment key (e.b) or the collection id (c.colid), so that two environments of the same
// name are each reachable. A choice identifies an environment by that key (by its text only when
// the entry carries none).

#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <string>

#include "store/database.h"

class QAction;
class QMenu;

namespace ml::environments {

// Rebuilds the environment menu: the environments in ascending order of name. Database failures
// end the rebuild where they happen (the entries made so far stay) and reach the caller.
void RefreshMenuEnvironments(QMenu* menu);
// Rebuilds the collection menu: the collections in ascending order of name, then "(none)".
void RefreshMenuCollections(QMenu* menu);

// The environment an entry or a tile stands for: by key when one is given, else the first row
// with that name. nullopt when none matches.
std::optional<store::EnvironmentRecord> FindEnvironment(const std::string& envKey, const std::string& name);

// Marks every channel that plays looped for fade-out (lChannelFadeOut 1, bChannelFading true);
// a channel whose status cannot be read is passed over.
void MarkLoopsForFadeOut();

// The switch to an environment that the menu and the browser perform: unless bStartingUp, the
// caption "Preparing Acoustic Landscape...", bCollectionPlaying cleared and the running loops
// marked for fade-out; then the environment becomes current (key and name), h is cleared in its
// table, the sound list is refilled, the environment activated, the list recoloured and the
// caption reads "Current Environment: <name>" (also the base caption). Shows no picture.
void SwitchToEnvironment(const store::EnvironmentRecord& env);

// A choice in the environment menu; envKey from the entry's data ("" when it carries none).
// An entry that names no environment any more changes nothing.
void ChooseEnvironment(const QString& itemText, const QString& envKey = {});
// A choice in the collection menu (by the entry's text).
void ChooseCollection(const QString& itemText);
// The toolbar's ButtonMenuClick: the owning button's key ("collection" or "envman", any case)
// and the chosen entry.
void DispatchToolbarMenu(const QString& buttonKey, const QAction* item);
void DispatchToolbarMenu(const QString& buttonKey, const QString& itemText, const QVariant& itemData = {});

}  // namespace ml::environments
