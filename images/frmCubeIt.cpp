#include "images/frmCubeIt.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLBuffer>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <QPointer>
#include <QScreen>
#include <QSurfaceFormat>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "controls/ctlCustomSlider.h"
#include "engine/EngineState.h"
#include "images/PictureChoice.h"
#include "images/PictureDisplay.h"
#include "images/ImageManagerPanel.h"
#include "images/PictureSubsystem.h"
#include "state/FrameState.h"
#include "state/ProgramState.h"
#include "state/Random.h"
#include "state/Steps.h"

namespace ml::images {

namespace {

using Clock = std::chrono::steady_clock;
// The shortest time between two frames: 60 frames a second at most. Where the display paces the
// presentation, the presentation itself waits for it.
constexpr std::chrono::microseconds kFrameInterval(16667);
// Motion goes on by the time since the frame before, but a long pause (a stall, a hidden window)
// counts as no more than this many frames.
constexpr double kMostFramesAtOnce = 6.0;

const char* const kVertexShader = R"(
attribute highp vec3 a_position;
attribute mediump vec3 a_normal;
attribute mediump vec2 a_texcoord;
uniform highp mat4 u_mvp;
varying mediump vec2 v_texcoord;
void main() {
    v_texcoord = a_texcoord;
    gl_Position = u_mvp * vec4(a_position, 1.0);
}
)";

// Lighting with ambient light only: the texture times the ambient light times the material's
// ambient colour, so each face shows its picture at full brightness.
const char* const kFragmentShader = R"(
#ifdef GL_ES
precision mediump float;
#endif
varying mediump vec2 v_texcoord;
uniform sampler2D u_texture;
uniform mediump vec4 u_ambient;
void main() {
    gl_FragColor = vec4(texture2D(u_texture, v_texcoord).rgb * u_ambient.rgb, 1.0);
}
)";

QPointer<frmCubeIt>& Instance() {
    static QPointer<frmCubeIt> instance;
    return instance;
}

// The key of the view a Qt key event stands for; the number pad's keys only with the keypad
// modifier (its 0 also without Num Lock), the arrows only without it.
std::optional<CubeKey> KeyOf(const QKeyEvent* e) {
    const bool pad = e->modifiers() & Qt::KeypadModifier;
    switch (e->key()) {
    case Qt::Key_Escape: return CubeKey::Escape;
    case Qt::Key_Space: return CubeKey::Space;
    case Qt::Key_Left: return pad ? std::nullopt : std::optional(CubeKey::Left);
    case Qt::Key_Right: return pad ? std::nullopt : std::optional(CubeKey::Right);
    case Qt::Key_Up: return pad ? std::nullopt : std::optional(CubeKey::Up);
    case Qt::Key_Down: return pad ? std::nullopt : std::optional(CubeKey::Down);
    case Qt::Key_Plus: return pad ? std::optional(CubeKey::PadPlus) : std::nullopt;
    case Qt::Key_Minus: return pad ? std::optional(CubeKey::PadMinus) : std::nullopt;
    case Qt::Key_0:
    case Qt::Key_Insert: return pad ? std::optional(CubeKey::Pad0) : std::nullopt;
    default: return std::nullopt;
    }
}

QImage ReadImage(const QString& path) {
    if (path.isEmpty()) return {};
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

int PowerOfTwoAtLeast(int n, int most) {
    int p = 1;
    while (p < n && p < most) p *= 2;
    return std::min(p, most);
}

}  // namespace

frmCubeIt::frmCubeIt() : QOpenGLWindow(QOpenGLWindow::NoPartialUpdate) {
    setObjectName(QStringLiteral("frmCubeIt"));
    setTitle(QStringLiteral("Meadowlight"));
    setFlags(Qt::Window | Qt::FramelessWindowHint);
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setDepthBufferSize(16);
    format.setSwapInterval(1);
    setFormat(format);
    Instance() = this;
}

frmCubeIt::~frmCubeIt() {
    CleanUp();
    bCubeViewOpen = false;
}

frmCubeIt* frmCubeIt::Loaded() { return Instance().data(); }

void frmCubeIt::RunCubeView() {
    QWidget* main = Ctx().frame().MainWindow();
    QScreen* screen = main && main->screen() ? main->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        setScreen(screen);
        setGeometry(screen->geometry());
    }
    bCubeViewOpen = true;
    // A window whose context cannot be made must not be shown: it could not paint itself.
    bool ok = false;
    {
        QOpenGLContext probe;
        probe.setFormat(format());
        probe.setScreen(screen);
        ok = probe.create();
    }
    if (ok) {
        showFullScreen();
        requestActivate();
        try {
            ok = Init();
        } catch (...) {
            ok = false;
        }
    }
    if (!ok) {
        Ctx().frame().SetCaption(QStringLiteral("Error initializing DirectX.  Retry."));
        return;
    }
    Step([&] { model.ReadOpeningRates(ReadCubeRow(sCurrentEnvKey)); });
    try {
        MainLoop();
    } catch (...) {
        // The closing ends at its first failing step; the window still unloads.
    }
}

bool frmCubeIt::Init() {
    // The context is made when the window is first shown on the screen.
    QDeadlineTimer deadline(5000);
    while (!glReady_ && !glFailed_ && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!glReady_) return false;
    return PaintImage();
}

void frmCubeIt::initializeGL() {
    QOpenGLContext* ctx = context();
    if (!ctx || !ctx->isValid() || QOpenGLContext::currentContext() != ctx) {
        glFailed_ = true;
        return;
    }
    initializeOpenGLFunctions();
    glReady_ = MakeProgram();
    glFailed_ = !glReady_;
}

bool frmCubeIt::MakeProgram() {
    auto program = std::make_unique<QOpenGLShaderProgram>();
    if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader)) return false;
    if (!program->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader)) return false;
    program->bindAttributeLocation("a_position", 0);
    program->bindAttributeLocation("a_normal", 1);
    program->bindAttributeLocation("a_texcoord", 2);
    if (!program->link()) return false;
    program_ = std::move(program);
    return true;
}

void frmCubeIt::SetRenderStates() {
    // Culling none, depth test on, solid fill; the light is the shader's ambient term.
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
}

bool frmCubeIt::PaintImage() {
    if (!glReady_) return false;
    try {
        makeCurrent();
        SetRenderStates();
        const QImage picture = ReadImage(ResolvePicturePath(GetNewImageName(false)));
        if (picture.isNull()) return false;

        // The texture: the picture stretched to a power-of-two size (so that wrapping works on
        // every OpenGL), with mipmaps where the driver makes them.
        GLint most = 2048;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &most);
        most = std::clamp(most, 64, 2048);
        const int w = PowerOfTwoAtLeast(picture.width(), most);
        const int h = PowerOfTwoAtLeast(picture.height(), most);
        const QImage rgba = picture.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_RGBA8888);
        GLuint texture = 0;
        glGenTextures(1, &texture);
        if (!texture) return false;
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // Row 0 of the picture (its top) at texture coordinate v = 0.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.constBits());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        if (hasOpenGLFeature(QOpenGLFunctions::Framebuffers)) {
            glGenerateMipmap(GL_TEXTURE_2D);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        } else {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        }
        if (glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &texture);
            return false;
        }
        if (texture_) glDeleteTextures(1, &texture_);
        texture_ = texture;

        // The mesh: 768 bytes of vertices, 72 bytes of indices.
        auto vertices = std::make_unique<QOpenGLBuffer>(QOpenGLBuffer::VertexBuffer);
        if (!vertices->create() || !vertices->bind()) return false;
        vertices->allocate(CubeVertices().data(), static_cast<int>(sizeof(CubeVertex) * CubeVertices().size()));
        vertices->release();
        auto indices = std::make_unique<QOpenGLBuffer>(QOpenGLBuffer::IndexBuffer);
        if (!indices->create() || !indices->bind()) return false;
        indices->allocate(CubeIndices().data(), static_cast<int>(sizeof(std::uint16_t) * CubeIndices().size()));
        indices->release();
        vertexBuffer_ = std::move(vertices);
        indexBuffer_ = std::move(indices);
        return true;
    } catch (...) {
        return false;
    }
}

void frmCubeIt::MainLoop() {
    Randomize();
    CubeRow row;
    Step([&] { row = ReadCubeRow(sCurrentEnvKey); });
    model.StartLoop(row);
    firstFrame_ = true;
    while (model.running) {
        const Clock::time_point now = Clock::now();
        double frames = 1.0;
        if (!firstFrame_) {
            const double elapsed = std::chrono::duration<double>(now - lastFrame_time_).count();
            frames = std::clamp(elapsed / std::chrono::duration<double>(kFrameInterval).count(), 0.0,
                                kMostFramesAtOnce);
        }
        firstFrame_ = false;
        lastFrame_time_ = now;
        bool drawn = true;
        Step([&] { drawn = model.Frame(*this, frames); });
        if (!drawn) break;
    }

    // Closing: each step runs only when the one before it succeeded.
    hide();
    StoreCubeRow(sCurrentEnvKey, model.ClosingValues(sngKeyboardSensitivity));
    bSlideshowRunning = false;
    QCoreApplication::processEvents();
    Ctx().frame().ResetFormSize();
    Ctx().frame().ProcessMenuItem("Edit Environment");
    QCoreApplication::processEvents();
    if (QWidget* main = Ctx().frame().MainWindow()) main->show();
}

void frmCubeIt::CleanUp() {
    if (!glReady_ || !context()) return;
    makeCurrent();
    if (texture_) glDeleteTextures(1, &texture_);
    texture_ = 0;
    vertexBuffer_.reset();
    indexBuffer_.reset();
    program_.reset();
    doneCurrent();
    glReady_ = false;
}

std::optional<CubeKeyState> frmCubeIt::ReadKeyboard() {
    CubeKeyState state{};
    for (std::size_t k = 0; k < kCubeKeyCount; ++k) state[k] = held_[k] || pressed_[k];
    pressed_ = {};
    return state;
}

void frmCubeIt::ProcessEvents() {
    QCoreApplication::processEvents();
    WaitForNextFrame();
}

void frmCubeIt::WaitForNextFrame() {
    Clock::time_point now = Clock::now();
    if (nextFrame_ == Clock::time_point{}) nextFrame_ = now;
    for (;;) {
        if (!model.running) break;  // a letter: the frame in progress ends the view
        const bool visible = isVisible() && isExposed();
        now = Clock::now();
        if (visible && now >= nextFrame_) break;
        QEventLoop loop;
        waiting_ = &loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        // Hidden: no timer, the wait lasts until the window is shown again.
        if (visible)
            timer.start(std::chrono::ceil<std::chrono::milliseconds>(nextFrame_ - now));
        loop.exec();
        waiting_ = nullptr;
    }
    nextFrame_ += kFrameInterval;
    if (nextFrame_ < now) nextFrame_ = now;
}

void frmCubeIt::StopWaiting() {
    if (waiting_) waiting_->quit();
}

double frmCubeIt::ZoomRate() {
    ctlCustomSlider* slider = ImageManager() ? ImageManager()->zoomrate : nullptr;
    return slider ? slider->Value() : 0.0;
}

double frmCubeIt::Aspect() {
    // The window's width over its height, so the cube keeps its shape on every screen.
    const int w = std::max(1, width());
    const int h = std::max(1, height());
    return static_cast<double>(w) / h;
}

void frmCubeIt::Clear(std::uint32_t rgb) {
    if (!glReady_) return;
    makeCurrent();
    const qreal ratio = devicePixelRatio();
    glViewport(0, 0, static_cast<GLsizei>(std::lround(width() * ratio)),
               static_cast<GLsizei>(std::lround(height() * ratio)));
    glClearColor(((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f, 0.0f);
    glClearDepthf(1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void frmCubeIt::BeginScene() {}

void frmCubeIt::DrawCrate(const QMatrix4x4& world) {
    if (!glReady_ || !program_ || !vertexBuffer_ || !indexBuffer_ || !texture_) return;
    program_->bind();
    program_->setUniformValue("u_mvp", projection_ * view_ * world);
    // Ambient light white times the material's ambient colour (1, 1, 1, 1).
    program_->setUniformValue("u_ambient", QVector4D(1, 1, 1, 1));
    program_->setUniformValue("u_texture", 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture_);
    vertexBuffer_->bind();
    indexBuffer_->bind();
    program_->enableAttributeArray(0);
    program_->setAttributeBuffer(0, GL_FLOAT, offsetof(CubeVertex, x), 3, sizeof(CubeVertex));
    program_->enableAttributeArray(1);
    program_->setAttributeBuffer(1, GL_FLOAT, offsetof(CubeVertex, nx), 3, sizeof(CubeVertex));
    program_->enableAttributeArray(2);
    program_->setAttributeBuffer(2, GL_FLOAT, offsetof(CubeVertex, tu), 2, sizeof(CubeVertex));
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(CubeIndices().size()), GL_UNSIGNED_SHORT, nullptr);
    program_->disableAttributeArray(0);
    program_->disableAttributeArray(1);
    program_->disableAttributeArray(2);
    indexBuffer_->release();
    vertexBuffer_->release();
    program_->release();
}

void frmCubeIt::Present() {
    if (!glReady_) return;
    if (readBack_) {
        const qreal ratio = devicePixelRatio();
        const int w = static_cast<int>(std::lround(width() * ratio));
        const int h = static_cast<int>(std::lround(height() * ratio));
        QImage image(w, h, QImage::Format_RGBA8888);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
        lastFrame_ = image.mirrored();
    }
    context()->swapBuffers(this);
    ++frameCount_;
}

void frmCubeIt::paintGL() {
    // A repaint of the window between frames (an expose): the cube as the last frame left it.
    if (!glReady_) return;
    view_ = model.View();
    projection_ = CubeModel::Projection(Aspect());
    Clear(ToRGB(lPictureBackColor));
    DrawCrate(model.world);
}

void frmCubeIt::exposeEvent(QExposeEvent* event) {
    QOpenGLWindow::exposeEvent(event);
    if (isExposed()) StopWaiting();
}

void frmCubeIt::keyPressEvent(QKeyEvent* event) {
    // A repeat of a key that went down before the view showed (the Enter that closed the
    // introduction, still held) is not a key press of the view.
    if (event->isAutoRepeat() && !downHere_.contains(event->key())) return;
    if (!event->isAutoRepeat()) downHere_.insert(event->key());
    if (const std::optional<CubeKey> key = KeyOf(event); key && !event->isAutoRepeat()) {
        held_[static_cast<std::size_t>(*key)] = true;
        pressed_[static_cast<std::size_t>(*key)] = true;
    }
    const QString text = event->text();
    int code = text.isEmpty() ? 0 : text.at(0).unicode();
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) code = 13;
    model.StopOnLetterKey(code);
    if (!model.running) StopWaiting();
}

void frmCubeIt::keyReleaseEvent(QKeyEvent* event) {
    if (event->isAutoRepeat()) return;
    downHere_.remove(event->key());
    if (const std::optional<CubeKey> key = KeyOf(event)) held_[static_cast<std::size_t>(*key)] = false;
}

void frmCubeIt::focusOutEvent(QFocusEvent* event) {
    // Keys released while another window has the keyboard never reach this one.
    held_ = {};
    downHere_.clear();
    QOpenGLWindow::focusOutEvent(event);
}

void frmCubeIt::mousePressEvent(QMouseEvent* event) {
    const int button = event->button() == Qt::LeftButton ? 1 : event->button() == Qt::RightButton ? 2 : 4;
    model.BeginMouseDrag(button);
}

void frmCubeIt::mouseMoveEvent(QMouseEvent* event) {
    model.SpinByMouseDrag(static_cast<float>(event->position().x()), static_cast<float>(event->position().y()));
}

void frmCubeIt::mouseReleaseEvent(QMouseEvent*) { model.EndMouseDrag(); }

bool frmCubeIt::event(QEvent* event) {
    // Only Escape, a letter or Enter leave the view: a close request of the window system is
    // refused, so the frame loop never runs on without a window.
    if (event->type() == QEvent::Close) {
        event->ignore();
        return true;
    }
    return QOpenGLWindow::event(event);
}

void RunCubeView() {
    delete frmCubeIt::Loaded();
    auto view = std::make_unique<frmCubeIt>();
    view->RunCubeView();
}

}  // namespace ml::images
