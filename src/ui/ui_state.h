// What the window's views and widgets keep between frames: one state per
// toolkit context, held by that context. It is made on the first use in a
// context and destroyed when the context shuts down, so a later context
// starts afresh, even one that the allocator puts at the address of the
// one that is gone (a test's next driver, a second window).
#pragma once

#include <imgui.h>

#include <memory>
#include <utility>
#include <vector>

#include "ui/sheet_textures.h"

struct ImGuiContext;

namespace vel {

class UiState {
public:
    UiState() = default;
    ~UiState();
    UiState(const UiState&) = delete;
    UiState& operator=(const UiState&) = delete;

    // The preview's image textures.
    SheetTextures sheet_textures;
    // The top bar's logo, made on its first frame; deleted with the state.
    ImTextureID logo_texture{};

    // A module's own record of type T (a type private to that module),
    // value-initialized on first use. Parts are destroyed in the reverse
    // order of their making, before the textures.
    template <class T>
    T& part() {
        static constexpr char kTag = 0;  // one per type
        for (auto& [tag, p] : parts_)
            if (tag == &kTag) return static_cast<Held<T>&>(*p).value;
        parts_.emplace_back(&kTag, std::make_unique<Held<T>>());
        return static_cast<Held<T>&>(*parts_.back().second).value;
    }

private:
    struct Part {
        virtual ~Part() = default;
    };
    template <class T>
    struct Held final : Part {
        T value{};
    };
    std::vector<std::pair<const void*, std::unique_ptr<Part>>> parts_;
};

// The state of the current toolkit context, made with a hook that
// destroys it when that context shuts down. A context must be current.
UiState& ui_state();

// The state of that context, or null when none was made there.
UiState* find_ui_state(ImGuiContext* context);

}  // namespace vel
