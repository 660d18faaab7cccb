#pragma once
// The pages of the main window by key ("Scenery", "Manage Images", ...), each registered by the
// subsystem it belongs to with a factory that makes it on the frame's client area. The frame
// places and switches what is registered; it looks no page up by object name.

#include <functional>
#include <map>
#include <string>

#include "context/Installation.h"

class QWidget;

namespace ml::context {

class Pages {
public:
    using Factory = std::function<QWidget*(QWidget* parent)>;

    // Registers the page of a key; the handle takes the registration back. A second registration
    // of a key replaces the first while it lasts.
    [[nodiscard]] Installation Register(const std::string& key, Factory make);
    // The page of the key, made on `parent`; nullptr when no subsystem registered the key.
    QWidget* Make(const std::string& key, QWidget* parent) const;

private:
    std::map<std::string, Factory> factories_;
};

}  // namespace ml::context
