// Named RGBA textures that go through ImGui's texture protocol, so the renderer backend uploads
// them (linear filtering, clamped edges, no mipmaps) and headless runs work unchanged.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imgui.h"
#include "image/image.hpp"

namespace orvel {

class TextureGraveyard;

class Texture {
public:
    // Registers the pixels with the current ImGui context; the backend uploads them at render time.
    // The texture keeps the image's own buffer (no copy) until the renderer has it.
    Texture(std::string name, RgbaImage image, TextureGraveyard& graveyard);
    ~Texture();
    Texture(Texture&& other) noexcept;
    Texture& operator=(Texture&& other) noexcept;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    const std::string& name() const { return name_; }
    ImTextureRef ref() const { return data_->GetTexRef(); }
    ImVec2 size() const { return size_; }
    // Frees the CPU copy of the pixels once the renderer has uploaded them; true when it is gone.
    // Only for textures that never change afterwards.
    bool drop_cpu_copy();

private:
    void release();

    std::string name_;
    ImTextureData* data_ = nullptr;
    std::vector<std::uint8_t> pixels_;  // what data_->Pixels points at, never ImGui's to free
    ImVec2 size_;
    TextureGraveyard* graveyard_ = nullptr;
};

// Where dropped textures wait until no draw list can name them any more. A texture may be dropped
// in the middle of a frame whose draw list already refers to it (a panel closed by its own button),
// and the renderer destroys textures marked for destruction before it draws that frame's list. So
// a dropped texture is only noted with the frame it was dropped in; from a later frame on (by then
// the dropping frame has been rendered) it is handed to the renderer for destruction, and once the
// renderer reports it destroyed it leaves ImGui's list and is freed. A texture the renderer never
// uploaded goes the same way: it may have been uploaded and drawn by the frame that dropped it.
class TextureGraveyard {
public:
    TextureGraveyard() = default;
    ~TextureGraveyard();
    TextureGraveyard(const TextureGraveyard&) = delete;
    TextureGraveyard& operator=(const TextureGraveyard&) = delete;

    // Takes the texture and the pixels it points at, which the renderer may still upload.
    void bury(ImTextureData* data, std::vector<std::uint8_t> pixels);
    // Once per frame, after NewFrame. True while textures are still waiting, so the caller keeps
    // frames coming until they are gone.
    bool sweep();
    // No texture waits: every one dropped has been destroyed and freed.
    bool empty() const { return graves_.empty(); }

private:
    struct Grave {
        ImTextureData* data;
        std::vector<std::uint8_t> pixels;
        int dropped_in_frame;  // ImGui's frame count at the drop
    };
    static void free_texture(ImTextureData* data);
    std::vector<Grave> graves_;
};

}  // namespace orvel
