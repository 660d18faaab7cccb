#pragma once
// What the sound library (library/: the sound list, the sound editor, the sound commands and the
// recorders) offers the frame and its neighbours. This base class is the least form a subsystem
// meets with no sound library attached: nothing happens.

#include <QString>

namespace ml::context {

class SoundLibraryServices {
public:
    virtual ~SoundLibraryServices() = default;

    // Refills the sound list of the current environment (with it the in-memory sound table).
    virtual void PopulateSounds() {}
    // Reloads the in-memory sound table (the engine's modX::LoadSoundTable).
    virtual void LoadSoundTable() {}
    // Loads the selected sound into the Edit Sounds page (no preview while bMainFormLoading or
    // bSuppressSelectionPreview is set).
    virtual void ShowSelectedSound() {}
    // A picture was tied to the current sound ("Associate Image"): the sound editor shows the file
    // (`path`) beside its picture box and the title `title` with the chosen file as its tip.
    virtual void ShowSoundPicture(const QString& /*path*/, const QString& /*title*/, const QString& /*chosen*/) {}
    // The commands of the "Sounds" menu.
    virtual void RenameCategory() {}
    virtual void ImportSounds() {}
    virtual void CloneSound() {}
    virtual void RemoveSound() {}
    virtual void RenameSound() {}
    virtual void ReassignSound() {}
    // The re-assign dialog for pictures, modal (returns when it has closed): mode 2 adds the
    // picture files of the file dialog's selection `sfid` to the chosen environment, mode 3 moves
    // every picture of the environment selected in the image manager's list to the chosen one.
    virtual void AssignPictures(int /*mode*/, const QString& /*sfid*/) {}
    // ResetFormSize, PopulateSounds, then the page "Edit Environment".
    virtual void ConfigureSounds() {}
    // The recorder window, modal (returns when it has closed); the live recorder, not modal.
    virtual void ShowRecorder() {}
    virtual void ShowLiveRecorder() {}
    // Stops a live capture and runs the recorder's save step.
    virtual void StopLiveRecording() {}
};

}  // namespace ml::context
