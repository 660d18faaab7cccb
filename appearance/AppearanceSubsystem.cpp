/*
 * Registers the appearance services with the context it is handed and passes each call on to the
 * colour window or the scheme's painting, asking the context for the main window at every call.
 */
#include "appearance/AppearanceSubsystem.h"

#include "appearance/ColorScheme.h"
#include "appearance/frmColor.h"

namespace ml::appearance {

context::Context& Ctx() { return context::HandedTo<AppearanceSubsystem>()(); }

AppearanceSubsystem::AppearanceSubsystem(context::Context& ctx) {
    installed_.push_back(context::HandedTo<AppearanceSubsystem>().Attach(ctx));
    installed_.push_back(ctx.Install<context::AppearanceServices>(*this));
}

// Takes the installations back in the reverse of the order in which they were made.
AppearanceSubsystem::~AppearanceSubsystem() {
    while (!installed_.empty()) installed_.pop_back();
}

void AppearanceSubsystem::UpdateColor() {
    if (QWidget* main = Ctx().frame().MainWindow()) frmColor::UpdateColor(*main);
}

void AppearanceSubsystem::PaintCollectionEditor(QWidget& editor) { appearance::PaintCollectionEditor(editor); }

void AppearanceSubsystem::ShowColorEditor() { frmColor::ShowColorEditor(Ctx().frame().MainWindow()); }

}  // namespace ml::appearance
