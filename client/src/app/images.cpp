#include "app/images.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

#include "app/theme.hpp"
#include "image/image.hpp"
#include "net/api_client.hpp"
#include "system/heap.hpp"
#include "system/thread_priority.hpp"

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

void fetch_image(ApiClient client, std::string url, std::string reference, float box_width, float box_height,
                 std::shared_ptr<ImageQueue> tx) {
    // Decoding hundreds of pictures must not take the CPU from drawing them.
    lower_thread_priority();
    ImageResult result{std::move(reference), std::nullopt, 0, 0};
    if (auto bytes = client.get_bytes(url, IMAGE_BYTES_MAX)) {
        if (auto image = decode_image(*bytes)) {
            bytes.reset();  // the compressed copy is not needed past this point
            result.width = image->width;
            result.height = image->height;
            const ImageSize drawn = cover_size({image->width, image->height}, box_width, box_height);
            if (drawn == ImageSize{image->width, image->height}) {
                result.image = std::move(*image);
            } else {
                result.image = shrink(*image, drawn);
            }
        }
    }
    // No wake-up: the window looks for pictures on its own while downloads run
    // (apply_image_results), and a wake-up per picture would draw a burst of frames for each one.
    tx->push(std::move(result));
}

std::optional<ImageView> image_for(App& app, UiContext&, const std::string& reference, float distance) {
    if (reference.empty()) return std::nullopt;
    if (auto it = app.images.entries.find(reference); it != app.images.entries.end()) {
        const ImageState& state = it->second;
        if (state.kind == ImageState::Kind::Ready) return ImageView{state.texture->ref(), state.size};
        if (state.kind == ImageState::Kind::Loading) app.images.downloads.want(reference, distance, false);
        return std::nullopt;
    }
    app.images.entries.emplace(reference, ImageState{});
    app.images.downloads.want(reference, distance, true);
    return std::nullopt;
}

float distance_from_view(ImVec2 min, ImVec2 max) {
    const ImVec2 top = ImGui::GetWindowPos();
    const float bottom = top.y + ImGui::GetWindowHeight();
    return std::max({0.0f, min.y - bottom, top.y - max.y});
}

void start_image_downloads(App& app, UiContext& ui) {
    ImageCache& cache = app.images;
    while (auto reference = cache.downloads.start_next()) {
        try {
            // The box in pixels: the display's scale decides how many a picture needs.
            std::thread(fetch_image, ApiClient(app.connection.server), image_url(app.connection.server, *reference),
                        *reference, px(PICTURE_BOX_WIDTH), px(PICTURE_BOX_HEIGHT), cache.queue)
                .detach();
        } catch (const std::system_error&) {
            cache.downloads.finished();
            cache.entries[*reference].kind = ImageState::Kind::Failed;
        }
    }
    if (cache.downloads.in_flight() > 0) ui.request_repaint_after(PICTURE_POLL);
    // Once every picture asked for has arrived and been uploaded, the heap gives back what their
    // transfers and decoding used.
    if (cache.heap_to_trim && cache.downloads.in_flight() == 0 && cache.downloads.waiting() == 0 &&
        cache.uploading.empty()) {
        trim_heap();
        cache.heap_to_trim = false;
    }
}

void apply_image_results(App& app, UiContext& ui) {
    ImageCache& cache = app.images;
    std::erase_if(cache.uploading, [&](const std::string& reference) {
        const auto it = cache.entries.find(reference);
        return it == cache.entries.end() || !it->second.texture || it->second.texture->drop_cpu_copy();
    });
    cache.downloads.new_frame();
    int made = 0;
    while (made < TEXTURES_PER_FRAME) {
        auto result = cache.queue->try_pop();
        if (!result) break;
        cache.downloads.finished();
        cache.heap_to_trim = true;
        ImageState state{ImageState::Kind::Failed, std::nullopt, ImVec2()};
        if (result->image) {
            state.kind = ImageState::Kind::Ready;
            state.texture.emplace("img:" + result->reference, std::move(*result->image), ui.textures());
            state.size = ImVec2(static_cast<float>(result->width), static_cast<float>(result->height));
            cache.uploading.push_back(result->reference);
            ++made;
        }
        cache.entries.insert_or_assign(std::move(result->reference), std::move(state));
    }
    if (made == TEXTURES_PER_FRAME && !cache.queue->empty()) ui.request_repaint();
    // The renderer uploads this frame's textures when it draws it, and a later frame frees their
    // CPU copies: the next look for pictures while downloads run, else one asked for here (nothing
    // else may come to draw it once the last pictures have arrived).
    if (!cache.uploading.empty() && cache.downloads.in_flight() == 0) ui.request_repaint();
}

void ensure_logo(App& app, UiContext& ui) {
    if (app.res.logo) return;
    auto image = decode_image(logo_png());
    if (!image) image = RgbaImage{1, 1, {0, 0, 0, 0}};
    app.res.logo.emplace("logo", std::move(*image), ui.textures());
}

}  // namespace orvel
