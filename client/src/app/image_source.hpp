// Where screens get catalogue pictures: the one thing a screen may ask of the application while it
// draws. Asking for a picture not yet here may start its download; nothing else changes.
#pragma once
#include "app/layer.hpp"

#include <optional>
#include <string>

#include "app/images.hpp"
#include "widgets/image_view.hpp"

namespace orvel {

class ImageSource {
public:
    virtual ~ImageSource() = default;
    // The picture for a catalogue reference, or nothing while it is missing, loading or failed.
    // `distance` says how far from the visible area it is drawn (0: on screen); nearer comes first.
    virtual std::optional<ImageView> picture(const std::string& reference, float distance = 0.0f) = 0;
};

// The pictures of the image cache, downloaded from the service at `server`.
class CachedImages final : public ImageSource {
public:
    CachedImages(ImageCache& cache, const std::string& server) : cache_(cache), server_(server) {}
    std::optional<ImageView> picture(const std::string& reference, float distance = 0.0f) override {
        return image_for(cache_, server_, reference, distance);
    }

private:
    ImageCache& cache_;
    const std::string& server_;
};

}  // namespace orvel
