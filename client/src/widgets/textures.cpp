#include "widgets/textures.hpp"

#include <algorithm>

#include "imgui_internal.h"

namespace orvel {

Texture::Texture(std::string name, RgbaImage image, TextureGraveyard& graveyard)
    : name_(std::move(name)),
      data_(IM_NEW(ImTextureData)()),
      size_(static_cast<float>(image.width), static_cast<float>(image.height)),
      graveyard_(&graveyard) {
    // What ImTextureData::Create sets up, over our own buffer: Create would allocate, clear and
    // copy a second one, which for a picture costs the window thread far more than the upload.
    pixels_ = std::move(image.pixels);
    data_->Format = ImTextureFormat_RGBA32;
    data_->Status = ImTextureStatus_WantCreate;
    data_->Width = image.width;
    data_->Height = image.height;
    data_->BytesPerPixel = 4;
    data_->Pixels = pixels_.data();
    data_->UpdateRect.x = data_->UpdateRect.y = static_cast<unsigned short>(~0);
    ImGui::RegisterUserTexture(data_);
}

Texture::~Texture() { release(); }

bool Texture::drop_cpu_copy() {
    if (!data_ || data_->Status != ImTextureStatus_OK) return false;
    data_->Pixels = nullptr;
    std::vector<std::uint8_t>().swap(pixels_);
    return true;
}

Texture::Texture(Texture&& other) noexcept
    : name_(std::move(other.name_)),
      data_(other.data_),
      pixels_(std::move(other.pixels_)),
      size_(other.size_),
      graveyard_(other.graveyard_) {
    other.data_ = nullptr;
}

Texture& Texture::operator=(Texture&& other) noexcept {
    if (this != &other) {
        release();
        name_ = std::move(other.name_);
        data_ = other.data_;
        pixels_ = std::move(other.pixels_);
        size_ = other.size_;
        graveyard_ = other.graveyard_;
        other.data_ = nullptr;
    }
    return *this;
}

void Texture::release() {
    if (data_) graveyard_->bury(data_, std::move(pixels_));
    data_ = nullptr;
}

TextureGraveyard::~TextureGraveyard() {
    // The context and its backend are gone by now; only our own memory is left to free.
    for (const Grave& grave : graves_) free_texture(grave.data);
}

void TextureGraveyard::free_texture(ImTextureData* data) {
    data->Pixels = nullptr;  // the grave's own buffer, freed with the grave
    IM_DELETE(data);
}

void TextureGraveyard::bury(ImTextureData* data, std::vector<std::uint8_t> pixels) {
    graves_.push_back({data, std::move(pixels), ImGui::GetFrameCount()});
}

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
            free_texture(data);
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
