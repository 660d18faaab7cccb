#pragma once
// The one way the subsystems of the player meet. The frame (app/frmMain) creates one Context and
// hands it to each subsystem once; a subsystem installs its services and registers its pages in it,
// and reaches the frame and its neighbours only through it. Every installation is an
// Installation handle owned by the subsystem object, so whatever a subsystem installed is removed
// when it is destroyed. A service that no subsystem installed is its least form: the base class of
// its header, which does nothing (so each subsystem also runs headless in tests).
//
// One header per subsystem's services: FrameServices.h (the frame), PictureServices.h (images/),
// EnvironmentServices.h (environments/), SoundLibraryServices.h (library/), UpdateServices.h
// (updates/), AppearanceServices.h (appearance/). A new subsystem adds its header and a slot here.

#include <type_traits>

#include "context/AppearanceServices.h"
#include "context/EnvironmentServices.h"
#include "context/FrameServices.h"
#include "context/Installation.h"
#include "context/Pages.h"
#include "context/PictureServices.h"
#include "context/SoundLibraryServices.h"
#include "context/UpdateServices.h"

namespace ml::context {

class Context {
public:
    Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    FrameServices& frame() const { return *frame_.current; }
    PictureServices& pictures() const { return *pictures_.current; }
    EnvironmentServices& environments() const { return *environments_.current; }
    SoundLibraryServices& sounds() const { return *sounds_.current; }
    UpdateServices& updates() const { return *updates_.current; }
    AppearanceServices& appearance() const { return *appearance_.current; }
    Pages& pages() { return pages_; }

    // Installs a subsystem's services (any of the service classes above) in place of what was
    // there; the handle puts that back. The services and the context outlive the handle.
    template <typename S>
    [[nodiscard]] Installation Install(S& services) {
        Slot<Base<S>>& slot = SlotOf<Base<S>>();
        Base<S>* before = slot.current;
        Base<S>* mine = &services;
        slot.current = mine;
        return Installation([&slot, before, mine] {
            if (slot.current == mine) slot.current = before;
        });
    }

private:
    template <typename S>
    struct Slot {
        S least;
        S* current = &least;
    };
    template <typename S>
    using Base = std::conditional_t<std::is_base_of_v<FrameServices, S>, FrameServices,
                 std::conditional_t<std::is_base_of_v<PictureServices, S>, PictureServices,
                 std::conditional_t<std::is_base_of_v<EnvironmentServices, S>, EnvironmentServices,
                 std::conditional_t<std::is_base_of_v<SoundLibraryServices, S>, SoundLibraryServices,
                 std::conditional_t<std::is_base_of_v<UpdateServices, S>, UpdateServices, AppearanceServices>>>>>;
    template <typename B>
    Slot<B>& SlotOf() {
        if constexpr (std::is_same_v<B, FrameServices>) return frame_;
        else if constexpr (std::is_same_v<B, PictureServices>) return pictures_;
        else if constexpr (std::is_same_v<B, EnvironmentServices>) return environments_;
        else if constexpr (std::is_same_v<B, SoundLibraryServices>) return sounds_;
        else if constexpr (std::is_same_v<B, UpdateServices>) return updates_;
        else return appearance_;
    }

    Slot<FrameServices> frame_;
    Slot<PictureServices> pictures_;
    Slot<EnvironmentServices> environments_;
    Slot<SoundLibraryServices> sounds_;
    Slot<UpdateServices> updates_;
    Slot<AppearanceServices> appearance_;
    Pages pages_;
};

// The context a subsystem was handed, kept for the subsystem's free functions. Each subsystem
// has one (its Ctx()); Attach is called by the subsystem object and undone when it goes.
class Handed {
public:
    // The attached context, or a context of least forms while none is attached.
    Context& operator()() const { return ctx_ ? *ctx_ : LeastForms(); }
    bool Attached() const { return ctx_ != nullptr; }
    [[nodiscard]] Installation Attach(Context& ctx) {
        Context* before = ctx_;
        ctx_ = &ctx;
        return Installation([this, before, mine = &ctx] {
            if (ctx_ == mine) ctx_ = before;
        });
    }

    // A context in which every service is its least form.
    static Context& LeastForms();

private:
    Context* ctx_ = nullptr;
};

// The one Handed of a subsystem, named by its subsystem class: the subsystem object attaches to it
// and the subsystem's Ctx() reads it.
template <typename Subsystem>
Handed& HandedTo() {
    static Handed handed;
    return handed;
}

}  // namespace ml::context
