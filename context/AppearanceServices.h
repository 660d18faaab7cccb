#pragma once
// What the appearance subsystem (appearance/) offers the frame and its neighbours. This base class
// is the least form: nothing is painted.

class QWidget;

namespace ml::context {

class AppearanceServices {
public:
    virtual ~AppearanceServices() = default;

    // Paints the colour scheme onto the main window, the collection editor and the custom sliders.
    virtual void UpdateColor() {}
    // Paints the colour scheme onto a collection editor (when it is made).
    virtual void PaintCollectionEditor(QWidget&) {}
    // The colour window, modal, owned by the main window.
    virtual void ShowColorEditor() {}
};

}  // namespace ml::context
