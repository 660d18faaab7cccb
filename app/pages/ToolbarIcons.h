#pragma once
// The pictures of the toolbar buttons (the image list ImageList2), drawn in code. Keys: "enviro",
// "background", "envman", "mix", "preferences", "manageslideshow", "record", "alarm", "save",
// "web", "help", "exit".

#include <QIcon>
#include <QString>

namespace ml::pages {

// The icon of an image key; an empty icon for another key.
QIcon ToolbarIcon(const QString& imageKey);

}  // namespace ml::pages
