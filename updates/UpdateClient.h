#pragma once
// The update client's place in the player. Handed the frame's context once, it registers its page
// ("Networking": Frame21, the offered files and the download commands) and offers its services
// (context/UpdateServices.h); destroying it takes both back.

#include <QPointer>

#include <vector>

#include "context/Context.h"

namespace ml::pages {
class NetworkingPanel;
}

namespace ml::updates {

class UpdateClient : public context::UpdateServices {
public:
    explicit UpdateClient(context::Context& ctx);
    ~UpdateClient() override;
    UpdateClient(const UpdateClient&) = delete;
    UpdateClient& operator=(const UpdateClient&) = delete;

    void CheckForNewFiles() override;
    void DownloadAllSounds() override;
    void ShowNetworking() override;
    void GetLatestVersion() override;
    void TakeOverFetchedFiles() override;
    void MonitorDownload() override;

private:
    // The Networking page this client made last (nullptr before it is made and once it is gone).
    QPointer<pages::NetworkingPanel> page_;
    std::vector<context::Installation> installed_;
};

// The context handed to the update client (least forms while none is attached).
context::Context& Ctx();

}  // namespace ml::updates
