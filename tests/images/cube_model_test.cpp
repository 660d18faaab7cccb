// The cube view's frame arithmetic, driven over a device that records what each frame asks.

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "ImagesFixture.h"
#include "images/CubeModel.h"
#include "state/FrameState.h"
#include "state/ProgramState.h"
#include "state/Random.h"

namespace {

using ml::images::CubeKey;
using ml::images::CubeKeyState;
using ml::images::CubeModel;

// Stands in for the cube view's device. Nearly every call appends its name to `calls`, so a test
// can compare a frame's whole sequence; `Aspect` leaves no trace and so never appears in an
// expected order. The answers the model gets back come from fields a test fills before it calls
// `Frame`.
struct RecordingDevice : ml::images::CubeDevice {
    std::vector<std::string> calls;
    std::deque<CubeKeyState> keyboard;  // one reading per frame; empty: the reading fails
    std::vector<QMatrix4x4> drawnWith;
    double zoomRate = 0;
    std::uint32_t clearedWith = 0;
    // Runs inside `ProcessEvents`, after the keyboard reading and before any drawing, so a test
    // can change the model in the middle of a frame.
    std::function<void()> duringEvents;

    // Takes the oldest queued reading. A test that runs more frames than it queued gets `nullopt`
    // for the rest, which the model must treat as a failed reading and not as "no key held".
    std::optional<CubeKeyState> ReadKeyboard() override {
        calls.push_back("ReadKeyboard");
        if (keyboard.empty()) return std::nullopt;
        CubeKeyState k = keyboard.front();
        keyboard.pop_front();
        return k;
    }
    bool PaintImage() override {
        calls.push_back("PaintImage");
        return true;
    }
    void ProcessEvents() override {
        calls.push_back("ProcessEvents");
        if (duringEvents) duringEvents();
    }
    double ZoomRate() override {
        calls.push_back("ZoomRate");
        return zoomRate;
    }
    double Aspect() override { return 16.0 / 9.0; }
    void SetView(const QMatrix4x4&) override { calls.push_back("SetView"); }
    void SetProjection(const QMatrix4x4&) override { calls.push_back("SetProjection"); }
    void Clear(std::uint32_t rgb) override {
        calls.push_back("Clear");
        clearedWith = rgb;
    }
    void BeginScene() override { calls.push_back("BeginScene"); }
    // Keeps a copy of each matrix, so `drawnWith[i]` is what frame i drew even after the model has
    // turned further.
    void DrawCrate(const QMatrix4x4& world) override {
        calls.push_back("DrawCrate");
        drawnWith.push_back(world);
    }
    void EndScene() override { calls.push_back("EndScene"); }
    void Present() override { calls.push_back("Present"); }

    // Queues the reading for one frame only; holding a key for three frames takes three calls.
    // `Hold({})` is a successful reading with all keys up, unlike an empty queue.
    void Hold(std::initializer_list<CubeKey> keys) {
        CubeKeyState k{};
        for (CubeKey key : keys) k[static_cast<std::size_t>(key)] = true;
        keyboard.push_back(k);
    }
};

// Compares entry by entry with an absolute tolerance, because products of float rotations differ
// in their last digits.
bool Near(const QMatrix4x4& a, const QMatrix4x4& b, float eps = 1e-5f) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(a(r, c) - b(r, c)) > eps) return false;
    return true;
}

// Starts each test from a model whose row holds no values: `ZFactor` is 0.001 and both rates are
// 0. The settings the model reads are globals, so they are set before and put back after each
// test.
class CubeModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ml::SetRandomSource(&random);
        ml::bRandomZoom = false;
        // With this value an arrow key changes its rate by 0.001 / 10 x 0.01 = 0.000001 per frame.
        ml::sngKeyboardSensitivity = 1.0f / 1000.0f;
        ml::lPictureBackColor = 0;
        ml::images::CubeRow row;
        model.StartLoop(row);
    }
    void TearDown() override {
        // The source points at a member of this fixture, so it must be taken out before the
        // fixture is destroyed.
        ml::SetRandomSource(nullptr);
        ml::bRandomZoom = false;
        ml::sngKeyboardSensitivity = 1.0f;
        ml::lPictureBackColor = 0;
    }
    ml::ScriptedRandom random;
    CubeModel model;
    RecordingDevice device;
};

TEST_F(CubeModelTest, AFrameDrawsWithTheOrientationOfTheFrameBeforeThenTurnsAboutTheCubesOwnAxes) {
    model.spinRate = 0.3f;
    model.pitchRate = -0.2f;
    ml::lPictureBackColor = 0x00332211;  // stored as 0x00BBGGRR
    device.Hold({});
    device.Hold({});
    ASSERT_TRUE(model.Frame(device));
    const std::vector<std::string> order = {"ReadKeyboard", "ProcessEvents", "SetView", "SetProjection", "Clear",
                                            "BeginScene",   "DrawCrate",     "EndScene", "Present"};
    // The equality also shows what a plain frame leaves out: no `PaintImage` without Space and no
    // `ZoomRate` without random zoom.
    EXPECT_EQ(device.calls, order);
    // The stored colour has red in its lowest byte, while `Clear` takes red in the highest of
    // three: 0x332211 becomes 0x112233.
    EXPECT_EQ(device.clearedWith, 0x112233u);

    // World := M x World (row vectors) is World * R2 * R1 for column vectors.
    QMatrix4x4 r1, r2;
    // The model's rates are radians per frame, but `QMatrix4x4::rotate` takes degrees.
    r1.rotate(qRadiansToDegrees(0.3f), 0, 1, 0);
    r2.rotate(qRadiansToDegrees(-0.2f), 1, 0, 0);
    const QMatrix4x4 after1 = r2 * r1;
    ASSERT_TRUE(model.Frame(device));
    ASSERT_EQ(device.drawnWith.size(), 2u);
    EXPECT_TRUE(Near(device.drawnWith[0], QMatrix4x4()));  // the first frame draws the unturned cube
    EXPECT_TRUE(Near(device.drawnWith[1], after1));
    // After two frames the model is already one turn ahead of what was last drawn. Each new turn
    // is multiplied on the right, which for column vectors makes it act in the cube's own axes.
    EXPECT_TRUE(Near(model.world, after1 * r2 * r1));
    // The turn is about the cube's own axes: the product is not the same taken the other way.
    EXPECT_FALSE(Near(model.world, r1 * r2 * after1, 1e-3f));
}

// Space and Left are held as well, to show that Escape is looked at first: no picture is painted,
// the spin keeps its rate and the cube does not turn.
TEST_F(CubeModelTest, EscapeLeavesAtOnceWithoutDrawingTheFrame) {
    model.spinRate = 0.1f;
    device.Hold({CubeKey::Escape, CubeKey::Space, CubeKey::Left});
    EXPECT_FALSE(model.Frame(device));
    EXPECT_EQ(device.calls, std::vector<std::string>{"ReadKeyboard"});
    EXPECT_FLOAT_EQ(model.spinRate, 0.1f);
    EXPECT_TRUE(Near(model.world, QMatrix4x4()));
}

// Unlike Escape, which makes `Frame` return false, these keys only clear `running`. `Frame` still
// returns true, so whoever runs the loop has to look at both.
TEST_F(CubeModelTest, ALetterOrEnterEndsTheViewAfterTheFrameInProgressIsDrawn) {
    for (int code : {int{'A'}, int{'z'}, 13}) {
        model.running = true;
        device.calls.clear();
        device.Hold({});
        device.duringEvents = [&] { model.StopOnLetterKey(code); };
        EXPECT_TRUE(model.Frame(device));
        EXPECT_FALSE(model.running) << code;
        EXPECT_EQ(device.calls.back(), "Present") << code;
    }
    // '@' (64) and '[' (91) are the neighbours of 'A' (65) and 'Z' (90) and catch a range that is
    // one too wide. Escape (27) does not count here either; it is handled through the keyboard
    // reading.
    for (int code : {int{'0'}, int{'+'}, int{' '}, 27, int{'@'}, int{'['}}) {
        model.running = true;
        model.StopOnLetterKey(code);
        EXPECT_TRUE(model.running) << code;
    }
}

TEST_F(CubeModelTest, AFailedKeyboardReadingKeepsTheKeysHeldBefore) {
    device.Hold({CubeKey::PadPlus});
    model.Frame(device);
    model.Frame(device);  // the reading fails: + is still down
    EXPECT_NEAR(model.ZFactor, 0.001f + 2 * 0.01f, 1e-6f);
}

// The arrow keys change a rate by sensitivity / 10 x 0.01 per frame held; the slider's ends.
struct KeyCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    std::vector<CubeKey> keys;
    // The sensitivity is the reciprocal of this value, so a higher slider value means a smaller
    // step: 100 gives 0.01 / 10 x 0.01 = 0.00001, and 10000 gives 0.0000001.
    int slider;  // the "Keyboard Sensitivity" slider's value
    float spin, pitch;  // the change of each rate in one frame
};

class CubeKeys : public CubeModelTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(CubeKeys, StepTheRatesBySensitivity) {
    const KeyCase& c = GetParam();
    ml::sngKeyboardSensitivity = 1.0f / static_cast<float>(c.slider);
    // The starting rates are small on purpose. Near 0.0001 neighbouring floats lie about 7e-12
    // apart, so a step of 0.0000001 survives the addition; near 1 they lie about 1e-7 apart and
    // the step would drown in rounding.
    model.spinRate = 0.0001f;
    model.pitchRate = 0.00005f;
    CubeKeyState k{};
    for (CubeKey key : c.keys) k[static_cast<std::size_t>(key)] = true;
    device.keyboard.push_back(k);
    model.Frame(device);
    EXPECT_NEAR(model.spinRate - 0.0001f, c.spin, 1e-10f);
    EXPECT_NEAR(model.pitchRate - 0.00005f, c.pitch, 1e-10f);
}

INSTANTIATE_TEST_SUITE_P(
    Arrows, CubeKeys,
    ::testing::Values(KeyCase{"LeftAtLow", {CubeKey::Left}, 100, 0.00001f, 0},
                      KeyCase{"RightAtLow", {CubeKey::Right}, 100, -0.00001f, 0},
                      KeyCase{"UpAtHigh", {CubeKey::Up}, 10000, 0, 0.0000001f},
                      KeyCase{"DownAtDefault", {CubeKey::Down}, 1000, 0, -0.000001f},
                      KeyCase{"LeftAndRightCancel", {CubeKey::Left, CubeKey::Right}, 100, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CubeModelTest, NumberPadMovesTheCameraAndItsZeroStopsTheCubeWhereItIs) {
    device.Hold({CubeKey::PadPlus});
    device.Hold({CubeKey::PadPlus});
    device.Hold({CubeKey::PadMinus});
    for (int i = 0; i < 3; ++i) model.Frame(device);
    // Two steps in and one out leave one step of 0.01 above the starting 0.001.
    EXPECT_NEAR(model.ZFactor, 0.001f + 0.01f, 1e-6f);

    model.spinRate = 0.2f;
    model.pitchRate = 0.1f;
    device.Hold({});
    model.Frame(device);
    // Taken after a frame that did turn the cube. The next frame must clear the rates before it
    // turns, or the cube would move on once more from here.
    const QMatrix4x4 reached = model.world;
    device.Hold({CubeKey::Pad0});
    model.Frame(device);
    EXPECT_EQ(model.spinRate, 0.0f);
    EXPECT_EQ(model.pitchRate, 0.0f);
    EXPECT_TRUE(Near(model.world, reached));
}

// Space is judged by its state and not by its press: ten frames with the key down paint ten
// pictures.
TEST_F(CubeModelTest, HeldSpacePutsANewPictureOnInEveryFrame) {
    for (int i = 0; i < 10; ++i) device.Hold({CubeKey::Space});
    for (int i = 0; i < 10; ++i) model.Frame(device);
    EXPECT_EQ(std::count(device.calls.begin(), device.calls.end(), "PaintImage"), 10);
    // It comes before the frame's events and drawing.
    EXPECT_EQ(device.calls[1], "PaintImage");
}

TEST_F(CubeModelTest, MotionAdvancesByTheTimeSinceTheFrameBefore) {
    model.spinRate = 0.01f;
    device.Hold({CubeKey::Left, CubeKey::PadPlus});
    // The second argument scales every step; the other tests leave it out and get steps of exactly
    // one frame.
    model.Frame(device, 2.5);  // 2.5 frames of 1/60 s have passed
    EXPECT_NEAR(model.spinRate, 0.01f + 2.5f * 0.000001f, 1e-9f);
    EXPECT_NEAR(model.ZFactor, 0.001f + 2.5f * 0.01f, 1e-6f);
    QMatrix4x4 r1;
    // The turn uses the rate already raised by the Left key, so the keys are applied before the
    // turn, and the elapsed time enters twice: once in the rate and once in the angle.
    r1.rotate(qRadiansToDegrees(2.5f * (0.01f + 2.5f * 0.000001f)), 0, 1, 0);
    EXPECT_TRUE(Near(model.world, r1));
}

TEST_F(CubeModelTest, MouseButtonsMoveTheCameraAndADragSetsTheRates) {
    model.BeginMouseDrag(1);  // left: closer by 0.1 without any move
    EXPECT_NEAR(model.ZFactor, 0.101f, 1e-6f);
    model.EndMouseDrag();
    model.BeginMouseDrag(2);
    EXPECT_NEAR(model.ZFactor, 0.001f, 1e-6f);
    model.EndMouseDrag();
    model.BeginMouseDrag(4);  // another button only starts the drag
    EXPECT_NEAR(model.ZFactor, 0.001f, 1e-6f);
    model.EndMouseDrag();

    model.SpinByMouseDrag(100, 100);  // not dragging: only remembered
    EXPECT_EQ(model.spinRate, 0.0f);
    model.BeginMouseDrag(1);
    // Measured from the remembered (100, 100): 10 to the left and 20 up, at 0.0001 per pixel. Left
    // and up count as positive.
    model.SpinByMouseDrag(90, 80);  // left and up
    EXPECT_NEAR(model.spinRate, 10 * 0.0001f, 1e-9f);
    EXPECT_NEAR(model.pitchRate, 20 * 0.0001f, 1e-9f);
    // Moves add to the rates: the spin goes from 10 to 10 - 5 = 5 steps, and the pitch loses 0 and
    // stays at 20.
    model.SpinByMouseDrag(95, 80);  // right, no vertical move (which counts as down)
    EXPECT_NEAR(model.spinRate, 5 * 0.0001f, 1e-9f);
    EXPECT_NEAR(model.pitchRate, 20 * 0.0001f, 1e-9f);
    model.EndMouseDrag();
    model.SpinByMouseDrag(0, 0);  // the spin lasts after the release
    EXPECT_NEAR(model.spinRate, 5 * 0.0001f, 1e-9f);
}

// A target is 15 x the second random number - 15 x the first. Its direction comes from comparing
// it with the previous target, not with the camera, so the camera can already be past a new
// target.
TEST_F(CubeModelTest, RandomZoomDrawsATargetThenMovesTowardsItAndDrawsAgainWhenPassed) {
    ml::bRandomZoom = true;
    device.zoomRate = 1000;  // 0.001 per frame
    model.ZFactor = 5;
    random.push(0.0);
    random.push(0.2);  // t = 15 x 0.2 - 15 x 0 = 3: up, since 3 > 0 (the previous target)
    device.Hold({});
    model.Frame(device);
    EXPECT_FALSE(model.needTarget);
    EXPECT_TRUE(model.zoomingUp);
    EXPECT_FLOAT_EQ(model.target, 3.0f);
    EXPECT_FLOAT_EQ(model.ZFactor, 5.0f);  // no move in the frame that draws
    model.Frame(device);                   // already above 3: ask for a new target, no move
    EXPECT_TRUE(model.needTarget);
    EXPECT_FLOAT_EQ(model.ZFactor, 5.0f);
    random.push(0.6);
    random.push(0.2);  // t = 3 - 9 = -6: down
    model.Frame(device);
    EXPECT_TRUE(model.zoomingDown);
    EXPECT_FLOAT_EQ(model.target, -6.0f);
    // Two frames at 0.001 each take the camera from 5 to 4.998.
    model.Frame(device);
    model.Frame(device);
    EXPECT_NEAR(model.ZFactor, 4.998f, 1e-5f);

    model.ZFactor = -6.0005f;  // below the target while going down: a new one
    model.Frame(device);
    EXPECT_TRUE(model.needTarget);
}

// The camera at 1 stays below 7.5 with a step of 0, so the target is never passed. Only the two
// numbers of the first draw are used in all twenty frames.
TEST_F(CubeModelTest, RandomZoomAtSpeedZeroStandsStillAndDrawsNoFurtherTarget) {
    ml::bRandomZoom = true;
    device.zoomRate = 0;
    model.ZFactor = 1;
    random.push(0.0);
    random.push(0.5);  // 7.5: up, and the camera below it never gets there
    for (int i = 0; i < 20; ++i) model.Frame(device);
    EXPECT_FLOAT_EQ(model.ZFactor, 1.0f);
    EXPECT_EQ(random.remaining(), 0u);
    EXPECT_FALSE(model.needTarget);
}

TEST_F(CubeModelTest, WithoutRandomZoomTheSliderIsNotReadAndTheCameraStays) {
    device.zoomRate = 1000;
    device.Hold({});
    model.Frame(device);
    EXPECT_EQ(std::count(device.calls.begin(), device.calls.end(), "ZoomRate"), 0);
    EXPECT_FLOAT_EQ(model.ZFactor, 0.001f);
}

// The stored spin of 0.004 replaces the opening's 0.5, while the missing pitch keeps the opening's
// 0.25. A missing camera position counts as 0, and the start adds 0.001 to the stored `cubez`: -4
// becomes -3.999.
TEST(CubeModelStart, TheLoopTakesTheStoredValuesAndThePitchFallsBackToTheOpeningsReading) {
    CubeModel model;
    ml::images::CubeRow opening;
    opening.cuberotation = 0.5f;
    opening.pitch = 0.25f;
    model.ReadOpeningRates(opening);
    ml::images::CubeRow row;
    row.cubez = -4.0f;
    row.cubex = 1.0f;
    row.cuberotation = 0.004f;  // cubey and cubepitch cannot be read
    model.StartLoop(row);
    EXPECT_TRUE(model.running);
    EXPECT_NEAR(model.ZFactor, -3.999f, 1e-6f);
    EXPECT_EQ(model.cameraX, 1.0f);
    EXPECT_EQ(model.cameraY, 0.0f);
    EXPECT_EQ(model.spinRate, 0.004f);
    EXPECT_EQ(model.pitchRate, 0.25f);
    EXPECT_EQ(model.s, 0.01f);
    EXPECT_TRUE(model.needTarget);
}

// Reading and writing the environment's row on a real database.
class CubeRowStore : public imagestest::ImagesTest {};

TEST_F(CubeRowStore, ClosingWritesTheCameraTheSpinTheSensitivityAndTheStepButNotThePitch) {
    // Text that is no number and a null must both be read as "no value", and neither may stop the
    // other columns from being read.
    ml::Conn().execute("update e set cubepitch = 0.125, cubex = 'not a number', cubey = null where b = '1'");
    const ml::images::CubeRow row = ml::images::ReadCubeRow("1");
    ASSERT_TRUE(row.cubez);
    EXPECT_FLOAT_EQ(*row.cubez, -4.0f);  // the shipped values
    EXPECT_FALSE(row.cubex);
    EXPECT_FALSE(row.cubey);
    EXPECT_FLOAT_EQ(*row.cubepitch, 0.125f);

    CubeModel model;
    model.StartLoop(row);
    model.spinRate = 0.0375f;
    model.pitchRate = 0.5f;
    model.cameraY = 2.0f;
    // The sensitivity goes in as the step, 1/250, and is stored as the slider's value, 250.
    ml::images::StoreCubeRow("1", model.ClosingValues(1.0f / 250.0f));
    // `std::stod` throws on text without a number, so a column still holding "not a number" fails
    // the test.
    auto number = [this](const char* column) { return std::stod(Scalar(std::string("select ") + column + " from e where b = '1'")); };
    EXPECT_NEAR(number("cubez"), -3.999, 1e-6);
    EXPECT_EQ(number("cubex"), 0.0);
    // The camera's 0, used in place of the unreadable text, is written back over it.
    EXPECT_EQ(number("cubey"), 2.0);
    EXPECT_NEAR(number("cuberotation"), 0.0375, 1e-8);
    EXPECT_EQ(Scalar("select keyboardsensitivity from e where b = '1'"), "250");
    EXPECT_NEAR(number("cubespeed"), 0.01, 1e-8);
    // The model's pitch rate was 0.5 at closing; the column still holds what the test put there.
    EXPECT_EQ(number("cubepitch"), 0.125);
    // Another environment's row is left as it was.
    EXPECT_EQ(Scalar("select cuberotation from e where b = '2'"), "0.004");
}

TEST_F(CubeRowStore, NoRowForTheKeyStartsAtTheCentreAndClosingChangesNothing) {
    const ml::images::CubeRow row = ml::images::ReadCubeRow("999");
    CubeModel model;
    model.StartLoop(row);
    EXPECT_NEAR(model.ZFactor, 0.001f, 1e-7f);
    EXPECT_EQ(model.spinRate, 0.0f);
    // The model closes with a spin of 0, so a write that reached the existing rows would lower
    // this count.
    const std::string before = Scalar("select count(*) from e where cuberotation = 0.004");
    ml::images::StoreCubeRow("999", model.ClosingValues(0.001f));
    EXPECT_EQ(Scalar("select count(*) from e where cuberotation = 0.004"), before);
}

TEST(CubeModelClosing, ASensitivityThatWasNeverSetIsWrittenAsTheSlidersDesignValue) {
    CubeModel model;
    // A step of 0 has no reciprocal, so the closing needs a fixed value for it.
    EXPECT_EQ(model.ClosingValues(0.0f).keyboardsensitivity, 1000);
    EXPECT_EQ(model.ClosingValues(1.0f / 10000.0f).keyboardsensitivity, 10000);
}

}  // namespace
