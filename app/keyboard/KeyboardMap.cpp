/*
 * Turns key presses in the main window into environment and picture changes. The event filter maps
 * a press to a virtual-key code, blanks it when the target handles keys itself, and passes it to
 * HandleShortcutKeys. For an environment key that handler reads the table afresh, picks a row
 * index and lets SwitchTo load it. The program-wide sCurrentEnvKey links the presses: a switch
 * writes it and the next step starts from it.
 */
#include "app/keyboard/KeyboardMap.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "app/frmMain.h"
#include "controls/ctlCustomSlider.h"
#include "images/SceneryPanel.h"
#include "state/ProgramState.h"
#include "state/ProgramTimer.h"
#include "state/Random.h"
#include "engine/Engine.h"

namespace ml {

// Plus and minus count only from the keypad, Home and the arrows only from outside it, so a keypad
// Home gives 0.
int VirtualKeyOf(const QKeyEvent& e) {
    const bool keypad = e.modifiers() & Qt::KeypadModifier;
    switch (e.key()) {
        case Qt::Key_Space: return vbKeySpace;
        case Qt::Key_Home: return keypad ? 0 : vbKeyHome;
        case Qt::Key_Left: return keypad ? 0 : vbKeyLeft;
        case Qt::Key_Right: return keypad ? 0 : vbKeyRight;
        case Qt::Key_Plus: return keypad ? vbKeyAdd : 0;
        case Qt::Key_Minus: return keypad ? vbKeySubtract : 0;
        default: return 0;
    }
}

// Wraps at both ends: with 3 rows, next from index 2 gives 0 and previous from 0 gives 2. With
// duplicate keys the first match counts.
int StepEnvironment(const std::vector<EnvironmentRow>& rows, const std::string& currentKey, bool next) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].b != currentKey) continue;
        if (next) return static_cast<int>(i + 1 < rows.size() ? i + 1 : 0);
        return static_cast<int>(i > 0 ? i - 1 : rows.size() - 1);
    }
    return -1;
}

// The current key plays no part, so the environment already loaded can come up again.
int RandomEnvironment(std::size_t rowCount) {
    if (rowCount == 0) return -1;
    Randomize();
    return static_cast<int>(RndInt(static_cast<int>(rowCount)));
}

// The window is also the QObject parent, so Qt deletes the map with it.
KeyboardMap::KeyboardMap(frmMain& window) : QObject(&window), window_(window) {}

bool KeyboardMap::IsTypingTarget(QObject* watched) const {
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w) return false;
    // A focused slider takes its arrows, Home and End itself.
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
        qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<ctlCustomSlider*>(w))
        return true;
    // Item views receive keys on themselves or on their viewport.
    for (QWidget* p = w; p; p = p->parentWidget()) {
        if (qobject_cast<QAbstractItemView*>(p)) return true;
        if (p == &window_) break;
    }
    return false;
}

bool KeyboardMap::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || w->window() != &window_) return false;  // keys of other windows are theirs
    auto* key = static_cast<QKeyEvent*>(event);
    if (event->type() == QEvent::KeyRelease) {
        // X11 repeats a held key as release/press pairs; only the real release ends the hold.
        if (!key->isAutoRepeat()) ClearKeyHeld();
        return false;
    }
    int code = VirtualKeyOf(*key);
    // Keypad plus in a text box becomes 0 here, so the handler does not consume it and the
    // character is typed. Space keeps its code but is never consumed either.
    if (code != vbKeySpace && IsTypingTarget(watched)) code = 0;  // typing, not a shortcut
    const bool consumed = HandleShortcutKeys(code);
    // Still records the hold when switchGuard_ made the handler return early.
    if (!key->text().isEmpty()) NoteKeyHeld();
    return consumed;
}

bool KeyboardMap::HandleShortcutKeys(int& keyCode) {
    if (switchGuard_) return false;
    bool consumed = false;
    DoEvents();
    if (keyCode == vbKeySpace) {
        window_.Timer13.SetEnabled(false);
        if (window_.Frame19) {
            if (window_.Frame19->lblTest) window_.Frame19->lblTest->hide();
            if (window_.Frame19->imgHelp) window_.Frame19->imgHelp->hide();
        }
    }
    bKeyHeld = true;
    if (keyCode == vbKeyAdd || keyCode == vbKeySubtract || keyCode == vbKeyHome) {
        if (keyCode == vbKeyAdd) switchGuard_ = true;
        std::vector<EnvironmentRow> rows;
        try {
            auto rs = Conn().execute("select * from e order by a");
            for (; !rs.eof(); rs.moveNext())
                rows.push_back({rs.field("a").toText(""), rs.field("b").toText("")});
        } catch (const platform::db::DbError&) {
            // Drops a partly read list, so the choice below is -1 and the key stays unconsumed.
            rows.clear();
        }
        const int chosen = keyCode == vbKeyHome ? RandomEnvironment(rows.size())
                                                : StepEnvironment(rows, sCurrentEnvKey, keyCode == vbKeyAdd);
        if (chosen >= 0) {
            SwitchTo(rows[static_cast<std::size_t>(chosen)]);
            keyCode = 0;
            consumed = true;
        }
    }
    if (keyCode == vbKeyLeft) window_.Context().pictures().ShowNextImage(1);
    if (keyCode == vbKeyRight) window_.Context().pictures().ShowNextImage(2);
    // The early return at the top skips this, so a nested call cannot lift the guard of the switch
    // in progress.
    switchGuard_ = false;
    return consumed;
}

// The key and name are set first because the loading calls are not passed the row. The four timers
// stay disabled until loading is done, so they do not tick on a half-switched environment.
void KeyboardMap::SwitchTo(const EnvironmentRow& row) {
    sCurrentEnvKey = row.b;
    sCurrentEnvName = row.a;
    modX::ResetAllChannels();
    window_.Timer1.SetEnabled(false);
    window_.Timer2.SetEnabled(false);
    window_.TimerSeconds.SetEnabled(false);
    window_.Timer8.SetEnabled(false);
    DoEvents();
    window_.Context().sounds().PopulateSounds();
    DoEvents();
    engine::LoadEnvironment();
    DoEvents();
    if (engine::Host().RefreshListViewItemColor) engine::Host().RefreshListViewItemColor();
    sMainCaption = "Current Environment: " + sCurrentEnvName;
    window_.setWindowTitle(QString::fromStdString(sMainCaption));
    window_.Context().pictures().ShowNextImage(1);
    window_.Timer1.SetEnabled(true);
    window_.Timer2.SetEnabled(true);
    window_.TimerSeconds.SetEnabled(true);
    window_.Timer8.SetEnabled(true);
}

void KeyboardMap::NoteKeyHeld() { bKeyHeld = true; }
void KeyboardMap::ClearKeyHeld() { bKeyHeld = false; }

// The filter sits on the application because one on the window would miss keys sent directly to
// its child widgets.
KeyboardMap* InstallKeyboardMap(frmMain& window) {
    auto* map = new KeyboardMap(window);
    qApp->installEventFilter(map);
    return map;
}

}  // namespace ml
