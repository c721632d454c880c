#include "app/textures.hpp"

#include <algorithm>
#include <cstring>

#include "imgui_internal.h"

namespace orvel {

Texture::Texture(std::string name, const RgbaImage& image, TextureGraveyard& graveyard)
    : name_(std::move(name)),
      size_(static_cast<float>(image.width), static_cast<float>(image.height)),
      graveyard_(&graveyard) {
    data_ = IM_NEW(ImTextureData)();
    data_->Create(ImTextureFormat_RGBA32, image.width, image.height);
    std::memcpy(data_->GetPixels(), image.pixels.data(), static_cast<std::size_t>(data_->GetSizeInBytes()));
    ImGui::RegisterUserTexture(data_);
}

Texture::~Texture() { release(); }

bool Texture::drop_cpu_copy() {
    if (!data_ || data_->Status != ImTextureStatus_OK) return false;
    data_->DestroyPixels();
    return true;
}

Texture::Texture(Texture&& other) noexcept
    : name_(std::move(other.name_)), data_(other.data_), size_(other.size_), graveyard_(other.graveyard_) {
    other.data_ = nullptr;
}

Texture& Texture::operator=(Texture&& other) noexcept {
    if (this != &other) {
        release();
        name_ = std::move(other.name_);
        data_ = other.data_;
        size_ = other.size_;
        graveyard_ = other.graveyard_;
        other.data_ = nullptr;
    }
    return *this;
}

void Texture::release() {
    if (data_) graveyard_->bury(data_);
    data_ = nullptr;
}

TextureGraveyard::~TextureGraveyard() {
    // The context and its backend are gone by now; only our own memory is left to free.
    for (const Grave& grave : graves_) IM_DELETE(grave.data);
}

void TextureGraveyard::bury(ImTextureData* data) { graves_.push_back({data, ImGui::GetFrameCount()}); }

bool TextureGraveyard::sweep() {
    const int frame = ImGui::GetFrameCount();
    std::erase_if(graves_, [frame](const Grave& grave) {
        ImTextureData* data = grave.data;
        // Every frame up to and including the dropping one may have drawn it; they have all been
        // rendered only once a later frame has begun.
        if (grave.dropped_in_frame >= frame) return false;
        const bool never_uploaded = data->Status == ImTextureStatus_WantCreate && data->TexID == ImTextureID_Invalid &&
                                    data->BackendUserData == nullptr;
        if (data->Status == ImTextureStatus_Destroyed || never_uploaded) {
            ImGui::UnregisterUserTexture(data);
            IM_DELETE(data);
            return true;
        }
        if (data->Status != ImTextureStatus_WantDestroy) {
            data->SetStatus(ImTextureStatus_WantDestroy);
            data->UnusedFrames = 1;  // not drawn any more; backends wait for this before destroying
        }
        return false;
    });
    return !graves_.empty();
}

}  // namespace orvel
