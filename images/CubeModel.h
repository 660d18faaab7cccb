#pragma once
// The arithmetic of the rotating-cube view, without any drawing: the camera, the spin and pitch
// rates, the held keys, the mouse drag, the random zoom and the cube's orientation, and the order
// in which one frame reads the keys, moves the camera, draws and turns the cube. The window
// (frmCubeIt) runs it over OpenGL; tests run it over a recording device.
//
// Matrices are QMatrix4x4 in the column-vector form OpenGL uses (v' = M v). The cube's
// orientation turns about its own axes: each frame the turn M = R1 x R2 (R1 about y by the spin,
// R2 about x by the pitch, in row-vector terms) goes on the left of the orientation, which in
// column-vector form is World := World * R2 * R1. A frame draws with the orientation reached at
// the end of the frame before.

#include <QMatrix4x4>
#include <QVector3D>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace ml::images {

// The keys the view polls (the arrow keys, the number pad's +, - and 0, Space and Escape).
enum class CubeKey : std::uint8_t { Escape, Left, Right, Up, Down, PadPlus, PadMinus, Pad0, Space, Count };
inline constexpr std::size_t kCubeKeyCount = static_cast<std::size_t>(CubeKey::Count);
using CubeKeyState = std::array<bool, kCubeKeyCount>;

// What one frame asks of the display, in the order the frame calls it.
class CubeDevice {
public:
    virtual ~CubeDevice() = default;
    // The keyboard state; nothing when it cannot be read (the previous state then stays).
    virtual std::optional<CubeKeyState> ReadKeyboard() = 0;
    // Puts the next picture on the cube (Space); false when it could not.
    virtual bool PaintImage() = 0;
    // Processes pending window events (the view's own mouse and key handlers and the main
    // window's timers run here), waiting as long as the frame's pace asks.
    virtual void ProcessEvents() = 0;
    // The "Zoom Speed" slider's value, read in every frame of the random zoom.
    virtual double ZoomRate() = 0;
    // Width over height of the picture the frame is drawn into.
    virtual double Aspect() = 0;
    virtual void SetView(const QMatrix4x4& view) = 0;
    virtual void SetProjection(const QMatrix4x4& projection) = 0;
    // Clears the colour (0x00RRGGBB) and the depth buffer (to 1.0).
    virtual void Clear(std::uint32_t rgb) = 0;
    virtual void BeginScene() = 0;
    // Draws the 12 triangles of the cube with this orientation (failures are ignored).
    virtual void DrawCrate(const QMatrix4x4& world) = 0;
    virtual void EndScene() = 0;
    virtual void Present() = 0;
};

// The stored values of the environment's row of e that the view reads (nothing: Null or not a
// number, which leaves the field as it was).
struct CubeRow {
    std::optional<float> cubez, cubex, cubey, cuberotation, cubepitch, pitch;
};

// The values the view writes back into the environment's row when it closes.
struct CubeClosingValues {
    float cubez = 0;
    float cubex = 0;
    std::int64_t keyboardsensitivity = 0;
    float cubey = 0;
    float cuberotation = 0;
    float cubespeed = 0;
};

// One vertex of the cube: position, normal and texture coordinates, 32 bytes.
struct CubeVertex {
    float x, y, z;
    float nx, ny, nz;
    float tu, tv;
};
static_assert(sizeof(CubeVertex) == 32);

// The cube from -1 to 1 on each axis, four vertices per face (24), and the index list of its 12
// triangles: for each face f the triangles (4f, 4f+1, 4f+2) and (4f+2, 4f+1, 4f+3).
const std::array<CubeVertex, 24>& CubeVertices();
const std::array<std::uint16_t, 36>& CubeIndices();

// The row of e whose b is the key (empty when there is none). Database failures reach the caller.
CubeRow ReadCubeRow(const std::string& envKey);
// One update of that row: cubez, cubex, keyboardsensitivity, cubey, cuberotation, cubespeed
// (cubepitch is not written), each number stored as the decimal value its float stands for.
// Database failures reach the caller.
void StoreCubeRow(const std::string& envKey, const CubeClosingValues& v);
// The decimal value a float stands for: its shortest decimal text read as a double (0.01f gives
// 0.01).
double DecimalOf(float value);

// 0x00BBGGRR (the stored colour) to 0x00RRGGBB (the clear colour).
std::uint32_t ToRGB(std::int32_t bgr);

// The vertical field of view of the projection, in radians (3.1415, not quite pi, over 3).
inline constexpr float kFieldOfView = 3.1415f / 3.0f;
inline constexpr float kNearPlane = 0.1f;
inline constexpr float kFarPlane = 10000.0f;

// The left-handed look-at and perspective matrices of the view (x right, y up, z into the
// screen), for OpenGL's clip space (depth -1 at the near plane, 1 at the far plane).
QMatrix4x4 LookAtLH(const QVector3D& eye, const QVector3D& at, const QVector3D& up);
QMatrix4x4 PerspectiveFovLH(float fovY, float aspect, float zNear, float zFar);

class CubeModel {
public:
    // The view's state, as the window holds it.
    float ZFactor = 0;   // camera z
    float cameraX = 0;
    float cameraY = 0;
    float spinRate = 0;   // radians per frame about the cube's own y axis
    float pitchRate = 0;  // radians per frame about the cube's own x axis
    bool running = false;
    bool dragging = false;
    float lastX = 0, lastY = 0;  // pixels, the last mouse move
    CubeKeyState keys{};
    // Random zoom.
    bool needTarget = true;
    bool zoomingUp = false;
    bool zoomingDown = false;
    float target = 0;
    // The step of the keys and the mouse (0.01, set when the loop starts; 0 before).
    float s = 0.0f;
    // The cube's orientation; the identity when the view opens, never reset while it is open.
    QMatrix4x4 world;

    // The opening's reading: the spin rate from cuberotation, the pitch rate from pitch.
    void ReadOpeningRates(const CubeRow& row);
    // The start of the loop: running, the camera and both rates from the row (cubepitch for the
    // pitch, falling back to what the opening read), a new random-zoom target on the first frame,
    // the step 0.01, and the camera 0.001 off the cube's centre plane.
    void StartLoop(const CubeRow& row);

    // One frame. `frames` is the time since the frame before, in frames of 1/60 second: every
    // motion that goes on while time passes (the turn, held keys, the random zoom) advances by
    // that much, so the speed does not depend on the frame rate. Reads bRandomZoom,
    // sngKeyboardSensitivity and lPictureBackColor. Returns false when Escape ends the view (the
    // frame is then not drawn).
    bool Frame(CubeDevice& device, double frames = 1.0);

    // The random zoom's share of a frame (the zoom step is the slider's value / 1,000,000).
    void RandomZoom(double zoomRate, double frames = 1.0);

    // Mouse and keys (window coordinates in pixels). Button 1 left, 2 right, other buttons 4.
    void BeginMouseDrag(int button);
    void SpinByMouseDrag(float x, float y);
    void EndMouseDrag();
    // A key that types a character: A to Z, a to z and Enter end the view after this frame.
    void StopOnLetterKey(int charCode);

    // What closing writes (the keyboard sensitivity is the slider's value, 1 / the program's).
    CubeClosingValues ClosingValues(float keyboardSensitivity) const;

    // The frame's matrices.
    QMatrix4x4 View() const;
    static QMatrix4x4 Projection(double aspect);
    // This frame's turn M in column-vector form (R2 * R1 for the rates times `frames`).
    QMatrix4x4 Turn(double frames = 1.0) const;
};

}  // namespace ml::images
