/*
 * Passes the item hooks that ImGui calls on to the ItemObserver installed in its context. The
 * observer is kept in the context's TestEngine pointer, where the hooks find it again; with none
 * installed they do nothing.
 */
#include "item_hooks.hpp"

namespace orvel {

// Needs a current ImGui context. The observer is not owned, so remove it before destroying it.
void set_item_observer(ItemObserver* observer) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    g.TestEngine = observer;
    g.TestEngineHookItems = observer != nullptr;
}

}  // namespace orvel

static orvel::ItemObserver* observer_of(ImGuiContext* ctx) {
    return static_cast<orvel::ItemObserver*>(ctx->TestEngine);
}

void ImGuiTestEngineHook_ItemAdd(ImGuiContext* ctx, ImGuiID id, const ImRect& bb, const ImGuiLastItemData* data) {
    if (auto* o = observer_of(ctx)) o->item_add(id, bb, data);
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext* ctx, ImGuiID id, const char* label, ImGuiItemStatusFlags flags) {
    if (auto* o = observer_of(ctx)) o->item_info(id, label, flags);
}

void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}

const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext*, ImGuiID) { return nullptr; }
