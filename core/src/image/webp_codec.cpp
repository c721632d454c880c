// WebP through libwebp; an animation shows its first frame, composed on the canvas by libwebp's
// animation decoder (a frame may cover only part of the canvas).
#include <cstring>
#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>

#include "image/codecs.hpp"

namespace orvel::codecs {

namespace {

struct AnimDecoderFree {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

std::optional<RgbaImage> first_frame(std::span<const std::uint8_t> bytes) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return std::nullopt;
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData data{bytes.data(), bytes.size()};
    std::unique_ptr<WebPAnimDecoder, AnimDecoderFree> decoder(WebPAnimDecoderNew(&data, &options));
    if (!decoder) return std::nullopt;
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info) || info.frame_count == 0) return std::nullopt;
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || canvas == nullptr) return std::nullopt;
    RgbaImage image{static_cast<int>(info.canvas_width), static_cast<int>(info.canvas_height), {}};
    image.pixels.assign(canvas, canvas + std::size_t{info.canvas_width} * info.canvas_height * 4);
    return image;
}

}  // namespace

bool is_webp(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0;
}

std::optional<DecodedImage> decode_webp(std::span<const std::uint8_t> bytes, Box box) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) return std::nullopt;
    // For an animation these are the canvas's sides: checked before the animation decoder sets
    // aside its canvas.
    if (features.width <= 0 || features.height <= 0 || !acceptable_size(static_cast<std::uint64_t>(features.width),
                                                                        static_cast<std::uint64_t>(features.height)))
        return std::nullopt;
    const ImageSize full{features.width, features.height};
    if (features.has_animation) {
        auto frame = first_frame(bytes);
        if (!frame || frame->width != full.width || frame->height != full.height) return std::nullopt;
        return DecodedImage{std::move(*frame), full};
    }

    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return std::nullopt;
    ImageSize out = full;
    // libwebp's scaler averages the colours of see-through and opaque pixels alike, so only an
    // opaque picture is reduced here; one with alpha is shrunk afterwards, weighting by alpha.
    if (!box.whole() && !features.has_alpha) {
        out = cover_size(full, box.width, box.height);
        if (out != full) {
            config.options.use_scaling = 1;
            config.options.scaled_width = out.width;
            config.options.scaled_height = out.height;
        }
    }
    RgbaImage image{out.width, out.height, {}};
    const std::size_t stride = static_cast<std::size_t>(out.width) * 4;
    image.pixels.resize(stride * static_cast<std::size_t>(out.height));
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.pixels.data();
    config.output.u.RGBA.stride = static_cast<int>(stride);
    config.output.u.RGBA.size = image.pixels.size();
    const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return std::nullopt;
    return DecodedImage{std::move(image), full};
}

}  // namespace orvel::codecs
