// Downloaded catalogue pictures (cached by reference) and the embedded logo. The payment code
// belongs to the order (order_session.hpp).
#pragma once
#include "app/layer.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "imgui.h"
#include "app/channels.hpp"
#include "app/image_downloads.hpp"
#include "widgets/image_view.hpp"
#include "widgets/textures.hpp"
#include "widgets/ui_context.hpp"
#include "files/diagnostic_log.hpp"
#include "net/link_watch.hpp"
#include "net/picture_fetch.hpp"

namespace orvel {

// A catalogue picture in the cache: downloading, on the GPU, failed for the rest of the run (the
// server refused it or it does not decode), waiting to be asked for again (the link or the
// server failed): once `retry_at` has come, or at once when the link it was lost on is back, as
// long as a screen still draws it; or let go (its texture given back, far from what is drawn),
// made again from its disk copy or `compressed` once it nears the visible area.
struct ImageState {
    enum class Kind { Loading, Ready, Failed, Waiting, Released };
    Kind kind = Kind::Loading;
    std::optional<Texture> texture;  // set when Ready; may be smaller than the picture
    ImVec2 size;                     // the picture's own size in pixels, set when Ready
    std::string url;                 // where it is downloaded from, fixed when first asked for
    std::string origin;              // of `url`: the link it travels on
    int failures = 0;                // transient failures in a row
    bool link_lost = false;          // the last failure got no answer from the server
    Clock::time_point retry_at;      // Waiting: when to ask again
    // The compressed picture, where no disk copy was kept (the cache is off or the answer's
    // headers forbid keeping it): what a released picture is made again from.
    std::shared_ptr<const std::vector<std::uint8_t>> compressed;
    // When and in which frame it was last asked for within KEEP_SCREENS of the visible area.
    Clock::time_point near_at;
    unsigned long near_frame = 0;
    // How far from the visible area the latest frame that asked for it drew it, and which frame.
    float distance = 0.0f;
    unsigned long asked_frame = 0;
};

// What lies within this many screens of the visible area, in either direction, keeps its
// texture and comes back when it was let go: at a scroll of a screen a second that leaves two
// seconds to read a picture from disk and decode it, a few times what it takes.
inline constexpr float KEEP_SCREENS = 2.0f;
// Beyond that, the pictures drawn most recently keep their textures up to this many bytes: about
// two dozen wall cards at a scale of 1 (six at 2), so turning back a few screens or returning to
// the wall from a product page finds them at once, while a catalogue of hundreds costs no more
// than one of sixty. On integrated graphics these bytes are the user's system memory.
inline constexpr std::size_t TEXTURE_BUDGET_BYTES = 24u * 1024 * 1024;
// And only once they have not been near the view for this long, so a picture scrolled past and
// back at once is never made twice.
inline constexpr std::chrono::seconds RELEASE_AFTER{5};

// Downloaded pictures by reference, the queue every download answers on, and the pictures not yet
// on the GPU: waiting to download (nearest first) or holding a CPU copy until the renderer has it.
struct ImageCache {
    std::unordered_map<std::string, ImageState> entries;
    std::shared_ptr<ImageQueue> queue = std::make_shared<ImageQueue>();
    std::shared_ptr<DownloadQueue> downloads = std::make_shared<DownloadQueue>();  // shared with its workers
    std::vector<std::string> uploading;  // Ready references whose texture still holds its CPU copy
    bool heap_to_trim = false;           // pictures arrived since the heap last gave memory back
    bool loading_in_view = false;        // this frame drew a place on screen whose picture is loading
    std::shared_ptr<DiagnosticLog> log;  // where failed downloads are written; may be null
    // The disk copies of earlier runs and the one request per address; without a folder, none.
    std::shared_ptr<PictureFetcher> pictures = std::make_shared<PictureFetcher>(nullptr);
    // Which links were lost: shared with the catalogue load, whose answers say a link is back too.
    std::shared_ptr<LinkWatch> links = std::make_shared<LinkWatch>();
    Backoff backoff = PICTURE_BACKOFF;        // tests shorten it
    TransferLimits limits = DOWNLOAD_LIMITS;  // when a download has stalled; tests shorten it
    // The soonest retry of a picture drawn this frame: the window wakes for it and rests till then.
    std::optional<Clock::time_point> next_retry;
    Clock::time_point frame_time;  // the window's clock at the start of this frame
    unsigned long frame = 0;       // counts the frames
    float screen_height = 0.0f;    // the display's, in pixels, for KEEP_SCREENS
    std::size_t budget = TEXTURE_BUDGET_BYTES;         // tests lower them
    Clock::duration release_after = RELEASE_AFTER;
};

// The picture for a catalogue reference, or nothing while it is missing, loading or failed. The
// first call for a reference queues its download from the service at `server`, and a call for one
// waiting to be tried again queues it once its time has come; `distance` says how far from the
// visible area the caller draws it (0: on screen), and the nearest pictures download first.
std::optional<ImageView> image_for(ImageCache& cache, const std::string& server, const std::string& reference,
                                   float distance = 0.0f);

// How far, in pixels, the rectangle [min, max] lies outside the current window's visible area.
float distance_from_view(ImVec2 min, ImVec2 max);

// Where a reference is downloaded from: absolute http(s) references as they are, anything else
// appended to the service address without its trailing slashes.
std::string image_url(const std::string& server, const std::string& reference);

// Download worker body (runs on its own thread): takes the next picture from `downloads` until none
// waits; for each, the disk copy or a GET, decode, reduce the picture to what it takes to cover a
// box of box_width x box_height pixels, then one ImageResult on `results`. A disk copy the server
// must confirm is rechecked later; only a changed picture sends a second result, so a picture on
// screen is never blanked by its check.
void download_pictures(std::shared_ptr<DownloadQueue> downloads, std::shared_ptr<PictureFetcher> pictures,
                       std::shared_ptr<DiagnosticLog> log, TransferLimits limits,
                       float box_width, float box_height,
                       std::shared_ptr<ImageQueue> results);

// Window thread, every frame before drawing: textures for what has arrived, at most
// TEXTURES_PER_FRAME of them (another frame is asked for while more wait), and CPU copies freed
// once the renderer holds them. A picture that failed on the link or the server waits to be tried
// again (ImageCache::backoff).
void apply_image_results(ImageCache& cache, UiContext& ui);

// Window thread, on a frame that shows a wall kept from last time for the first time: the pictures
// of `references` that have disk copies are read and decoded now (side by side, off this thread)
// and made textures before anything is drawn, so the wall shows them on that very frame. Those the
// server must confirm are checked afterwards, as any picture drawn from disk.
void show_kept_pictures(ImageCache& cache, const std::string& server, const std::vector<std::string>& references,
                        UiContext& ui);

// Window thread, every frame after drawing: lets go of the textures of pictures that have not
// been asked for within KEEP_SCREENS for `release_after` and lie outside the `budget` of the most
// recently near ones. Their textures are destroyed once no frame draws them (TextureGraveyard).
void release_far_pictures(ImageCache& cache, UiContext& ui);

// Window thread, every frame after drawing: starts workers for the downloads the screens asked
// for, at most DownloadQueue::IN_FLIGHT_MAX, and asks for a frame when the next retry of a picture
// on a screen is due.
void start_image_downloads(ImageCache& cache, UiContext& ui);

// Window thread, every frame: the "logo" texture from the embedded PNG (transparent 1 x 1 if that
// cannot be decoded) into `logo`. Does work only once.
void ensure_logo(std::optional<Texture>& logo, UiContext& ui);

// The embedded logo PNG.
std::span<const std::uint8_t> logo_png();

}  // namespace orvel
