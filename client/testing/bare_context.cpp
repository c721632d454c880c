#include "bare_context.hpp"

#include <gtest/gtest.h>

#include "widgets/keyboard.hpp"

namespace orvel::testing {

BareContext::BareContext(ImVec2 display) : context_(ImGui::CreateContext()) {
    // CreateContext restores a context that was already current, so the new one has to be selected
    // explicitly.
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // No ini file: window positions are neither loaded nor saved, so one run cannot affect the
    // next.
    io.IniFilename = nullptr;
    io.DisplaySize = display;
    io.DeltaTime = 1.0f / 60.0f;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
}

BareContext::~BareContext() {
    // The textures are reached through the context, so this has to come before DestroyContext.
    shut_renderer_down();
    ImGui::DestroyContext(context_);
}

void BareContext::frame(const std::function<void()>& body) {
    ui::new_frame();  // as the window's frame loop starts its frames
    body();
    ImGui::Render();
    renderer_.acknowledge(ImGui::GetDrawData());
}

void BareContext::shut_renderer_down() {
    for (ImTextureData* tex : ImGui::GetPlatformIO().Textures)
        if (tex->Status != ImTextureStatus_Destroyed) {
            tex->SetTexID(ImTextureID_Invalid);
            tex->SetStatus(ImTextureStatus_Destroyed);
        }
}

void FakeRenderer::acknowledge(ImDrawData* dd) {
    if (!dd) return;
    // Texture requests first, as the OpenGL backend handles them at the start of RenderDrawData...
    if (dd->Textures) {
        for (ImTextureData* tex : *dd->Textures) {
            if (tex->Status == ImTextureStatus_WantCreate) {
                // The backend copies every pixel out at this point; read them as it would, so a
                // buffer freed or missing too early fails here (and under the address sanitizer).
                if (!tex->Pixels) {
                    ADD_FAILURE() << "a texture to upload has no pixels";
                    continue;
                }
                const auto* pixels = static_cast<const volatile unsigned char*>(tex->Pixels);
                // Touches the first and last byte, 0 and 63 for a 4 x 4 RGBA texture, so a buffer
                // that is too short shows up as well.
                pixel_checksum_ += pixels[0] + pixels[tex->GetSizeInBytes() - 1];
                tex->SetTexID(static_cast<ImTextureID>(next_id_++));
                tex->SetStatus(ImTextureStatus_OK);
            } else if (tex->Status == ImTextureStatus_WantUpdates) {
                tex->SetStatus(ImTextureStatus_OK);
            } else if (tex->Status == ImTextureStatus_WantDestroy && tex->UnusedFrames > 0) {
                // Reached only once the texture has gone unused for a frame; until then the
                // request stays pending for a later frame.
                tex->SetTexID(ImTextureID_Invalid);
                tex->SetStatus(ImTextureStatus_Destroyed);
            }
        }
    }
    // ...then every command's texture is resolved, where a real renderer would bind it.
    for (const ImDrawList* list : dd->CmdLists) {
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback) continue;
            const ImTextureRef& ref = cmd.TexRef;
            if (ref._TexData) {
                // Compares pointers only. The data may already be freed, so its status must not be
                // read until it is found in the list.
                const bool known = dd->Textures && dd->Textures->contains(ref._TexData);
                if (!known) {
                    ADD_FAILURE() << "a draw command names a texture that ImGui no longer lists (freed)";
                    continue;
                }
                if (ref._TexData->Status == ImTextureStatus_Destroyed || ref._TexData->TexID == ImTextureID_Invalid)
                    ADD_FAILURE() << "a draw command names a texture that is not uploaded (status "
                                  << static_cast<int>(ref._TexData->Status) << ")";
            } else if (ref._TexID == ImTextureID_Invalid) {
                ADD_FAILURE() << "a draw command names no texture";
            }
        }
    }
}

}  // namespace orvel::testing
