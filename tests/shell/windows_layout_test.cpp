/*
 * Shows the tips window, its editor and the about box in turn and measures their named, visible
 * child widgets against the window's area and against the space their text needs. The tips file is
 * written first, so that the tips window is measured with real formatted content.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QDir>
#include <QLabel>

#include "shell/about/About.h"
#include "shell/tips/Tips.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/shell/ShellTipsFiles.h"

namespace {

// Every control lies inside its window and is wide and tall enough for its text. With
// ML_SCREENSHOT_DIR set, the window is also saved there as <name>.png.
void ExpectNothingCutOff(QWidget& window) {
    window.show();
    mltest::WaitUntil([&] { return window.isVisible(); }, 1000);
    const QRect inside = window.rect();
    // findChildren descends through nested containers too, so controls inside frames or group
    // boxes are measured as well.
    for (QWidget* w : window.findChildren<QWidget*>()) {
        // isVisibleTo leaves out controls that are hidden on purpose. Unnamed widgets are skipped
        // too.
        if (!w->isVisibleTo(&window) || w->objectName().isEmpty()) continue;
        // A widget's own position is relative to its parent, so a nested control has to be mapped
        // to window coordinates before the comparison.
        const QRect place(w->mapTo(&window, QPoint(0, 0)), w->size());
        EXPECT_TRUE(inside.contains(place)) << window.objectName().toStdString() << "." << w->objectName().toStdString();
        if (auto* button = qobject_cast<QPushButton*>(w)) {
            // A single ampersand marks the shortcut letter and is not drawn: "&Close" takes the
            // width of "Close".
            const QString text = QString(button->text()).remove(QLatin1Char('&'));
            EXPECT_GE(w->width(), w->fontMetrics().horizontalAdvance(text) + 8) << w->objectName().toStdString();
            EXPECT_GE(w->height(), w->fontMetrics().height() + 4) << w->objectName().toStdString();
        } else if (qobject_cast<QCheckBox*>(w) || (qobject_cast<QLabel*>(w) && !qobject_cast<QLabel*>(w)->text().isEmpty())) {
            // The size hint of a check box includes its indicator, which the text width alone
            // would miss.
            EXPECT_GE(w->width(), w->sizeHint().width()) << w->objectName().toStdString();
            EXPECT_GE(w->height(), w->sizeHint().height()) << w->objectName().toStdString();
        }
    }
    const QByteArray dir = qgetenv("ML_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        // Pending layout and paint events are handled first so that the picture shows the settled
        // window.
        QCoreApplication::processEvents();
        window.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(window.objectName() + QStringLiteral(".png")));
    }
}

class Windows : public mltest::ProgramFolderTest {};

TEST_F(Windows, TheTipsWindowTheEditorAndTheAboutBoxShowEveryControlWhole) {
    const QByteArray rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\froman\\fcharset0 Times New Roman;}}\r\n"
        "{\\colortbl ;\\red0\\green0\\blue192;\\red192\\green0\\blue0;}\\viewkind4\\uc1\r\n"
        "\\pard\\f1\\fs28\\b\\cf1 Sounds that never repeat\\cf0\\b0\\par\r\n"
        "\\f0\\fs20 Meadowlight mixes its sounds live: one-shot sounds such as birds and crickets start at random "
        "moments, while \\i Sound Loops\\i0  and \\i Brainwaves\\i0  run continuously under them.\\par\r\n"
        "\\pard{\\pntext\\'95\\tab}{\\*\\pn\\pnlvlblt\\pnindent0{\\pntxtb\\'95}}\\fi-360\\li720 Pick an environment from the "
        "toolbar\\par\r\n{\\pntext\\'95\\tab}Watch the slideshow while it plays\\par\r\n{\\pntext\\'95\\tab}Press \\b F11\\b0  for "
        "the rotating cube\\par\r\n\\pard\\cf2 Click Next to Continue\\cf0\\par\r\n"
        "Second page.\\par Click Next to Continue\\par\r\n}";
    ASSERT_TRUE(mltest::WriteFile(programPath(CommonCode::sTipsFile), rtf));

    ml::frmDidYouKnow tips;
    ExpectNothingCutOff(tips);
    tips.OpenTipsEditor();
    // The editor is measured at this fixed size, not at whatever size it opens with.
    tips.editor()->resize(1000, 640);
    ExpectNothingCutOff(*tips.editor());
    tips.editor()->hide();

    ml::frmAbout1 about;
    ExpectNothingCutOff(about);
    about.hide();
}

}  // namespace
