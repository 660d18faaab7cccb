#pragma once
// The commands of the main window's "Environment" menu: New, Clone, Rename, Reset, Remove and
// Merge. An environment is a row of e with its own sound table named by the row's key b.
//
// Safety: every name the user types reaches a statement only as a bound value; a table name is
// only ever a digit-string key (store::NewEnvironmentKey, or a stored key that
// store::IsEnvironmentKey accepts), and only such a table is ever dropped.
//
// The commands work on the program's connection (ml::Conn()), the selection globals and the
// engine; the environment menu, the browser and the picture list they refresh are reached through
// the subsystem's context (environments/EnvironmentSubsystem.h; least forms when none is attached,
// so the commands run headless in tests). Questions and notices go through ml::MsgBox /
// ml::InputBox.

#include <functional>
#include <string>

namespace ml {

// Set while Reset refills the sound list: the sound panel then shows the reselected sound
// without playing it.
extern bool bResettingEnvironment;

}  // namespace ml

namespace ml::environments {

// "New": asks whether every sound should default to never play, asks for a name, then makes the
// e row and a sound table with one row per sound of the catalogue table at default parameters.
// The new environment is not made current. Returns the new key, "" when nothing was made.
std::string NewEnvironment();
// "Clone ": makes an environment whose sound rows are copies of the current environment's.
// Returns the new key, "" when nothing was made.
std::string CloneEnvironment();
// "Rename": renames the current environment; its pictures follow the name.
void RenameEnvironment();
// "Reset ": puts every sound parameter of the current environment and its main settings back to
// their defaults.
void ResetEnvironment();
// "Remove": deletes the current environment with its sound table, description and picture
// assignments, unless a collection holds it.
void RemoveEnvironment();
// "Merge ": not available.
void MergeEnvironment();

// The frequency a new environment gives its sounds: 0, the file's own rate (as the shipped rows).
inline constexpr int kNewEnvironmentFrequency = 0;

}  // namespace ml::environments
