#include "library/Recorder.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QRadialGradient>
#include <QScreen>

#include <cstdlib>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include "library/SoundCommands.h"
#include "library/SoundKeys.h"
#include "platform/settings/ProgramFolder.h"
#include "platform/settings/UserSettings.h"
#include "platform/sound/Capture.h"
#include "shell/ui/MsgBox.h"
#include "state/Clock.h"
#include "state/ProgramState.h"
#include "store/database.h"

namespace ml {

std::int32_t lCaptureRate = 8000;
std::int16_t iCaptureChannels = 1;
std::int16_t iCaptureBits = 8;
bool bMciRecording = false;
QString sCaptureLongName;
QString sCaptureShortName;
bool bCaptureRenamePending = false;

namespace {

// The one capture device the commands drive: opened by OpenCapture, given its format by
// SetCaptureFormat, recording between StartCapture and StopCapture.
struct CaptureAlias {
    bool open = false;
    platform::sound::CaptureFormat format;
    std::unique_ptr<platform::sound::CaptureDevice> device;
    bool lastSaveOk = false;
};

CaptureAlias& Alias()
{
    static CaptureAlias alias;
    return alias;
}

void Report(const QString& message)
{
    MsgBox(message, vbOKOnly);
}

}  // namespace

namespace modX {

void OpenCapture()
{
    // "close all" cannot fail here; then a new device takes the alias.
    CaptureAlias& a = Alias();
    a.device.reset();
    a.open = true;
    a.format = platform::sound::CaptureFormat {};
}

void SetCaptureFormat()
{
    CaptureAlias& a = Alias();
    if (!a.open) {
        Report("Starting recording failed!");
    } else if (a.device) {
        a.device->clear();  // "seek capture to start"
    }
    platform::sound::CaptureFormat f;
    f.samplesPerSec = lCaptureRate;
    f.channels = iCaptureChannels;
    f.bitsPerSample = iCaptureBits;
    const int alignment = iCaptureBits * iCaptureChannels / 8;
    const int bytesPerSec = alignment * lCaptureRate;
    // The alignment and the byte rate are derived as the format command states them; a format the
    // device cannot take is refused as not consistent.
    if (!a.open || !f.valid() || alignment != f.blockAlign() || bytesPerSec != f.bytesPerSec()) {
        Report("Settings for recording not consistent");
        return;
    }
    if (a.device && (a.device->format().samplesPerSec != f.samplesPerSec || a.device->format().channels != f.channels ||
                     a.device->format().bitsPerSample != f.bitsPerSample))
        a.device.reset();
    a.format = f;
}

void StartCapture()
{
    QCoreApplication::processEvents();
    CaptureAlias& a = Alias();
    bool ok = a.open;
    if (ok && !a.device) {
        a.device = platform::sound::CaptureDevice::open(a.format);
        ok = a.device != nullptr;
    }
    if (ok) a.device->start();
    QCoreApplication::processEvents();
    if (!ok) Report("Recording not possible, please restart your computer...");
}

void StopCapture()
{
    CaptureAlias& a = Alias();
    if (!a.open) {
        Report("Stopping recording failed!");
        return;
    }
    if (a.device) a.device->stop();
}

std::int64_t GetCapturePosition()
{
    CaptureAlias& a = Alias();
    if (!a.open) {
        Report("Setting format in milliseconds failed!");
        Report("Finding position failed!");
        Report("Error in position");
        return 0;
    }
    return a.device ? a.device->positionMs() : 0;
}

void SaveCapture(const QString& path)
{
    CaptureAlias& a = Alias();
    a.lastSaveOk = false;
    if (a.open) {
        if (a.device) {
            a.lastSaveOk = a.device->saveWave(QFile::encodeName(path).toStdString());
        } else {
            // Nothing was recorded on this device: the file holds the format and no sound.
            a.lastSaveOk = platform::sound::WritePcmWave(QFile::encodeName(path).toStdString(), a.format, nullptr, 0);
        }
    }
    if (!a.lastSaveOk) Report("Saving file failed, file name was: " + path);
}

void CloseCapture()
{
    CaptureAlias& a = Alias();
    if (!a.open) {
        Report("Closing MCI failed!");
        return;
    }
    a.device.reset();
    a.open = false;
}

void PumpCapture()
{
    CaptureAlias& a = Alias();
    if (a.device) a.device->drain();
}

bool LastSaveSucceeded()
{
    return Alias().lastSaveOk;
}

bool PathExists(const QString& path, int kind)
{
    const QFileInfo info(path);
    switch (kind) {
    case 0: return info.exists() && info.isFile();
    case 1: return info.exists() && info.isDir();
    case 2: return QDir(path).isRoot() && QDir(path).exists();
    default: return false;
    }
}

QString GetShortPath(const QString& path)
{
    return path;
}

bool HasSpace(const QString& text)
{
    return text.contains(QLatin1Char(' '));
}

}  // namespace modX

namespace library {

RecorderHooks& Recorder()
{
    static RecorderHooks hooks;
    return hooks;
}

void ResetRecorderHooks()
{
    Recorder() = RecorderHooks {};
}

bool IsOwnPlainFile(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return S_ISREG(st.st_mode) && st.st_uid == ::getuid();
}

QString NoCaptureDeviceMessage()
{
    return QStringLiteral("Meadowlight cannot find a sound input to record from. Please connect a microphone or "
                          "line-in source, then open the recorder again.");
}

QPixmap RecorderButtonPicture(bool stop, int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient face(size * 0.4, size * 0.35, size * 0.7);
    face.setColorAt(0, QColor(96, 102, 112));
    face.setColorAt(1, QColor(32, 35, 40));
    p.setPen(QPen(QColor(200, 204, 210), 2));
    p.setBrush(face);
    p.drawEllipse(QRectF(2, 2, size - 4, size - 4));
    p.setPen(Qt::NoPen);
    if (stop) {
        p.setBrush(QColor(230, 232, 236));
        const double s = size * 0.34;
        p.drawRoundedRect(QRectF((size - s) / 2, (size - s) / 2, s, s), 3, 3);
    } else {
        QRadialGradient dot(size * 0.45, size * 0.42, size * 0.3);
        dot.setColorAt(0, QColor(255, 110, 100));
        dot.setColorAt(1, QColor(190, 20, 20));
        p.setBrush(dot);
        const double s = size * 0.42;
        p.drawEllipse(QRectF((size - s) / 2, (size - s) / 2, s, s));
    }
    return pm;
}

QLabel* RecorderLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry,
                      Qt::Alignment alignment)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(geometry);
    l->setAlignment(alignment);
    l->setStyleSheet("color: #e8ecf0; background: transparent;");
    return l;
}

void PaintRecorderBackground(QPainter& painter, const QRect& area)
{
    QLinearGradient g(area.topLeft(), area.bottomRight());
    g.setColorAt(0, QColor(44, 62, 80));
    g.setColorAt(1, QColor(20, 28, 38));
    painter.fillRect(area, g);
}

}  // namespace library

// ---- frmRecord ----------------------------------------------------------------------------------

namespace {

constexpr int kButtonSize = 64;

QString MarkerPath(const char* name)
{
    return platform::ProgramPath(QString::fromLatin1(name));
}

// Deletes a marker; a failure is ignored.
void DeleteMarker(const char* name)
{
    QFile::remove(MarkerPath(name));
}

bool MarkerPresent(const char* name)
{
    return library::IsOwnPlainFile(MarkerPath(name));
}

std::int16_t ChannelsSetting()
{
    bool ok = false;
    const int n = platform::GetSetting("Meadowlight", "StartUp", "Channels", "1").trimmed().toInt(&ok);
    return static_cast<std::int16_t>(ok ? n : 0);
}


}  // namespace

frmRecord::frmRecord(QWidget* owner) : QDialog(owner)
{
    setObjectName("frmRecord");
    setWindowTitle("Record from Line In");
    // A fixed dialog border without minimise and maximise buttons, kept above every window.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint);
    setFixedSize(300, 190);
    setAttribute(Qt::WA_DeleteOnClose, false);

    image2Rect_ = QRect(54, 28, kButtonSize, kButtonSize);
    image3Rect_ = QRect(182, 28, kButtonSize, kButtonSize);
    image2_ = new QLabel(this);
    image2_->setObjectName("Image2");
    image2_->setToolTip("Start Recording");
    image2_->setPixmap(library::RecorderButtonPicture(false, kButtonSize));
    image2_->setScaledContents(true);
    image2_->setGeometry(image2Rect_);
    image2_->setCursor(Qt::PointingHandCursor);
    image3_ = new QLabel(this);
    image3_->setObjectName("Image3");
    image3_->setToolTip("Stop Recording");
    image3_->setPixmap(library::RecorderButtonPicture(true, kButtonSize));
    image3_->setScaledContents(true);
    image3_->setGeometry(image3Rect_);
    image3_->setCursor(Qt::PointingHandCursor);
    image2_->installEventFilter(this);
    image3_->installEventFilter(this);

    label5a_ = library::RecorderLabel(this, "Label5a", "Start", QRect(30, 96, 112, 20));
    label6_ = library::RecorderLabel(this, "Label6", "Stop", QRect(158, 96, 112, 20));
    label3a_ = library::RecorderLabel(this, "Label3a", "Using Line In", QRect(20, 132, 260, 22));
    label1a_ = library::RecorderLabel(this, "Label1a", "Recording", QRect(20, 132, 260, 22));
    QFont bold = label1a_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    label1a_->setFont(bold);
    label1a_->setStyleSheet("color: #ff3030; background: transparent;");
    label1a_->hide();

    timer2_.SetInterval(500);
    timer2_.SetEnabled(false);
    timer2_.SetHandler([this] { BlinkRecordingLabel(); });
    timer3_.SetInterval(100);
    timer3_.SetHandler([this] { PollMarkerFiles(); });

    PrepareRecorder();
}

frmRecord::~frmRecord()
{
    timer2_.SetEnabled(false);
    timer3_.SetEnabled(false);
    CloseRecorder();
}

void frmRecord::PrepareRecorder()
{
    // Centred on the screen.
    if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    std::string why;
    if (!platform::sound::CaptureDevice::available(&why)) {
        // Without a sound input there is nothing to record: say so once and close; the player plays on.
        MsgBox(library::NoCaptureDeviceMessage(), vbOKOnly + vbExclamation, "Record from Line In");
        ready_ = false;
        closed_ = true;
        return;
    }
    ready_ = true;
    DeleteMarker("stop");
    InitRecorder();
    timer3_.SetEnabled(true);
}

void frmRecord::InitRecorder()
{
    modX::OpenCapture();
    lCaptureRate = 8000;
    iCaptureChannels = ChannelsSetting();
    iCaptureBits = 8;
    bCaptureRenamePending = false;
    modX::SetCaptureFormat();
}

void frmRecord::CloseRecorder()
{
    if (closed_) return;
    closed_ = true;
    timer2_.SetEnabled(false);
    timer3_.SetEnabled(false);
    modX::CloseCapture();
    if (bCaptureRenamePending) {
        QFile::rename(sCaptureShortName, sCaptureLongName);
        bCaptureRenamePending = false;
    }
}

void frmRecord::closeEvent(QCloseEvent* event)
{
    CloseRecorder();
    QDialog::closeEvent(event);
}

void frmRecord::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    library::PaintRecorderBackground(p, rect());
}

void frmRecord::StartRecording()
{
    if (!ready_ || closed_) return;
    bMciRecording = true;
    lCaptureRate = 44100;
    iCaptureChannels = ChannelsSetting();
    iCaptureBits = 8;
    bCaptureRenamePending = false;
    // The format goes to the open device, then recording starts on a freshly opened one.
    modX::SetCaptureFormat();
    modX::OpenCapture();
    modX::SetCaptureFormat();
    modX::StartCapture();

    label5a_->setText("Started");
    label6_->show();
    setWindowTitle("Started at " + TimeOfDay().toString("HH:mm"));
    label3a_->hide();
    label1a_->show();
    timer2_.SetEnabled(true);
    image2_->setEnabled(false);
    image3_->setEnabled(true);
}

void frmRecord::BlinkRecordingLabel()
{
    label1a_->setVisible(!label1a_->isVisible());
}

void frmRecord::StopRecording()
{
    if (!bMciRecording) return;
    bMciRecording = false;
    DeleteMarker("stop");

    image3_->setEnabled(false);
    label5a_->setText("Start");
    label3a_->show();
    label1a_->hide();
    timer2_.SetEnabled(false);
    label6_->setText("Stopped");
    const QDateTime now = Now();
    setWindowTitle(windowTitle() + " -- Recording Completed at " + now.toString("HH:mm") + " " +
                   QLocale().toString(now.date(), "MMMMddddyyyy"));

    modX::StopCapture();
    modX::GetCapturePosition();

    // While the recording waits for its name and is being saved, the marker files leave it alone:
    // the name box lets the window's timer run, and a `start` acted on there would reopen the
    // device and lose what was recorded.
    storing_ = true;
    struct Stored {
        bool& flag;
        ~Stored() { flag = false; }
    } stored {storing_};

    QString name;
    for (;;) {
        name = InputBox("Please provide a name for this recording.").trimmed();
        if (name.size() <= 50) break;
        MsgBox("The name can be at most 50 characters long.", vbOKOnly + vbExclamation);
    }
    if (name.isEmpty()) {
        // Discarded: nothing saved; the window stays open with both pictures disabled.
        image2_->setEnabled(false);
        return;
    }
    StoreRecording(name);
}

void frmRecord::StoreRecording(const QString& name)
{
    // The key is the day number alone; one already in use (a recording stored within the same
    // second as another sound) moves on by a second, so no sound's file or rows are taken over.
    const QString key = library::NewSoundKey(QString());
    if (!store::IsSafeSoundKey(key.toStdString())) {
        MsgBox("The recording could not be stored: its key is not a valid file name.", vbOKOnly + vbCritical);
        image2_->setEnabled(true);
        return;
    }
    const QString target = platform::ProgramPath("snd/" + key + ".msf");
    // Until its rows are written, the file is marked as this recorder's, so that a start after a
    // death in between removes it.
    const library::SoundFileMarker marker(key, library::SoundFileMarker::Kind::Making);
    QFile::remove(target);
    // Paths here have no short form and the save takes any path, so the file is saved under its
    // long name at once.
    modX::SaveCapture(target);
    if (!modX::LastSaveSucceeded()) {
        // Rows are added only for a saved file; the user may record again.
        image2_->setEnabled(true);
        return;
    }
    const qint64 length = QFileInfo(target).size();

    // The rows of every environment table are written together: a recording stands in every
    // table or, when a table refuses its row, in none, and its file is removed again. Its file is
    // there, so the sound is playable and listed at once.
    if (oConn) {
        try {
            platform::db::Transaction tx(*oConn);
            for (const store::EnvironmentRecord& env : store::ReadEnvironments(*oConn)) {
                if (!store::IsEnvironmentKey(env.b)) continue;
                oConn->execute("insert into " + store::EnvironmentTableName(env.b) +
                                   " (pk, a, b, c, d, e, f, g, h, Frequency, FileLen, Private, Loaded) "
                                   "values (?, 'User Defined', ?, 500, 50, 50, 1, 0, 0, 44100, ?, 1, 1)",
                               {platform::db::Value(key.toStdString()), platform::db::Value(name.toStdString()),
                                platform::db::Value(static_cast<std::int64_t>(length))});
            }
            tx.commit();
        } catch (const platform::db::DbError& e) {
            QFile::remove(target);
            MsgBox("The recording could not be stored in the sound library:\n\n" + QString::fromStdString(e.what()),
                   vbOKOnly + vbExclamation);
            image2_->setEnabled(true);
            return;
        }
    }
    if (library::Recorder().PopulateSounds) library::Recorder().PopulateSounds();
    MsgBox("Imported successfully to Sound Category User Defined", vbOKOnly);
    image2_->setEnabled(true);
    close();
}

void frmRecord::PollMarkerFiles()
{
    if (storing_) {
        modX::PumpCapture();
        return;
    }
    if (bMciRecording && MarkerPresent("stop")) {
        DeleteMarker("stop");
        StopRecording();
    }
    if (!bMciRecording && MarkerPresent("start")) {
        DeleteMarker("start");
        StartRecording();
    }
    if (MarkerPresent("end")) {
        DeleteMarker("end");
        QCoreApplication::processEvents();
        if (library::Recorder().EndProgram) library::Recorder().EndProgram();
        else std::_Exit(0);
        return;
    }
    modX::PumpCapture();
}

bool frmRecord::eventFilter(QObject* watched, QEvent* event)
{
    auto* picture = qobject_cast<QLabel*>(watched);
    if (!picture || (picture != image2_ && picture != image3_)) return QDialog::eventFilter(watched, event);
    const QRect home = picture == image2_ ? image2Rect_ : image3Rect_;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (!picture->isEnabled()) break;
        // The press effect: Start moves up and left by 5 twips and grows by 5 %; Stop only grows.
        if (picture == image2_)
            picture->setGeometry(home.x() - 1, home.y() - 1, qRound(home.width() * 1.05), qRound(home.height() * 1.05));
        else
            picture->setGeometry(home.x(), home.y(), qRound(home.width() * 1.05), qRound(home.height() * 1.05));
        QCoreApplication::processEvents();
        return true;
    case QEvent::MouseButtonRelease: {
        picture->setGeometry(home);
        QCoreApplication::processEvents();
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (picture->isEnabled() && mouse->button() == Qt::LeftButton && picture->rect().contains(mouse->position().toPoint())) {
            if (picture == image2_) StartRecording();
            else StopRecording();
        }
        return true;
    }
    default: break;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace ml
