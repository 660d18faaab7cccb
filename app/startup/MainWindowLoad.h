#pragma once
// The main window's Load and Activate handlers.

#include <QString>

namespace ml {

class frmMain;
class frmDidYouKnow;

namespace startup {

enum class LoadResult {
    Running,          // the first page shows; the event loop may run
    AnotherInstance,  // a second player was refused (the message was shown)
    Ended             // the start-up ended the program, or failed and was reported
};

// frmMain.LoadMainWindow: the single-instance test, the still hidden window shrunk to nothing,
// InitForm, then the tips window. A failure that InitForm does not absorb is shown with its text
// and the program ends. Binds the Activate handler (ArmSamplerTimer) once.
LoadResult LoadMainWindow(frmMain& f);

// frmMain.ArmSamplerTimer: run each time the main window becomes the program's active window
// (not when the user comes back from another program): hides the full-screen picture window
// (unless the main window loads) and arms Timer4 with 100 ms.
void ArmSamplerTimer(frmMain& f);
// Connects ArmSamplerTimer to the main window's activations (once per window).
void BindActivation(frmMain& f);

// The tips window of this run (nullptr before the Load handler made it).
frmDidYouKnow* TipsWindow(frmMain& f);

// The single-instance test (tests replace it; default IsAnotherInstanceRunning("Meadowlight")).
void SetInstanceTestForTesting(bool (*test)());

// Reports a failure of the start-up with its text and ends the program.
void ReportFatal(frmMain& f, const QString& text);

}  // namespace startup
}  // namespace ml
