#pragma once
// The main window's keyboard map. The window sees every key before the control that has the
// focus: Space hides the start help, the numeric keypad's plus and minus step through the
// environments in name order, Home picks an environment at random, and the Left and Right arrows
// change the picture. The handlers also keep bKeyHeld, the flag that a key of the window is down.
//
// A key typed into a text box, a list, a spinner or a focused slider is typing: it reaches that
// control and is not taken as an environment or picture key.

#include <QObject>

#include <string>
#include <vector>

class QKeyEvent;

namespace ml {

class frmMain;

// Virtual-key codes of the keys the map knows.
inline constexpr int vbKeySpace = 32;
inline constexpr int vbKeyHome = 36;
inline constexpr int vbKeyLeft = 37;
inline constexpr int vbKeyRight = 39;
inline constexpr int vbKeyAdd = 107;       // numeric keypad +
inline constexpr int vbKeySubtract = 109;  // numeric keypad -

// The virtual-key code of a Qt key event (0 for keys the map does not know).
int VirtualKeyOf(const QKeyEvent& e);

struct EnvironmentRow {
    std::string a;  // name
    std::string b;  // key
};

// The environment that numeric keypad plus (next) or minus (previous) chooses in `rows` (sorted by
// name), or -1 when the current key matches no row.
int StepEnvironment(const std::vector<EnvironmentRow>& rows, const std::string& currentKey, bool next);
// The environment that Home chooses: every row is equally likely.
int RandomEnvironment(std::size_t rowCount);

class KeyboardMap : public QObject {
    Q_OBJECT

public:
    explicit KeyboardMap(frmMain& window);

    // The window's KeyDown handler. Returns true when the key is consumed (code set to 0).
    bool HandleShortcutKeys(int& keyCode);
    void NoteKeyHeld();
    void ClearKeyHeld();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SwitchTo(const EnvironmentRow& row);
    bool IsTypingTarget(QObject* watched) const;

    frmMain& window_;
    bool switchGuard_ = false;
};

// Installs the keyboard map as the main window's key preview.
KeyboardMap* InstallKeyboardMap(frmMain& window);

}  // namespace ml
