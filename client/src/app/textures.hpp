// Named RGBA textures that go through ImGui's texture protocol, so the renderer backend uploads
// them (linear filtering, clamped edges, no mipmaps) and headless runs work unchanged.
#pragma once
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
    Texture(std::string name, const RgbaImage& image, TextureGraveyard& graveyard);
    ~Texture();
    Texture(Texture&& other) noexcept;
    Texture& operator=(Texture&& other) noexcept;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    const std::string& name() const { return name_; }
    ImTextureRef ref() const { return data_->GetTexRef(); }
    ImVec2 size() const { return size_; }

private:
    void release();

    std::string name_;
    ImTextureData* data_ = nullptr;
    ImVec2 size_;
    TextureGraveyard* graveyard_ = nullptr;
};

// Textures that were dropped while the backend still holds their GPU copy: they wait here until the
// backend has destroyed it, then leave ImGui's list and are freed.
class TextureGraveyard {
public:
    TextureGraveyard() = default;
    ~TextureGraveyard();
    TextureGraveyard(const TextureGraveyard&) = delete;
    TextureGraveyard& operator=(const TextureGraveyard&) = delete;

    void bury(ImTextureData* data);
    // Once per frame, before NewFrame's texture bookkeeping matters.
    void sweep();

private:
    std::vector<ImTextureData*> dying_;
};

}  // namespace orvel
