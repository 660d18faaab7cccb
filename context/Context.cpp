#include "context/Context.h"

namespace ml::context {

Installation Pages::Register(const std::string& key, Factory make) {
    Factory before;
    if (auto it = factories_.find(key); it != factories_.end()) before = it->second;
    factories_[key] = std::move(make);
    // Handles are given back in the reverse order of registration (they belong to subsystem
    // objects); the one taken back restores what was registered before it.
    return Installation([this, key, before = std::move(before)] {
        if (before)
            factories_[key] = before;
        else
            factories_.erase(key);
    });
}

QWidget* Pages::Make(const std::string& key, QWidget* parent) const {
    auto it = factories_.find(key);
    return it == factories_.end() ? nullptr : it->second(parent);
}

Context& Handed::LeastForms() {
    static Context least;
    return least;
}

}  // namespace ml::context
