#include "library/SoundLibrary.h"

#include <QDialog>
#include <QLabel>

#include "engine/EngineHost.h"
#include "engine/SoundMatrix.h"
#include "library/EditSoundsPanel.h"
#include "library/LiveRecorder.h"
#include "library/Recorder.h"
#include "library/SoundCommands.h"
#include "library/frmReAssign.h"

namespace ml::library {

context::Context& Ctx() { return context::HandedTo<SoundLibrary>()(); }

SoundLibrary::SoundLibrary(context::Context& ctx) {
    installed_.push_back(context::HandedTo<SoundLibrary>().Attach(ctx));
    installed_.push_back(ctx.Install<context::SoundLibraryServices>(*this));
    installed_.push_back(ctx.pages().Register("Edit Environment", [this](QWidget* parent) {
        auto* page = new EditSoundsPanel(parent, engine::Host());
        // The page reaches the frame's layout and pages, the sound commands and the picture
        // subsystem's "Associate Image" through the context.
        page->MainWindow = [] { return Ctx().frame().MainWindow(); };
        page->ResetFormSize = [] { Ctx().frame().ResetFormSize(); };
        page->ShowPage = [](const std::string& key) { Ctx().frame().ProcessMenuItem(key); };
        page->ImportSounds = [] { Ctx().sounds().ImportSounds(); };
        page->CloneSound = [] { Ctx().sounds().CloneSound(); };
        page->RemoveSound = [] { Ctx().sounds().RemoveSound(); };
        page->RenameSound = [] { Ctx().sounds().RenameSound(); };
        page->ReassignSound = [] { Ctx().sounds().ReassignSound(); };
        page->AssociateImage = [] { Ctx().pictures().AssociateImage(); };
        page_ = page;
        return page;
    }));
}

SoundLibrary::~SoundLibrary() {
    while (!installed_.empty()) installed_.pop_back();
}

namespace {

// What the sound commands need of the frame and of the sound list, from the context.
SoundCommandServices CommandServices() {
    SoundCommandServices s;
    s.PopulateSounds = [] { Ctx().sounds().PopulateSounds(); };
    s.LoadSoundTable = [] { Ctx().sounds().LoadSoundTable(); };
    s.SetCaption = [](const QString& caption) {
        engine::Host().caption = caption.toStdString();
        Ctx().frame().SetCaption(caption);
    };
    s.parent = Ctx().frame().MainWindow();
    return s;
}

}  // namespace

// Without its page (a headless run) the refill reloads the in-memory sound table alone.
void SoundLibrary::PopulateSounds() {
    if (page_) page_->PopulateSounds();
    else LoadSoundTable();
}

void SoundLibrary::LoadSoundTable() { modX::LoadSoundTable(); }

void SoundLibrary::ShowSelectedSound() {
    if (page_) page_->ShowSelectedSound();
}

void SoundLibrary::ShowSoundPicture(const QString& path, const QString& title, const QString& chosen) {
    if (!page_) return;
    if (page_->imgx && page_->picMain) {
        Ctx().pictures().LoadThumbnail(path, page_->picMain, page_->imgx);
        page_->imgx->show();
    }
    if (page_->Label16) {
        page_->Label16->setText(title);
        page_->Label16->setToolTip(chosen);
    }
}

void SoundLibrary::RenameCategory() { library::RenameCategory(CommandServices()); }
void SoundLibrary::ImportSounds() { library::ImportSounds(CommandServices()); }
void SoundLibrary::CloneSound() { library::CloneSound(CommandServices()); }
void SoundLibrary::RemoveSound() { library::RemoveSound(CommandServices()); }
void SoundLibrary::RenameSound() { library::RenameSound(CommandServices()); }

void SoundLibrary::ReassignSound() {
    frmReAssign::Services s;
    s.PopulateSounds = [] { Ctx().sounds().PopulateSounds(); };
    s.LoadSoundTable = [] { Ctx().sounds().LoadSoundTable(); };
    library::ReassignSound(s, Ctx().frame().MainWindow());
}

void SoundLibrary::AssignPictures(int mode, const QString& sfid) {
    frmReAssign::Services s;
    s.UpdatePicLib = [] { Ctx().pictures().UpdatePicLib(); };
    s.Caption = [] {
        QWidget* main = Ctx().frame().MainWindow();
        return main ? main->windowTitle() : QString();
    };
    s.SetCaption = [](const QString& caption) { Ctx().frame().SetCaption(caption); };
    s.SelectedImageEnvironment = [] { return Ctx().pictures().SelectedImageEnvironment(); };
    frmReAssign dialog(mode, sfid, s, Ctx().frame().MainWindow());
    dialog.exec();
}

void SoundLibrary::ConfigureSounds() {
    if (page_) page_->ConfigureSounds();
}

void SoundLibrary::ShowRecorder() {
    // Modal for the user, without a nested event loop: the toolbar handler returns at once and
    // the window's timers go on. The recorder refills the sound list after it stored a recording;
    // that hook lives as long as the window.
    auto* recorder = new frmRecord(Ctx().frame().MainWindow());
    if (!recorder->Ready()) {
        delete recorder;
        return;
    }
    Recorder().PopulateSounds = [] { Ctx().sounds().PopulateSounds(); };
    QObject::connect(recorder, &QDialog::finished, recorder, [recorder] {
        Recorder().PopulateSounds = nullptr;
        recorder->deleteLater();
    });
    recorder->setWindowModality(Qt::ApplicationModal);
    recorder->open();
}

void SoundLibrary::ShowLiveRecorder() { library::ShowLiveRecorder(Ctx().frame().MainWindow()); }

void SoundLibrary::StopLiveRecording() { library::StopLiveRecording(); }

}  // namespace ml::library
