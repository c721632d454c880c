#include "app/images.hpp"

#include <system_error>
#include <thread>

#include "image/image.hpp"
#include "net/api_client.hpp"

namespace orvel::embedded {
extern const unsigned char logo_png[];
extern const std::size_t logo_png_size;
}  // namespace orvel::embedded

namespace orvel {

std::span<const std::uint8_t> logo_png() { return {embedded::logo_png, embedded::logo_png_size}; }

std::string image_url(const std::string& server, const std::string& reference) {
    if (reference.starts_with("http://") || reference.starts_with("https://")) return reference;
    return join_url(server, reference);
}

void fetch_image(ApiClient client, std::string url, std::string reference, std::shared_ptr<ImageQueue> tx,
                 std::shared_ptr<Waker> waker) {
    auto bytes = client.get_bytes(url, IMAGE_BYTES_MAX);
    tx->push(ImageResult{std::move(reference), std::move(bytes)});
    waker->wake();
}

std::optional<ImageView> image_for(App& app, UiContext& ui, const std::string& reference) {
    if (reference.empty()) return std::nullopt;
    if (auto it = app.images.entries.find(reference); it != app.images.entries.end()) {
        if (it->second.kind == ImageState::Kind::Ready) return ImageView{it->second.texture->ref(), it->second.texture->size()};
        return std::nullopt;
    }
    app.images.entries.emplace(reference, ImageState{});
    try {
        std::thread(fetch_image, ApiClient(app.connection.server), image_url(app.connection.server, reference), reference, app.images.queue,
                    ui.waker())
            .detach();
    } catch (const std::system_error&) {
        app.images.entries[reference].kind = ImageState::Kind::Failed;
    }
    return std::nullopt;
}

void apply_image_results(App& app, UiContext& ui) {
    while (auto result = app.images.queue->try_pop()) {
        ImageState state{ImageState::Kind::Failed, std::nullopt};
        if (result->bytes) {
            if (auto image = decode_image(*result->bytes)) {
                state.kind = ImageState::Kind::Ready;
                state.texture.emplace("img:" + result->reference, *image, ui.textures());
            }
        }
        app.images.entries.insert_or_assign(std::move(result->reference), std::move(state));
    }
}

void ensure_logo(App& app, UiContext& ui) {
    if (app.res.logo) return;
    auto image = decode_image(logo_png());
    if (!image) image = RgbaImage{1, 1, {0, 0, 0, 0}};
    app.res.logo.emplace("logo", *image, ui.textures());
}

}  // namespace orvel
