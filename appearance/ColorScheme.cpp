#include "appearance/ColorScheme.h"

#include "appearance/AppearanceSubsystem.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QSet>
#include <QToolBar>

#include <string>

#include "controls/OleColor.h"
#include "controls/ctlCustomSlider.h"
#include "state/ProgramState.h"

namespace ml::appearance {

namespace {

enum class Paint { Both, BackOnly, TextOnly, PictureBack, Unchanged };

// A control that keeps its own colours gets them written into its own palette once, so that the
// window's new colours do not reach it through the palette it inherits.
constexpr const char* kOwnColours = "mlOwnColours";

void PinOwnColours(QWidget* w) {
    if (w->property(kOwnColours).toBool()) return;
    QPalette p = w->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(g, QPalette::Window, p.color(g, QPalette::Window));
        p.setColor(g, QPalette::WindowText, p.color(g, QPalette::WindowText));
    }
    w->setPalette(p);
    w->setProperty(kOwnColours, true);
}

void SetBack(QWidget* w, std::int32_t ole) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, OleToQColor(ole, p));
    w->setPalette(p);
    // A check box or option button fills its background with the button colour unless told
    // otherwise: it takes the window colour like the form around it.
    if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) w->setBackgroundRole(QPalette::Window);
    w->setAutoFillBackground(true);
}

void SetText(QWidget* w, std::int32_t ole) {
    QPalette p = w->palette();
    const QColor c = OleToQColor(ole, p);
    // Disabled captions keep the greyed text of the style.
    p.setColor(QPalette::Active, QPalette::WindowText, c);
    p.setColor(QPalette::Inactive, QPalette::WindowText, c);
    w->setPalette(p);
}

void Apply(QWidget* w, Paint how) {
    switch (how) {
        case Paint::Both: SetBack(w, lFormColor); SetText(w, lTextColor); break;
        case Paint::BackOnly: SetBack(w, lFormColor); break;
        case Paint::TextOnly: SetText(w, lTextColor); break;
        case Paint::PictureBack: SetBack(w, lPictureBackColor); break;
        case Paint::Unchanged: PinOwnColours(w); break;
    }
}

bool IsFrameName(const QString& name) {
    return name.startsWith(QLatin1String("Frame"), Qt::CaseInsensitive) ||
           name.startsWith(QLatin1String("Fra"), Qt::CaseSensitive);
}

bool IsPictureName(const QString& name) {
    return name.startsWith(QLatin1String("Image")) || name.startsWith(QLatin1String("img")) ||
           name.startsWith(QLatin1String("Picture")) || name.startsWith(QLatin1String("pic"));
}

// How the scheme paints one control of the main window.
Paint MainWindowPaint(QWidget* w) {
    const QString name = w->objectName();
    static const QSet<QString> kOwnLabels = {
        QStringLiteral("Label41"), QStringLiteral("Label31"), QStringLiteral("Label32"), QStringLiteral("Label37"),
        QStringLiteral("Label1_2"), QStringLiteral("Label1_4"), QStringLiteral("Label17")};
    static const QSet<QString> kOwnFrames = {QStringLiteral("Frame16"), QStringLiteral("FraEnvironments"),
                                             QStringLiteral("Frame19")};
    if (name == QLatin1String("Picture1")) return Paint::PictureBack;
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (name == QLatin1String("Label3")) return Paint::BackOnly;
        if (name == QLatin1String("lblTest") || name == QLatin1String("Label29")) return Paint::TextOnly;
        if (kOwnLabels.contains(name) || name.startsWith(QLatin1String("lblEnvCandidate"))) return Paint::Unchanged;
        // Pictures shown in labels are images, not captions.
        if (IsPictureName(name) || !label->pixmap().isNull()) return Paint::Unchanged;
        // A caption inside another control (a button's, a list's) belongs to that control.
        if (qobject_cast<QAbstractButton*>(w->parentWidget())) return Paint::Unchanged;
        return Paint::Both;
    }
    if (qobject_cast<QCheckBox*>(w)) return Paint::Both;
    if (qobject_cast<QRadioButton*>(w))
        return (name == QLatin1String("Option1") || name == QLatin1String("Option2")) ? Paint::Both : Paint::Unchanged;
    if (kOwnFrames.contains(name)) return Paint::Unchanged;
    if (qobject_cast<QGroupBox*>(w)) return Paint::Both;
    if (IsFrameName(name) && !qobject_cast<QAbstractButton*>(w)) return Paint::Both;
    return Paint::Unchanged;
}

// Whether a control lies inside one whose own drawing the scheme leaves alone (a custom slider,
// the toolbar, the menus) or inside another window (the colour window is owned by the main one).
bool InsideOwnDrawnControl(QWidget* w, QWidget* top) {
    for (QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget())
        if (p->isWindow() || qobject_cast<ctlCustomSlider*>(p) || qobject_cast<QToolBar*>(p) || qobject_cast<QMenuBar*>(p) ||
            qobject_cast<QMenu*>(p))
            return true;
    return false;
}

// The collection editor, from the environment subsystem (loaded unseen once the user has opened it
// in this run); without one attached, an open top-level window of that name.
QWidget* CollectionEditor() {
    if (QWidget* editor = Ctx().environments().CollectionEditor(true)) return editor;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("frmEnvironmentManager")) return w;
    return nullptr;
}

}  // namespace

const std::array<SchemeTarget, 7>& SchemeTargets() {
    static const std::array<SchemeTarget, 7> targets = {{
        {"Forms", "defaultcolor", &lFormColor},
        {"Text", "defaulttextcolor", &lTextColor},
        {"Picture Background", "backgroundcolor", &lPictureBackColor},
        {"Sound Is Ignored", "defaultDoNotPlay", &lNeverPlayColor},
        {"Sound Loop Is Playing", "defaultIsPlaying", &lLoopPlayingColor},
        {"Sound Is Not Ignored", "defaultCanPlay", &lCanPlayColor},
        {"Slider Line Color", "defaultLineColor", &lSliderLineColor},
    }};
    return targets;
}

int SchemeTargetIndex(const QString& caption) {
    const auto& t = SchemeTargets();
    for (std::size_t i = 0; i < t.size(); ++i)
        if (caption == QLatin1String(t[i].caption)) return static_cast<int>(i);
    return -1;
}

std::int32_t SchemeValueFor(int target, std::int32_t picked) {
    if (target == 1 && picked == 11184810) return 0;  // grey 170 as text: black
    if (target == 2 && picked == 5592405) return 0;   // grey 85 as picture background: black
    return picked;
}

void StoreSchemeColor(platform::db::Connection& conn, int target, std::int32_t color) {
    const auto& t = SchemeTargets();
    if (target < 0 || target >= static_cast<int>(t.size())) return;
    // The column comes from the fixed table above and the value is a number.
    conn.execute(std::string("update master set ") + t[static_cast<std::size_t>(target)].column + " = " +
                 std::to_string(color));
}

void PaintMainWindow(QWidget& mainWindow) {
    QWidget* central = nullptr;
    if (auto* mw = qobject_cast<QMainWindow*>(&mainWindow)) central = mw->centralWidget();
    const QList<QWidget*> all = mainWindow.findChildren<QWidget*>();
    // Controls that keep their colours are pinned before the window's own colours change.
    for (QWidget* w : all) {
        if (w->isWindow() || qobject_cast<ctlCustomSlider*>(w) || InsideOwnDrawnControl(w, &mainWindow)) continue;
        if (w == central) continue;
        // Also those the scheme colours only in part: their other colour stays their own.
        const Paint how = MainWindowPaint(w);
        if (how != Paint::Both) PinOwnColours(w);
    }
    Apply(&mainWindow, Paint::Both);
    if (central) Apply(central, Paint::Both);
    for (QWidget* w : all) {
        if (w->isWindow() || qobject_cast<ctlCustomSlider*>(w) || InsideOwnDrawnControl(w, &mainWindow)) continue;
        if (w == central) continue;
        const Paint how = MainWindowPaint(w);
        if (how != Paint::Unchanged) Apply(w, how);
    }

    static const char* const kLineSliders[] = {"Slider1", "Slider2", "Slider3", "Slider4", "Slider20",
                                               "HScrollbar1", "HScrollBarFade", "zoomrate", "ctlCustomSlider1"};
    static const char* const kTwinSliders[] = {"DummyBar1", "DummyBar2", "DummyBar3", "DummyBar20", "ctlCustomSlider2"};
    for (const char* name : kLineSliders)
        for (ctlCustomSlider* s : mainWindow.findChildren<ctlCustomSlider*>(QString::fromLatin1(name))) {
            s->setBGColor(lFormColor);
            s->setSliderLineColor(lSliderLineColor);
        }
    for (const char* name : kTwinSliders)
        for (ctlCustomSlider* s : mainWindow.findChildren<ctlCustomSlider*>(QString::fromLatin1(name)))
            s->setBGColor(lFormColor);
}

void PaintCollectionEditor(QWidget& editor) {
    for (int i = 1; i <= 10; ++i)
        for (QWidget* w : editor.findChildren<QWidget*>(QStringLiteral("Frame%1").arg(i))) Apply(w, Paint::Both);
    for (const char* name : {"Option3", "Option5"})
        for (QWidget* w : editor.findChildren<QWidget*>(QString::fromLatin1(name))) Apply(w, Paint::Both);
    for (const char* name : {"Label1", "Label2", "Check1"})
        for (QWidget* w : editor.findChildren<QWidget*>(QString::fromLatin1(name))) Apply(w, Paint::BackOnly);
}

void UpdateColor(QWidget& mainWindow) {
    PaintMainWindow(mainWindow);
    if (QWidget* editor = CollectionEditor()) PaintCollectionEditor(*editor);
}

}  // namespace ml::appearance
