/*
 * Records sound from an input device into memory and saves it as a wave file, from a small dialog
 * that exists at most once through ShowLiveRecorder. Start opens a capture at the chosen sample
 * rate and a timer drains it every 100 ms; Stop ends the capture, asks for a path, writes the file
 * and closes the window. The capture object, the timer and the program-wide flag bRecordingLive
 * change together, and ReleaseCapture puts all three to rest on closing or destruction. The device
 * is checked during construction, so Ready() has to be asked before the window is shown.
 */
#include "library/LiveRecorder.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include "library/Recorder.h"
#include "platform/sound/Capture.h"
#include "shell/ui/MsgBox.h"
#include "state/FrameState.h"

namespace ml {

namespace {

constexpr int kButtonSize = 64;

// The dialog deletes itself when closed; QPointer then turns null by itself, so callers test it
// instead of holding a dangling pointer.
QPointer<frmSave>& Instance()
{
    static QPointer<frmSave> instance;
    return instance;
}

platform::sound::CaptureFormat FillWaveFormat(std::int32_t rate)
{
    // Two channels of 16 bits whatever the device delivers; the sound system converts.
    platform::sound::CaptureFormat f;
    f.samplesPerSec = rate;
    f.channels = 2;
    f.bitsPerSample = 16;
    return f;
}


}  // namespace

// Returned by reference so that the dialog function can be replaced. An empty function counts as a
// cancelled save in SaveCaptureToWav.
std::function<QString(QWidget*)>& frmSave::SaveDialog()
{
    static std::function<QString(QWidget*)> dialog = &frmSave::ShowSaveDialog;
    return dialog;
}

QString frmSave::ShowSaveDialog(QWidget* parent)
{
    QFileDialog dialog(parent, "Save Recording");
    dialog.setObjectName("cdlSave");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // False keeps the question before an existing file is overwritten; nothing later in the save
    // asks again.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    // No extension is added to a name typed without one.
    dialog.setNameFilter("Wave files(*.WAV) (*.wav *.WAV)");
    dialog.selectFile(QString());
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}

frmSave::frmSave(QWidget* owner) : QDialog(owner)
{
    setObjectName("frmSave");
    setWindowTitle("Realtime Recording");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint);
    setFixedSize(300, 200);
    // Closing schedules the deletion through the event loop, so cmdStop_Click can still return
    // normally after its own close().
    setAttribute(Qt::WA_DeleteOnClose, true);

    cmdStart_ = new QLabel(this);
    cmdStart_->setObjectName("cmdStart");
    cmdStart_->setToolTip("Start Recording");
    cmdStart_->setPixmap(library::RecorderButtonPicture(false, kButtonSize));
    cmdStart_->setScaledContents(true);
    cmdStart_->setGeometry(54, 24, kButtonSize, kButtonSize);
    cmdStart_->setCursor(Qt::PointingHandCursor);
    cmdStop_ = new QLabel(this);
    cmdStop_->setObjectName("cmdStop");
    cmdStop_->setToolTip("Stop Recording");
    cmdStop_->setPixmap(library::RecorderButtonPicture(true, kButtonSize));
    cmdStop_->setScaledContents(true);
    cmdStop_->setGeometry(182, 24, kButtonSize, kButtonSize);
    cmdStop_->setCursor(Qt::PointingHandCursor);
    cmdStop_->setEnabled(false);
    cmdStart_->installEventFilter(this);
    cmdStop_->installEventFilter(this);
    label5a_ = library::RecorderLabel(this, "Label5a", "Start", QRect(30, 92, 112, 20));
    label6_ = library::RecorderLabel(this, "Label6", "Stop", QRect(158, 92, 112, 20));
    labelRate_ = library::RecorderLabel(this, "Label1", "Sample Rate", QRect(20, 138, 110, 24));
    labelRate_->setAlignment(Qt::AlignVCenter | Qt::AlignRight);
    combo1_ = new QComboBox(this);
    combo1_->setObjectName("Combo1");
    combo1_->addItems({"44,100 Hz", "22,050 Hz", "11,025 Hz"});
    combo1_->setGeometry(140, 136, 130, 28);
    connect(combo1_, &QComboBox::currentIndexChanged, this, [this](int i) { SelectSampleRate(i); });

    drainTimer_.SetInterval(100);
    drainTimer_.SetHandler([this] {
        // No capture exists before the first start or after ReleaseCapture, hence the test.
        if (capture_) capture_->drain();
    });

    PrepareLiveRecorder();
}

frmSave::~frmSave()
{
    ReleaseCapture();
}

void frmSave::PrepareLiveRecorder()
{
    // Centres on the screen area left free by task bars: with 1920 x 1040 available, (959, 519)
    // minus (149, 99) places the 300 x 200 window at (810, 420).
    if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    combo1_->setCurrentIndex(0);
    // Set directly because the first item is already current after filling the box, so
    // setCurrentIndex(0) sends no change signal to SelectSampleRate.
    rate_ = 44100;
    ready_ = InitCapture();
}

bool frmSave::InitCapture()
{
    std::string why;
    if (platform::sound::CaptureDevice::available(&why)) return true;
    // Without a sound input there is nothing to record: say so once; the window closes and the
    // player plays on.
    MsgBox(library::NoCaptureDeviceMessage(), vbOKOnly + vbExclamation, "Realtime Recording");
    return false;
}

void frmSave::SelectSampleRate(int index)
{
    static constexpr std::int32_t kRates[] = {44100, 22050, 11025};
    // An index outside the table, such as -1 for no selection, keeps the previous rate.
    if (index >= 0 && index < 3) rate_ = kRates[index];
}

bool frmSave::CreateCaptureBuffer()
{
    // The former capture is let go before the device is opened again. On failure capture_ stays
    // null, which the other methods test for.
    capture_.reset();
    std::string why;
    capture_ = platform::sound::CaptureDevice::open(FillWaveFormat(rate_), &why);
    if (!capture_) return false;
    // Caps the recording's length: two channels of 16 bits at 44100 Hz make 44100 * 2 * 2 = 176400
    // bytes for each of the kMaxSeconds seconds. The cast comes first so that the product is
    // formed in size_t, not in a narrower type.
    capture_->setLimitBytes(static_cast<std::size_t>(capture_->format().bytesPerSec()) * kMaxSeconds);
    return true;
}

void frmSave::cmdStart_Click()
{
    if (!ready_) return;
    // Raised before the device is opened and taken back if opening fails. The rate box is locked
    // along with it, since the rate is fixed once the capture is open.
    bRecordingLive = true;
    combo1_->setEnabled(false);
    if (!CreateCaptureBuffer()) {
        bRecordingLive = false;
        combo1_->setEnabled(true);
        MsgBox("The recording could not be started: the sound input refused the format.", vbOKOnly + vbExclamation,
               "Realtime Recording");
        return;
    }
    label5a_->setText("Started");
    label6_->setText("Stop");
    capture_->start();
    drainTimer_.SetEnabled(true);
    cmdStop_->setEnabled(true);
    cmdStart_->setEnabled(false);
}

void frmSave::cmdStop_Click()
{
    combo1_->setEnabled(true);
    // Draining ends before the capture is stopped and saved, so the timer does not touch it while
    // the save dialog runs its own event loop.
    drainTimer_.SetEnabled(false);
    if (capture_) capture_->stop();
    bRecordingLive = false;
    label5a_->setText("Start");
    label6_->setText("Stopped");
    SaveCaptureToWav();
    QCoreApplication::processEvents();
    // Start stays disabled until saving is over; a new start would replace the capture_ being
    // written.
    cmdStart_->setEnabled(true);
    cmdStop_->setEnabled(false);
    // Must come last: closing runs ReleaseCapture, which frees the recorded data.
    close();
}

void frmSave::SaveCaptureToWav()
{
    const QString path = SaveDialog() ? SaveDialog()(this) : QString();
    if (path.isEmpty()) return;  // cancelled: the recording is discarded
    if (!capture_) return;
    QCoreApplication::processEvents();
    capture_->stop();
    QCoreApplication::processEvents();
    const std::size_t n = capture_->capturedBytes();
    // Checked after the path was chosen, so an empty recording ends without a file or a message.
    if (n == 0) return;  // nothing captured, nothing to write
    std::string why;
    // Whole sample frames only, written beside the target and renamed into place.
    const bool ok = capture_->saveWave(QFile::encodeName(path).toStdString(), &why);
    QCoreApplication::processEvents();
    if (ok) MsgBox("File Save Success", vbOKOnly);
    else
        MsgBox("The recording could not be saved as " + path + ": " + QString::fromStdString(why),
               vbOKOnly + vbExclamation, "Realtime Recording");
}

void frmSave::ReleaseCapture()
{
    // Runs twice in the normal course, from closeEvent and again from the destructor; the second
    // call does nothing.
    if (released_) return;
    released_ = true;
    drainTimer_.SetEnabled(false);
    bRecordingLive = false;
    capture_.reset();
}

void frmSave::CloseLiveRecorder()
{
    // Closing during a capture discards the recording without asking.
    ReleaseCapture();
}

void frmSave::closeEvent(QCloseEvent* event)
{
    CloseLiveRecorder();
    QDialog::closeEvent(event);
}

void frmSave::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    library::PaintRecorderBackground(p, rect());
}

bool frmSave::eventFilter(QObject* watched, QEvent* event)
{
    auto* picture = qobject_cast<QLabel*>(watched);
    if (!picture || (picture != cmdStart_ && picture != cmdStop_)) return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A filter sees mouse events before a disabled label would drop them, so the enabled state
        // is tested here. The release must also fall inside the picture: at x = 64 on the 64-pixel
        // label (0 to 63) it cancels the click.
        if (picture->isEnabled() && mouse->button() == Qt::LeftButton && picture->rect().contains(mouse->position().toPoint())) {
            if (picture == cmdStart_) cmdStart_Click();
            else cmdStop_Click();
        }
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress) return true;
    return QDialog::eventFilter(watched, event);
}

namespace library {

frmSave* OpenLiveRecorder()
{
    return Instance().data();
}

void ShowLiveRecorder(QWidget* owner)
{
    if (frmSave* open = Instance().data()) {
        open->show();
        open->raise();
        open->activateWindow();
        return;
    }
    auto* w = new frmSave(owner);
    if (!w->Ready()) {
        // Instance() is not set yet, so OpenLiveRecorder does not hand out a window that failed
        // its device check.
        delete w;
        return;
    }
    Instance() = w;
    w->setModal(false);
    w->show();
}

void StopLiveRecording()
{
    // Takes the same path as a click on Stop, including the save dialog and the closing of the
    // window, but without the filter's enabled test.
    if (frmSave* open = Instance().data()) open->cmdStop_Click();
    bRecordingLive = false;
}

}  // namespace library

}  // namespace ml
