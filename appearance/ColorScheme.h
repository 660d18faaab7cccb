#pragma once
// The colour scheme: seven colours, each in a program-wide value (app/state/ProgramState.h) and
// mirrored in a column of the single master row, and the painting of the scheme onto the main
// window, the collection editor and the main window's custom sliders.

#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

#include "platform/database/Database.h"

namespace ml::appearance {

// A scheme colour: the caption of its entry in the colour window's target list, its column of
// master and its program-wide value.
struct SchemeTarget {
    const char* caption;
    const char* column;
    std::int32_t* global;
};

// In list order: "Forms", "Text", "Picture Background", "Sound Is Ignored",
// "Sound Loop Is Playing", "Sound Is Not Ignored", "Slider Line Color".
const std::array<SchemeTarget, 7>& SchemeTargets();
// The position of a caption (compared exactly), -1 for another text.
int SchemeTargetIndex(const QString& caption);

// The value a picked colour is stored as: grey 170 for "Text" and grey 85 for
// "Picture Background" stand for black; every other value is kept.
std::int32_t SchemeValueFor(int target, std::int32_t picked);

// Writes the colour into the target's column of master (one row, no condition). Throws the
// database's error; the program-wide value is not touched.
void StoreSchemeColor(platform::db::Connection& conn, int target, std::int32_t color);

// Paints lFormColor, lTextColor, lPictureBackColor and lSliderLineColor onto the main window
// (its frames, labels, check boxes, option buttons Option1/Option2, the picture view Picture1 and
// its custom sliders); controls the scheme does not colour keep their own colours.
void PaintMainWindow(QWidget& mainWindow);
// Paints the scheme onto the collection editor: frames Frame1..Frame10 and option buttons
// Option3, Option5 (back and text), labels Label1, Label2 and check box Check1 (back only).
void PaintCollectionEditor(QWidget& editor);

// The whole recolouring of frmColor.UpdateColor: the main window, the collection editor (the
// environment subsystem's, reached through the context; loaded unseen once the user has opened it)
// and the custom sliders. Processes no events.
void UpdateColor(QWidget& mainWindow);

}  // namespace ml::appearance
