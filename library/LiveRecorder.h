#pragma once
// The live recorder frmSave ("Realtime Recording"): records the sound input into memory while
// the environment keeps playing and, when the recording stops, writes it as a WAVE file wherever
// the user chooses. It does not add the recording to the sound library. While it captures,
// bRecordingLive is set (the one-second tick blinks "* Recording Live *" in the caption, and the
// main window's exit stops the recording and offers to save it first).

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "state/ProgramTimer.h"

class QComboBox;
class QLabel;

namespace platform::sound {
class CaptureDevice;
}

namespace ml {

class frmSave : public QDialog {
    Q_OBJECT
public:
    explicit frmSave(QWidget* owner = nullptr);
    ~frmSave() override;

    // False when there is no sound input: the message has been shown and the window closed.
    bool Ready() const { return ready_; }

    void cmdStart_Click();
    // Stops the capture, runs the save step and closes the window.
    void cmdStop_Click();
    void SelectSampleRate(int index);

    std::int32_t ChosenRate() const { return rate_; }
    // The longest capture, in seconds; what comes after is not kept.
    static constexpr int kMaxSeconds = 1000;

    // The file-save dialog: returns the chosen path, or "" when cancelled. Tests may replace it.
    static std::function<QString(QWidget*)>& SaveDialog();
    static QString ShowSaveDialog(QWidget* parent);

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void PrepareLiveRecorder();
    bool InitCapture();
    bool CreateCaptureBuffer();
    void SaveCaptureToWav();
    void ReleaseCapture();
    void CloseLiveRecorder();

    QLabel* cmdStart_ = nullptr;
    QLabel* cmdStop_ = nullptr;
    QLabel* label5a_ = nullptr;
    QLabel* label6_ = nullptr;
    QLabel* labelRate_ = nullptr;
    QComboBox* combo1_ = nullptr;
    ProgramTimer drainTimer_ {"frmSave.Drain"};
    std::unique_ptr<platform::sound::CaptureDevice> capture_;
    std::int32_t rate_ = 44100;
    bool ready_ = false;
    bool released_ = false;

    bool eventFilter(QObject* watched, QEvent* event) override;
};

namespace library {
// The open live recorder, or nullptr (the main window's exit stops it through this).
frmSave* OpenLiveRecorder();
// Opens the live recorder without blocking the main window (an open one comes to the front).
void ShowLiveRecorder(QWidget* owner);
// The main window's exit while bRecordingLive is set: stops the capture and offers to save it.
void StopLiveRecording();
}  // namespace library

}  // namespace ml
