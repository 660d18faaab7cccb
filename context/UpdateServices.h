#pragma once
// What the update client (updates/) offers the frame. This base class is the least form: nothing
// is checked or downloaded.

namespace ml::context {

class UpdateServices {
public:
    virtual ~UpdateServices() = default;

    virtual void CheckForNewFiles() {}
    // "Download All": starts the downloader for every missing sound.
    virtual void DownloadAllSounds() {}
    // ResetFormSize, UpdateColor, then the page "Networking".
    virtual void ShowNetworking() {}
    virtual void GetLatestVersion() {}
    // Ticks of Timer7 (take-over of fetched sound files) and Timer13 (download monitor).
    virtual void TakeOverFetchedFiles() {}
    virtual void MonitorDownload() {}
};

}  // namespace ml::context
