#pragma once
// The rotating-cube view: the current environment's pictures on a textured cube, full screen on
// the main window's screen, drawn with OpenGL (2.1 or ES 2 shaders). Its frame loop runs inside
// RunCubeView on the user-interface thread; between frames it processes the pending window
// events (so the main window's timers, and with them the sound engine, go on behind it) and waits
// for the next frame's turn, at most 60 frames a second, and without drawing while the window
// cannot be seen. The arithmetic of the frames is the CubeModel's.
//
// Keys: the arrows change the spin and pitch rates, the number pad's + and - move the camera and
// its 0 stops the cube, Space puts the next picture on it; Escape leaves at once, a letter or
// Enter after the frame in progress. Mouse: a drag changes the rates, the left button moves the
// camera closer, the right one away.

#include <QImage>
#include <QSet>
#include <QMatrix4x4>
#include <QOpenGLFunctions>
#include <QOpenGLWindow>

#include <chrono>
#include <cstdint>
#include <memory>

#include "images/CubeModel.h"

class QEventLoop;
class QOpenGLBuffer;
class QOpenGLShaderProgram;

namespace ml::images {

class frmCubeIt : public QOpenGLWindow, public CubeDevice, protected QOpenGLFunctions {
    Q_OBJECT
public:
    frmCubeIt();
    // The unload (CloseCubeView): releases the drawing objects and clears bCubeViewOpen.
    ~frmCubeIt() override;

    // The open view, or nullptr.
    static frmCubeIt* Loaded();

    // The camera's z coordinate.
    float ZFactor() const { return model.ZFactor; }
    void setZFactor(float z) { model.ZFactor = z; }

    // The whole view: shows the window, sets up OpenGL and the first picture, runs the frames and
    // closes (the stored values, the main window handed back). When OpenGL or the picture cannot
    // be set up, the main window's caption says so and nothing is written.
    void RunCubeView();
    // Sets up the drawing and the first picture; false when any of it cannot be made.
    bool Init();
    // The render states, the next picture as the texture, the vertex and index buffers; false
    // when the picture cannot be loaded (the cube keeps what it had).
    bool PaintImage() override;
    // The frames, then the closing.
    void MainLoop();
    // Releases the texture, the buffers and the shader program.
    void CleanUp();

    CubeModel model;

    // Frames presented since the view opened.
    std::int64_t FrameCount() const { return frameCount_; }
    // With read-back on, every frame is read back before it is presented (tests).
    void SetFrameReadBack(bool on) { readBack_ = on; }
    QImage LastFrame() const { return lastFrame_; }

protected:
    void initializeGL() override;
    void paintGL() override;
    void exposeEvent(QExposeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

    // CubeDevice
    std::optional<CubeKeyState> ReadKeyboard() override;
    void ProcessEvents() override;
    double ZoomRate() override;
    double Aspect() override;
    void SetView(const QMatrix4x4& view) override { view_ = view; }
    void SetProjection(const QMatrix4x4& projection) override { projection_ = projection; }
    void Clear(std::uint32_t rgb) override;
    void BeginScene() override;
    void DrawCrate(const QMatrix4x4& world) override;
    void EndScene() override {}
    void Present() override;

private:
    bool MakeProgram();
    void SetRenderStates();
    // Waits, processing events, until the next frame is due and the window can be seen (or the
    // view is ending).
    void WaitForNextFrame();
    void StopWaiting();

    bool glReady_ = false;   // the context is current and the shaders are built
    bool glFailed_ = false;  // the context could not be made
    std::unique_ptr<QOpenGLShaderProgram> program_;
    GLuint texture_ = 0;
    std::unique_ptr<QOpenGLBuffer> vertexBuffer_;
    std::unique_ptr<QOpenGLBuffer> indexBuffer_;
    QMatrix4x4 view_, projection_;

    CubeKeyState held_{};     // keys down now
    CubeKeyState pressed_{};  // keys pressed since the last reading (a tap shorter than a frame)
    // The keys (Qt key codes) pressed while the view shows and not yet released: only their
    // repeats count; the repeats of a key held down from before the view opened do not.
    QSet<int> downHere_;

    QEventLoop* waiting_ = nullptr;
    std::chrono::steady_clock::time_point nextFrame_{};
    std::chrono::steady_clock::time_point lastFrame_time_{};
    bool firstFrame_ = true;

    std::int64_t frameCount_ = 0;
    bool readBack_ = false;
    QImage lastFrame_;
};

// Unloads any open cube view, then runs a new one; returns when it has closed.
void RunCubeView();

}  // namespace ml::images
