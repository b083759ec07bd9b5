#include "ui/ui_state.h"

#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>

namespace vel {

namespace {

void release_ui_state(ImGuiContext* context, ImGuiContextHook* hook);

// The context's own hook holds its state: nothing outside the context
// points at it, so nothing can outlive it or mistake a new context for it.
ImGuiContextHook* state_hook(ImGuiContext* context) {
    for (ImGuiContextHook& h : context->Hooks)
        if (h.Type == ImGuiContextHookType_Shutdown && h.Callback == release_ui_state && h.UserData) return &h;
    return nullptr;
}

// Other shutdown hooks of the context (the theme's) may still read the
// state, so it goes last: while one follows, the hook moves behind it.
void release_ui_state(ImGuiContext* context, ImGuiContextHook* hook) {
    const int at = int(hook - context->Hooks.Data);
    for (int n = at + 1; n < context->Hooks.Size; ++n) {
        if (context->Hooks[n].Type != ImGuiContextHookType_Shutdown) continue;
        ImGuiContextHook again;
        again.Type = ImGuiContextHookType_Shutdown;
        again.Callback = release_ui_state;
        again.UserData = std::exchange(hook->UserData, nullptr);
        hook->Type = ImGuiContextHookType_PendingRemoval_;
        ImGui::AddContextHook(context, &again);  // the toolkit calls the hooks added while it calls them
        return;
    }
    delete static_cast<UiState*>(std::exchange(hook->UserData, nullptr));
    hook->Type = ImGuiContextHookType_PendingRemoval_;
}

}  // namespace

UiState::~UiState() {
    while (!parts_.empty()) parts_.pop_back();
    if (logo_texture) delete_gl_texture(logo_texture);
}

UiState* find_ui_state(ImGuiContext* context) {
    if (!context) return nullptr;
    ImGuiContextHook* h = state_hook(context);
    return h ? static_cast<UiState*>(h->UserData) : nullptr;
}

UiState& ui_state() {
    ImGuiContext* context = ImGui::GetCurrentContext();
    if (!context) {
        std::fprintf(stderr, "The UI state was asked for with no toolkit context.\n");
        std::abort();
    }
    if (UiState* s = find_ui_state(context)) return *s;
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_Shutdown;
    hook.Callback = release_ui_state;
    auto state = std::make_unique<UiState>();
    hook.UserData = state.get();
    ImGui::AddContextHook(context, &hook);
    return *state.release();
}

}  // namespace vel
