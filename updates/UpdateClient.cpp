#include "updates/UpdateClient.h"

#include <QPointer>
#include <QWidget>

#include "state/FrameState.h"
#include "updates/DownloadLists.h"
#include "updates/NetworkingPanel.h"
#include "updates/ProgramUpdate.h"
#include "updates/TakeOver.h"

namespace ml::updates {

context::Context& Ctx() { return context::HandedTo<UpdateClient>()(); }

UpdateClient::UpdateClient(context::Context& ctx) {
    installed_.push_back(context::HandedTo<UpdateClient>().Attach(ctx));
    installed_.push_back(ctx.Install<context::UpdateServices>(*this));
    installed_.push_back(ctx.pages().Register("Networking", [this](QWidget* parent) {
        auto* page = new pages::NetworkingPanel(parent);
        page_ = page;
        return page;
    }));
}

UpdateClient::~UpdateClient() {
    while (!installed_.empty()) installed_.pop_back();
}

// The refresh of the Networking page's lists; its status texts go to the splash window while it
// shows.
void UpdateClient::CheckForNewFiles() {
    if (!page_) return;
    NetworkingLists lists = page_->Lists(Ctx().frame().MainWindow());
    lists.status = [](const QString& text) { Ctx().frame().ShowStartStatus(text); };
    RefreshDownloadLists(lists);
}

void UpdateClient::DownloadAllSounds() {
    if (page_ && page_->Downloads) page_->Downloads->DownloadAllSounds();
}

void UpdateClient::ShowNetworking() {
    Ctx().frame().ResetFormSize();
    Ctx().appearance().UpdateColor();
    Ctx().frame().ProcessMenuItem("Networking");
}

// Updates > "Meadowlight Application": the version check, the signed download and the hand-over
// to the downloader; the main window's ordinary unload ends the program for the restart.
void UpdateClient::GetLatestVersion() {
    QWidget* window = Ctx().frame().MainWindow();
    QPointer<QWidget> guard(window);
    updates::GetLatestVersion({window, [guard] {
                                   if (guard) guard->close();
                               }});
}

// A tick of Timer7: the take-over of one sound file announced in tmp/, while automatic updates
// are on.
void UpdateClient::TakeOverFetchedFiles() {
    if (!page_) return;
    TakeOverPage take;
    take.lists = page_->Lists(Ctx().frame().MainWindow());
    take.Timer7 = Ctx().frame().TakeOverTimer();
    take.autoUpdate = [] { return Ctx().frame().AutoUpdateOn(); };
    take.populateSounds = [] { Ctx().sounds().PopulateSounds(); };
    ImportDownloadedSounds(take);
}

void UpdateClient::MonitorDownload() {
    if (page_ && page_->Downloads) page_->Downloads->PollDownloadQueue();
}

}  // namespace ml::updates
