#pragma once
// The recorder window frmRecord ("Record from Line In"): records a new library sound from the
// sound input, saves it as snd/<key>.msf and adds a row for it to every environment's sound
// table. Besides its Start and Stop pictures it obeys three marker files in the program folder:
// `start` and `stop` start and stop the recording, `end` ends the program at once.
//
// The capture commands (modX::OpenCapture ... modX::CloseCapture) drive one program-wide capture
// device, as the wave-audio device of the system's multimedia layer was driven; each shows its
// fixed message when it fails and the sequence goes on.

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "state/ProgramTimer.h"

class QLabel;
class QPainter;
class QPixmap;
class QRect;

namespace ml {

// Program-wide variables of the recorder (they outlive the window).
extern std::int32_t lCaptureRate;
extern std::int16_t iCaptureChannels;
extern std::int16_t iCaptureBits;
extern bool bMciRecording;
extern QString sCaptureLongName;
extern QString sCaptureShortName;
extern bool bCaptureRenamePending;

namespace modX {

void OpenCapture();
// "seek capture to start", then the format from lCaptureRate, iCaptureChannels and iCaptureBits;
// a format whose alignment or byte rate does not follow from the others is refused.
void SetCaptureFormat();
void StartCapture();
void StopCapture();
// The recorded length in milliseconds (0 when the query failed).
std::int64_t GetCapturePosition();
void SaveCapture(const QString& path);
void CloseCapture();
// Moves what the capture thread has queued into the recording (the window's timer calls it).
void PumpCapture();
// True when the last SaveCapture wrote its file.
bool LastSaveSucceeded();

// Kind 0: a file, 1: a folder, 2: a drive (on this system: an existing root folder).
bool PathExists(const QString& path, int kind);
// Paths have no short form here; the path is returned as it is.
QString GetShortPath(const QString& path);
bool HasSpace(const QString& text);

}  // namespace modX

namespace library {

// What the recorder needs of its neighbours; empty hooks do nothing.
struct RecorderHooks {
    // Refills the sound list so that it matches the environment tables.
    std::function<void()> PopulateSounds;
    // Ends the whole program at once (the `end` marker): no saving, no closing steps.
    std::function<void()> EndProgram;
};
RecorderHooks& Recorder();
void ResetRecorderHooks();

// A marker file is acted on only when it is a plain file (not a link) owned by this user.
bool IsOwnPlainFile(const QString& path);

// The message shown, and the window closed, when there is no sound input to record from.
QString NoCaptureDeviceMessage();

// The pictures of both recorder windows: a Start (red disc) or Stop (square) button face, and the
// background gradient stretched over the window.
QPixmap RecorderButtonPicture(bool stop, int size);
// A light label on that background, named and placed.
QLabel* RecorderLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry,
                      Qt::Alignment alignment = Qt::AlignCenter);
void PaintRecorderBackground(QPainter& painter, const QRect& area);

}  // namespace library

class frmRecord : public QDialog {
    Q_OBJECT
public:
    explicit frmRecord(QWidget* owner = nullptr);
    ~frmRecord() override;

    // False when there is no sound input: the message has been shown and the window closed.
    bool Ready() const { return ready_; }

    void StartRecording();
    void StopRecording();
    // Acts on the marker files; does nothing while a stopped recording waits for its name or is
    // being saved.
    void PollMarkerFiles();
    void BlinkRecordingLabel();

    ProgramTimer& Timer2() { return timer2_; }
    ProgramTimer& Timer3() { return timer3_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void PrepareRecorder();
    void InitRecorder();
    void CloseRecorder();
    void StoreRecording(const QString& name);

    QLabel* image2_ = nullptr;  // Start
    QLabel* image3_ = nullptr;  // Stop
    QLabel* label5a_ = nullptr;
    QLabel* label6_ = nullptr;
    QLabel* label3a_ = nullptr;
    QLabel* label1a_ = nullptr;
    QRect image2Rect_, image3Rect_;
    ProgramTimer timer2_ {"frmRecord.Timer2"};
    ProgramTimer timer3_ {"frmRecord.Timer3"};
    bool ready_ = false;
    bool closed_ = false;
    bool storing_ = false;  // the stopped recording waits for its name or is being saved
};

}  // namespace ml
