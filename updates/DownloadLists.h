#pragma once
// The refresh of the Networking page's lists from the update server: the offered sounds this
// installation lacks in lvNewSounds and their count in lblFileCnt.

#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class QTreeWidget;
class QWidget;

namespace ml::updates {

// The controls of the Networking page the refresh fills (the page owns them).
struct NetworkingLists {
    QTreeWidget* lvNewSounds = nullptr;
    QTreeWidget* lvNewEnvironments = nullptr;
    QLabel* lblFileCnt = nullptr;
    QPushButton* Command17 = nullptr;  // "Download Single"
    QWidget* window = nullptr;         // the main window: its pointer and, on failure, its caption
    // Where the status texts go (the splash window while it shows); empty: nowhere.
    std::function<void(const QString&)> status;
};

// Set around the quiet refresh after a take-over: no hourglass, and no busy message for the list of
// offered files.
extern bool bQuietListRefresh;

// The caption of the main window when the server cannot be reached.
inline constexpr const char* kCannotConnectCaption = "Meadowlight can not connect to Vendomar Server.";
inline constexpr const char* kBusyMessage =
    "Vendomar Server appears to be very busy right now.  Please try again in a moment.";
inline constexpr const char* kNoNewItems = "No new items to download.";

// Fetches /Meadowlight/envlist.txt (only tested for a busy page) and /Meadowlight/fidlist.txt from
// the configured update server and fills the lists. A busy server gives a message; an unreachable
// server sets the window's caption; in both cases the offered list keeps what it showed. Processes
// pending events around each request, so a nested refresh may run; each run works on its own data.
void RefreshDownloadLists(const NetworkingLists& page);

// A click on a column header of the new-environments list (chColumn counts from 1): the first and
// second columns sort the list by their text, each click reversing the order; other columns do
// nothing.
void SortNewEnvironments(QTreeWidget* lvNewEnvironments, int chColumn);

}  // namespace ml::updates
