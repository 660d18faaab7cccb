#pragma once
// The sound library's place in the player. Handed the frame's context once, it registers its page
// ("Edit Environment": the Edit Sounds page Frame8) and offers its services
// (context/SoundLibraryServices.h); destroying it takes both back. The commands of the "Sounds"
// menu are those of library/SoundCommands.h and library/frmReAssign.h, the recorders those of
// library/Recorder.h and library/LiveRecorder.h.

#include <QPointer>

#include <vector>

#include "context/Context.h"

namespace ml::library {

class EditSoundsPanel;

class SoundLibrary : public context::SoundLibraryServices {
public:
    explicit SoundLibrary(context::Context& ctx);
    ~SoundLibrary() override;
    SoundLibrary(const SoundLibrary&) = delete;
    SoundLibrary& operator=(const SoundLibrary&) = delete;

    void PopulateSounds() override;
    void LoadSoundTable() override;
    void ShowSelectedSound() override;
    void ShowSoundPicture(const QString& path, const QString& title, const QString& chosen) override;
    void RenameCategory() override;
    void ImportSounds() override;
    void CloneSound() override;
    void RemoveSound() override;
    void RenameSound() override;
    void ReassignSound() override;
    void AssignPictures(int mode, const QString& sfid) override;
    void ConfigureSounds() override;
    void ShowRecorder() override;
    void ShowLiveRecorder() override;
    void StopLiveRecording() override;

private:
    // The Edit Sounds page this library made last (nullptr before it is made and once it is gone).
    QPointer<EditSoundsPanel> page_;
    std::vector<context::Installation> installed_;
};

// The context handed to the sound library (least forms while none is attached).
context::Context& Ctx();

}  // namespace ml::library
