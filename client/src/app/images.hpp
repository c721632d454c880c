// Downloaded catalogue pictures (cached by reference) and the embedded logo. The payment code
// belongs to the order (order_session.hpp).
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "imgui.h"
#include "app/app.hpp"
#include "net/api_client.hpp"

namespace orvel {

struct ImageView {
    ImTextureRef texture;
    ImVec2 size;  // pixels
};

// The picture for a catalogue reference, or nothing while it is missing, loading or failed. The
// first call for a reference starts its download.
std::optional<ImageView> image_for(App& app, UiContext& ui, const std::string& reference);

// Where a reference is downloaded from: absolute http(s) references as they are, anything else
// appended to the service address without its trailing slashes.
std::string image_url(const std::string& server, const std::string& reference);

// Download task body (runs on its own thread): GET, then one ImageResult on the queue.
void fetch_image(ApiClient client, std::string url, std::string reference, std::shared_ptr<ImageQueue> tx,
                 std::shared_ptr<Waker> waker);

// Window thread, every frame before drawing: decode and upload whatever has arrived.
void apply_image_results(App& app, UiContext& ui);

// Window thread, every frame: the "logo" texture from the embedded PNG (transparent 1 x 1 if that
// cannot be decoded). Does work only once.
void ensure_logo(App& app, UiContext& ui);

// The embedded logo PNG.
std::span<const std::uint8_t> logo_png();

}  // namespace orvel
