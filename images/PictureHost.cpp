/*
 * Keeps the one PictureHost that the subsystem works with and reads its size hooks, with fixed
 * values standing in while a hook is empty.
 */
#include "images/PictureHost.h"

namespace ml::images {

PictureHost& Host() {
    static PictureHost host;
    return host;
}

void ResetHost() { Host() = PictureHost{}; }

double MainWidth() { return Host().WindowWidth ? Host().WindowWidth() : 11710; }
double MainHeight() { return Host().WindowHeight ? Host().WindowHeight() : 8745; }
double ToolbarHeight() { return Host().ToolbarHeight ? Host().ToolbarHeight() : 0; }
bool MainMaximized() { return Host().IsMaximized && Host().IsMaximized(); }

}  // namespace ml::images
