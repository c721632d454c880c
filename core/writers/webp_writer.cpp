/*
 * Encodes RGBA pictures as still or animated WebP with libwebp and copies the library's buffer
 * into a vector. A still picture takes one call; an animation feeds its frames with their start
 * times to one encoder, closes the last frame and then assembles the file.
 */
#include <memory>

#include <webp/encode.h>
#include <webp/mux.h>

#include "image_writers.hpp"

namespace orvel {

namespace {

// Lets a unique_ptr release the encoder on every early return.
struct AnimEncoderFree {
    void operator()(WebPAnimEncoder* encoder) const { WebPAnimEncoderDelete(encoder); }
};

}  // namespace

std::vector<std::uint8_t> encode_webp(const RgbaImage& image, bool lossless, float quality) {
    if (!image.consistent()) return {};
    std::uint8_t* data = nullptr;
    // Both calls return the size in bytes, or 0 on failure. The lossless one takes no quality.
    const std::size_t size =
        lossless ? WebPEncodeLosslessRGBA(image.pixels.data(), image.width, image.height, image.width * 4, &data)
                 : WebPEncodeRGBA(image.pixels.data(), image.width, image.height, image.width * 4, quality, &data);
    std::vector<std::uint8_t> out;
    if (size > 0 && data != nullptr) out.assign(data, data + size);
    WebPFree(data);
    return out;
}

std::vector<std::uint8_t> encode_animated_webp(const std::vector<RgbaImage>& frames, int frame_ms, bool lossless) {
    if (frames.empty()) return {};
    // The canvas takes its size from the first frame, so the others must match it.
    for (const RgbaImage& f : frames)
        if (!f.consistent() || f.width != frames[0].width || f.height != frames[0].height) return {};
    WebPAnimEncoderOptions anim;
    WebPConfig config;
    if (!WebPAnimEncoderOptionsInit(&anim) || !WebPConfigInit(&config)) return {};
    config.lossless = lossless ? 1 : 0;
    std::unique_ptr<WebPAnimEncoder, AnimEncoderFree> encoder(WebPAnimEncoderNew(frames[0].width, frames[0].height, &anim));
    if (!encoder) return {};
    int timestamp = 0;
    for (const RgbaImage& f : frames) {
        WebPPicture picture;
        if (!WebPPictureInit(&picture)) return {};
        // Set before the import, which then fills the ARGB buffer the animation encoder works on.
        picture.use_argb = 1;
        picture.width = f.width;
        picture.height = f.height;
        const bool added = WebPPictureImportRGBA(&picture, f.pixels.data(), f.width * 4) &&
                           WebPAnimEncoderAdd(encoder.get(), &picture, timestamp, &config);
        // Freed before the result is checked, so a failed frame does not leak.
        WebPPictureFree(&picture);
        if (!added) return {};
        timestamp += frame_ms;
    }
    // A null frame marks the end and gives the last frame its duration: three frames of 100 ms
    // start at 0, 100 and 200 and end at 300.
    if (!WebPAnimEncoderAdd(encoder.get(), nullptr, timestamp, nullptr)) return {};
    WebPData data;
    WebPDataInit(&data);
    if (!WebPAnimEncoderAssemble(encoder.get(), &data)) return {};
    std::vector<std::uint8_t> out(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    return out;
}

}  // namespace orvel
