#include "images/CubeModel.h"

#include <QColor>
#include <QString>

#include <charconv>
#include <cmath>

#include "controls/OleColor.h"
#include "state/FrameState.h"
#include "state/ProgramState.h"
#include "state/Random.h"

namespace ml::images {

namespace {

// A rotation about y (spin) and about x (pitch) by an angle in radians, column-vector form.
QMatrix4x4 RotationY(float a) {
    const float c = std::cos(a), s = std::sin(a);
    return QMatrix4x4(c, 0, s, 0,  //
                      0, 1, 0, 0,  //
                      -s, 0, c, 0,  //
                      0, 0, 0, 1);
}

QMatrix4x4 RotationX(float a) {
    const float c = std::cos(a), s = std::sin(a);
    return QMatrix4x4(1, 0, 0, 0,  //
                      0, c, -s, 0,  //
                      0, s, c, 0,  //
                      0, 0, 0, 1);
}

// Keeps the orientation a pure rotation: the product of many small turns drifts away from one by
// rounding, which over a long session would skew and scale the cube.
void Orthonormalize(QMatrix4x4& m) {
    QVector3D x(m(0, 0), m(1, 0), m(2, 0));
    QVector3D y(m(0, 1), m(1, 1), m(2, 1));
    x.normalize();
    y = (y - QVector3D::dotProduct(x, y) * x).normalized();
    const QVector3D z = QVector3D::crossProduct(x, y);
    for (int r = 0; r < 3; ++r) {
        m(r, 0) = x[r];
        m(r, 1) = y[r];
        m(r, 2) = z[r];
    }
}

CubeVertex V(float x, float y, float z, float nx, float ny, float nz, float tu, float tv) {
    return CubeVertex{x, y, z, nx, ny, nz, tu, tv};
}

// A stored number; nothing for Null or text that is not a number.
std::optional<float> NumberOf(const platform::db::Value& v) {
    const auto& raw = v.raw();
    if (const auto* i = std::get_if<std::int64_t>(&raw)) return static_cast<float>(*i);
    if (const auto* d = std::get_if<double>(&raw)) return static_cast<float>(*d);
    if (const auto* t = std::get_if<std::string>(&raw)) {
        bool ok = false;
        const double d = QString::fromStdString(*t).trimmed().toDouble(&ok);
        if (ok && std::isfinite(d)) return static_cast<float>(d);
    }
    return std::nullopt;
}

}  // namespace

CubeRow ReadCubeRow(const std::string& envKey) {
    CubeRow row;
    platform::db::Recordset rs =
        Conn().execute("select cubez, cubex, cubey, cuberotation, cubepitch, pitch from e where b = ?", {envKey});
    if (rs.eof()) return row;
    row.cubez = NumberOf(rs.field("cubez"));
    row.cubex = NumberOf(rs.field("cubex"));
    row.cubey = NumberOf(rs.field("cubey"));
    row.cuberotation = NumberOf(rs.field("cuberotation"));
    row.cubepitch = NumberOf(rs.field("cubepitch"));
    row.pitch = NumberOf(rs.field("pitch"));
    return row;
}

double DecimalOf(float value) {
    // The shortest decimal text that reads back as this float ("0.01" for the step), read as a
    // double: the column then holds the number the view worked with, not the float's binary
    // neighbour (0.00999999977648258).
    if (!std::isfinite(value)) return static_cast<double>(value);
    char text[64];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
    double decimal = static_cast<double>(value);
    std::from_chars(text, r.ptr, decimal);
    return decimal;
}

void StoreCubeRow(const std::string& envKey, const CubeClosingValues& v) {
    Conn().execute(
        "update e set cubez = ?, cubex = ?, keyboardsensitivity = ?, cubey = ?, cuberotation = ?, cubespeed = ? "
        "where b = ?",
        {DecimalOf(v.cubez), DecimalOf(v.cubex), v.keyboardsensitivity, DecimalOf(v.cubey),
         DecimalOf(v.cuberotation), DecimalOf(v.cubespeed), envKey});
}

const std::array<CubeVertex, 24>& CubeVertices() {
    // The face z = 1 runs its texture coordinates from 0 to -1; with wrapping each face still
    // shows the whole picture once. Seen from outside, every face shows the picture the right way
    // round: the four upright faces with its top upwards, the top face with its top at the far
    // edge when the cube tips forwards, the bottom face with its top at the front edge. The
    // normals of the two z faces point into the cube; with only ambient light they have no
    // visible effect.
    static const std::array<CubeVertex, 24> vertices = {
        V(-1, -1, 1, 0, 0, -1, 0, 0),   V(1, -1, 1, 0, 0, -1, -1, 0),  V(-1, 1, 1, 0, 0, -1, 0, -1),
        V(1, 1, 1, 0, 0, -1, -1, -1),   V(1, 1, -1, 0, 0, 1, 1, 0),    V(-1, 1, -1, 0, 0, 1, 0, 0),
        V(1, -1, -1, 0, 0, 1, 1, 1),    V(-1, -1, -1, 0, 0, 1, 0, 1),  V(-1, 1, 1, -1, 0, 0, 0, 0),
        V(-1, 1, -1, -1, 0, 0, 1, 0),   V(-1, -1, 1, -1, 0, 0, 0, 1),  V(-1, -1, -1, -1, 0, 0, 1, 1),
        V(1, 1, -1, 1, 0, 0, 0, 0),     V(1, 1, 1, 1, 0, 0, 1, 0),     V(1, -1, -1, 1, 0, 0, 0, 1),
        V(1, -1, 1, 1, 0, 0, 1, 1),     V(-1, 1, -1, 0, 1, 0, 0, 1),   V(1, 1, -1, 0, 1, 0, 1, 1),
        V(-1, 1, 1, 0, 1, 0, 0, 0),     V(1, 1, 1, 0, 1, 0, 1, 0),     V(-1, -1, -1, 0, -1, 0, 0, 0),
        V(1, -1, -1, 0, -1, 0, 1, 0),   V(-1, -1, 1, 0, -1, 0, 0, 1),  V(1, -1, 1, 0, -1, 0, 1, 1),
    };
    return vertices;
}

const std::array<std::uint16_t, 36>& CubeIndices() {
    static const std::array<std::uint16_t, 36> indices = [] {
        std::array<std::uint16_t, 36> list{};
        for (std::uint16_t f = 0; f < 6; ++f) {
            const std::uint16_t b = static_cast<std::uint16_t>(4 * f);
            const std::uint16_t tri[6] = {b, static_cast<std::uint16_t>(b + 1), static_cast<std::uint16_t>(b + 2),
                                          static_cast<std::uint16_t>(b + 2), static_cast<std::uint16_t>(b + 1),
                                          static_cast<std::uint16_t>(b + 3)};
            for (int k = 0; k < 6; ++k) list[6 * f + k] = tri[k];
        }
        return list;
    }();
    return indices;
}

std::uint32_t ToRGB(std::int32_t bgr) {
    if (bgr < 0) {  // a system colour: the desktop's value of it
        const QColor c = OleToQColor(bgr);
        return (static_cast<std::uint32_t>(c.red()) << 16) | (static_cast<std::uint32_t>(c.green()) << 8) |
               static_cast<std::uint32_t>(c.blue());
    }
    const std::uint32_t v = static_cast<std::uint32_t>(bgr);
    return ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu);
}

QMatrix4x4 LookAtLH(const QVector3D& eye, const QVector3D& at, const QVector3D& up) {
    const QVector3D z = (at - eye).normalized();
    const QVector3D x = QVector3D::crossProduct(up, z).normalized();
    const QVector3D y = QVector3D::crossProduct(z, x);
    return QMatrix4x4(x.x(), x.y(), x.z(), -QVector3D::dotProduct(x, eye),  //
                      y.x(), y.y(), y.z(), -QVector3D::dotProduct(y, eye),  //
                      z.x(), z.y(), z.z(), -QVector3D::dotProduct(z, eye),  //
                      0, 0, 0, 1);
}

QMatrix4x4 PerspectiveFovLH(float fovY, float aspect, float zNear, float zFar) {
    const float ys = 1.0f / std::tan(fovY / 2.0f);
    const float xs = ys / aspect;
    return QMatrix4x4(xs, 0, 0, 0,  //
                      0, ys, 0, 0,  //
                      0, 0, (zFar + zNear) / (zFar - zNear), -2.0f * zFar * zNear / (zFar - zNear),  //
                      0, 0, 1, 0);
}

void CubeModel::ReadOpeningRates(const CubeRow& row) {
    if (row.cuberotation) spinRate = *row.cuberotation;
    if (row.pitch) pitchRate = *row.pitch;
}

void CubeModel::StartLoop(const CubeRow& row) {
    running = true;
    if (row.cubez) ZFactor = *row.cubez;
    if (row.cubex) cameraX = *row.cubex;
    if (row.cubey) cameraY = *row.cubey;
    if (row.cuberotation) spinRate = *row.cuberotation;
    if (row.cubepitch) pitchRate = *row.cubepitch;
    needTarget = true;
    s = 0.01f;
    ZFactor += 0.001f;
}

bool CubeModel::Frame(CubeDevice& device, double frames) {
    if (std::optional<CubeKeyState> read = device.ReadKeyboard()) keys = *read;
    auto down = [this](CubeKey k) { return keys[static_cast<std::size_t>(k)]; };
    if (down(CubeKey::Escape)) return false;

    const float f = static_cast<float>(frames);
    const float k = sngKeyboardSensitivity / 10.0f * s * f;
    if (down(CubeKey::Left)) spinRate += k;
    if (down(CubeKey::Right)) spinRate -= k;
    if (down(CubeKey::Up)) pitchRate += k;
    if (down(CubeKey::Down)) pitchRate -= k;

    if (down(CubeKey::PadPlus)) ZFactor += s * f;
    if (down(CubeKey::PadMinus)) ZFactor -= s * f;
    if (down(CubeKey::Pad0)) {
        spinRate = 0;
        pitchRate = 0;
    }

    if (bRandomZoom) RandomZoom(device.ZoomRate(), frames);
    if (down(CubeKey::Space)) device.PaintImage();

    device.ProcessEvents();

    device.SetView(View());
    device.SetProjection(Projection(device.Aspect()));
    device.Clear(ToRGB(lPictureBackColor));
    device.BeginScene();
    const QMatrix4x4 turn = Turn(frames);
    device.DrawCrate(world);
    world = world * turn;
    Orthonormalize(world);
    device.EndScene();
    device.Present();
    return true;
}

void CubeModel::RandomZoom(double zoomRate, double frames) {
    if (needTarget) {
        const double r1 = Rnd();
        const double r2 = Rnd();
        const float t = static_cast<float>(15.0 * r2 - 15.0 * r1);
        zoomingUp = t > target;
        zoomingDown = !zoomingUp;
        target = t;
        needTarget = false;
        return;
    }
    const float step = static_cast<float>(zoomRate / 1000000.0 * frames);
    if (zoomingUp) {
        if (ZFactor > target)
            needTarget = true;
        else
            ZFactor += step;
    } else if (zoomingDown) {
        if (ZFactor >= target)
            ZFactor -= step;
        else
            needTarget = true;
    }
}

void CubeModel::BeginMouseDrag(int button) {
    dragging = true;
    if (button == 1) ZFactor += 0.1f;
    if (button == 2) ZFactor -= 0.1f;
}

void CubeModel::SpinByMouseDrag(float x, float y) {
    if (dragging) {
        const float d = s / 100.0f;
        const float dx = std::fabs(x - lastX) * d;
        const float dy = std::fabs(y - lastY) * d;
        if (x < lastX)
            spinRate += dx;
        else
            spinRate -= dx;
        if (y < lastY)
            pitchRate += dy;
        else
            pitchRate -= dy;
    }
    lastX = x;
    lastY = y;
}

void CubeModel::EndMouseDrag() { dragging = false; }

void CubeModel::StopOnLetterKey(int c) {
    if ((c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c == 13) running = false;
}

CubeClosingValues CubeModel::ClosingValues(float keyboardSensitivity) const {
    CubeClosingValues v;
    v.cubez = ZFactor;
    v.cubex = cameraX;
    // The slider's value; a sensitivity that was never set reads as the slider's design value.
    v.keyboardsensitivity = keyboardSensitivity > 0 && std::isfinite(keyboardSensitivity)
                                ? std::lround(1.0 / static_cast<double>(keyboardSensitivity))
                                : 1000;
    v.cubey = cameraY;
    v.cuberotation = spinRate;
    v.cubespeed = s;
    return v;
}

QMatrix4x4 CubeModel::View() const {
    return LookAtLH(QVector3D(cameraX, cameraY, ZFactor), QVector3D(0, 0, 0), QVector3D(0, 1, 0));
}

QMatrix4x4 CubeModel::Projection(double aspect) {
    return PerspectiveFovLH(kFieldOfView, static_cast<float>(aspect), kNearPlane, kFarPlane);
}

QMatrix4x4 CubeModel::Turn(double frames) const {
    const float f = static_cast<float>(frames);
    return RotationX(pitchRate * f) * RotationY(spinRate * f);
}

}  // namespace ml::images
