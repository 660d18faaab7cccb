#pragma once
// The "Networking" page (Frame21): the sounds the update server offers that this installation
// lacks (lvNewSounds, filled by the update client's refresh), the download commands with the item
// being fetched and a progress bar, the picture run, and the box "New Environments".

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include <functional>
#include <memory>

#include "updates/DownloadControl.h"
#include "updates/DownloadLists.h"

namespace ml::pages {

class NetworkingPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit NetworkingPanel(QWidget* parent = nullptr);

    QTreeWidget* lvNewSounds = nullptr;
    QLabel* lblFileCntCaption = nullptr;
    QLabel* lblFileCnt = nullptr;
    QPushButton* Command17 = nullptr;  // "Download Single"
    QPushButton* Command35 = nullptr;  // "Download All"
    QPushButton* Command21 = nullptr;  // "Stop Download"
    QLabel* Label34 = nullptr;         // "Currently Downloading:"
    QLabel* Label35 = nullptr;         // the item in hand
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* Command24 = nullptr;  // "Check and Update All Images"
    QPushButton* Command25 = nullptr;  // "Stop All Downloading"
    QLabel* Label39 = nullptr;         // "New images to download remaining:"
    QLabel* Label40 = nullptr;         // the count
    QGroupBox* Frame6 = nullptr;       // "New Environments"
    QTreeWidget* lvNewEnvironments = nullptr;
    QPushButton* Command3 = nullptr;   // "Download All Environments"
    QPushButton* Command4 = nullptr;   // "Download Selected Environment"

    // The controls the refresh of the lists fills; `window` is the main window.
    updates::NetworkingLists Lists(QWidget* window) const;

    // Makes the download commands work: the runs report to `window` and are watched by timer13.
    void AttachDownloads(QWidget* window, ProgramTimer* timer13, std::function<void()> populateSounds,
                         std::function<void()> updateColor);
    // The download commands and the monitor (null until AttachDownloads).
    std::unique_ptr<updates::DownloadControl> Downloads;
};

}  // namespace ml::pages
