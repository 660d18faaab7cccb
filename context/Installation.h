#pragma once
// The handle of something a subsystem installed in the context (its services, a page): destroying
// the handle takes the installation back. Move-only; an empty handle takes nothing back.

#include <functional>
#include <utility>

namespace ml::context {

class Installation {
public:
    Installation() = default;
    explicit Installation(std::function<void()> undo) : undo_(std::move(undo)) {}
    Installation(Installation&& other) noexcept : undo_(std::exchange(other.undo_, {})) {}
    Installation& operator=(Installation&& other) noexcept {
        if (this != &other) {
            Release();
            undo_ = std::exchange(other.undo_, {});
        }
        return *this;
    }
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;
    ~Installation() { Release(); }

    // Takes the installation back now (the handle is empty afterwards).
    void Release() {
        if (auto undo = std::exchange(undo_, {})) undo();
    }

private:
    std::function<void()> undo_;
};

}  // namespace ml::context
