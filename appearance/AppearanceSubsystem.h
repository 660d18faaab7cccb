#pragma once
// The appearance subsystem's place in the player. Handed the frame's context once, it offers its
// services (context/AppearanceServices.h: the colour window and the painting of the scheme);
// destroying it takes them back. Its functions reach the frame and the collection editor through
// Ctx().

#include <vector>

#include "context/Context.h"

namespace ml::appearance {

class AppearanceSubsystem : public context::AppearanceServices {
public:
    explicit AppearanceSubsystem(context::Context& ctx);
    ~AppearanceSubsystem() override;
    AppearanceSubsystem(const AppearanceSubsystem&) = delete;
    AppearanceSubsystem& operator=(const AppearanceSubsystem&) = delete;

    void UpdateColor() override;
    void PaintCollectionEditor(QWidget& editor) override;
    void ShowColorEditor() override;

private:
    std::vector<context::Installation> installed_;
};

// The context handed to the appearance subsystem (least forms while none is attached).
context::Context& Ctx();

}  // namespace ml::appearance
