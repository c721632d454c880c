#include "app/images.hpp"

#include <algorithm>
#include <future>
#include <limits>
#include <system_error>
#include <thread>

#include "widgets/layout.hpp"
#include "widgets/theme.hpp"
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

namespace {

// The picture ready for the GPU, or nothing when the bytes do not decode.
std::optional<ImageResult> decoded(const std::string& reference, std::span<const std::uint8_t> bytes, float box_width,
                                   float box_height) {
    // A decoder that can reduce while decoding does so (a JPEG photo ten times the card's size
    // is never decoded whole); what it leaves is shrunk to the drawn size here.
    auto decoded = decode_image(bytes, box_width, box_height);
    if (!decoded) return std::nullopt;
    RgbaImage& image = decoded->image;
    ImageResult result{reference, std::nullopt, decoded->full.width, decoded->full.height};
    const ImageSize drawn = cover_size(decoded->full, box_width, box_height);
    if (drawn.width >= image.width && drawn.height >= image.height) {
        result.image = std::move(image);
    } else {
        result.image = shrink(image, drawn);
    }
    return result;
}

// The disk copy of `url`, decoded, or nothing when none is kept or it is not a picture (then it
// is dropped, and the next fetch starts afresh). A copy the server must confirm is queued for a
// check: only a changed picture replaces it later.
std::optional<ImageResult> read_kept_copy(PictureFetcher& pictures, DownloadQueue& downloads, const std::string& reference,
                                          const std::string& url, float box_width, float box_height,
                                          bool recheck = true) {
    auto stored = pictures.stored(url);
    if (!stored) return std::nullopt;
    const Validators validators = stored->validators;
    const bool fresh = stored->fresh;
    auto result = decoded(reference, stored->body, box_width, box_height);
    stored.reset();  // the compressed copy is not needed past this point
    if (!result) {
        pictures.forget(url);
        return std::nullopt;
    }
    if (!fresh && recheck) downloads.recheck(reference, url, validators);
    return result;
}

ImageResult fetch_picture(ApiClient& client, PictureFetcher& pictures, DownloadQueue& downloads,
                          const DownloadQueue::Job& job, float box_width, float box_height) {
    // A picture made again needs no network while its bytes are at hand.
    if (job.compressed)
        if (auto result = decoded(job.reference, *job.compressed, box_width, box_height)) {
            result->compressed = job.compressed;
            return std::move(*result);
        }
    if (job.on_disk)
        if (auto result = read_kept_copy(pictures, downloads, job.reference, job.url, box_width, box_height, !job.again))
            return std::move(*result);
    const auto got = pictures.fetch(client, job.url, std::nullopt);
    if (got->kind == PictureFetch::Kind::New)
        if (auto result = decoded(job.reference, got->body, box_width, box_height)) {
            result->link_works = true;
            // The answer's own bytes, kept alive with it rather than copied.
            if (!pictures.has_copy(job.url)) result->compressed = std::shared_ptr<const std::vector<std::uint8_t>>(got, &got->body);
            return std::move(*result);
        }
    ImageResult failed{job.reference, std::nullopt, 0, 0};
    failed.transient = got->kind == PictureFetch::Kind::Failed && got->transient;
    failed.link_works = got->link_works;
    return failed;
}

// What a Ready picture's texture holds.
std::size_t texture_bytes(const ImageState& state) {
    return state.texture ? static_cast<std::size_t>(state.texture->size().x * state.texture->size().y) * 4 : 0;
}

// A picture that has arrived becomes its texture; the renderer takes the pixels on the next frame.
void make_ready(ImageCache& cache, ImageState& state, ImageResult& result, UiContext& ui) {
    state.kind = ImageState::Kind::Ready;
    state.texture.emplace("img:" + result.reference, std::move(*result.image), ui.textures());
    state.size = ImVec2(static_cast<float>(result.width), static_cast<float>(result.height));
    if (result.compressed) state.compressed = std::move(result.compressed);
    // Arrived counts as near: it was asked for lately, and letting it go at once would waste it.
    state.near_at = cache.frame_time;
    state.near_frame = cache.frame;
    state.failures = 0;
    cache.uploading.push_back(result.reference);
    cache.heap_to_trim = true;
}

}  // namespace

void download_pictures(std::shared_ptr<DownloadQueue> downloads, std::shared_ptr<PictureFetcher> pictures,
                       std::shared_ptr<DiagnosticLog> log, TransferLimits limits, float box_width, float box_height,
                       std::shared_ptr<ImageQueue> results) {
    // Decoding hundreds of pictures must not take the CPU from drawing them.
    lower_thread_priority();
    // No wake-up: the window looks for pictures on its own while downloads run
    // (start_image_downloads), and a wake-up per picture would draw a burst of frames for each one.
    // Pictures are fetched by their full address; one client keeps its connections.
    ApiClient client{std::string(), std::move(log), limits};
    // The folder is listed here, before any job is taken: the lookups below run under the queue's
    // lock, which the window thread also takes, and must find the listing in memory.
    pictures->open();
    const auto on_disk = [&pictures](const std::string& url) { return pictures->has_copy(url); };
    while (const auto job = downloads->next_job(on_disk)) {
        if (job->held) {
            // Drawn already from its disk copy: only a changed picture replaces it; a check that
            // fails or says "unchanged" leaves it on screen.
            const auto got = pictures->fetch(client, job->url, job->held);
            if (got->kind == PictureFetch::Kind::New)
                if (auto result = decoded(job->reference, got->body, box_width, box_height)) results->push(std::move(*result));
            downloads->finished(job->reference);
            continue;
        }
        results->push(fetch_picture(client, *pictures, *downloads, *job, box_width, box_height));
        downloads->finished(job->reference);
    }
}

std::optional<ImageView> image_for(ImageCache& cache, const std::string& server, const std::string& reference,
                                   float distance) {
    if (reference.empty()) return std::nullopt;
    if (auto it = cache.entries.find(reference); it != cache.entries.end()) {
        ImageState& state = it->second;
        const bool close_by = distance <= KEEP_SCREENS * cache.screen_height;
        state.distance = distance;
        state.asked_frame = cache.frame;
        if (close_by) {
            state.near_at = cache.frame_time;
            state.near_frame = cache.frame;
        }
        if (state.kind == ImageState::Kind::Ready) return ImageView{state.texture->ref(), state.size};
        if (state.kind == ImageState::Kind::Released) {
            // Far pictures stay let go; one nearing the view is made again before it is reached.
            if (!close_by) return std::nullopt;
            state.kind = ImageState::Kind::Loading;
            cache.downloads->add(reference, state.url, distance, true, state.compressed);
        } else if (state.kind == ImageState::Kind::Waiting) {
            const bool link_back = state.link_lost && !cache.links->down(state.origin);
            if (cache.frame_time < state.retry_at && !link_back) {
                cache.next_retry = std::min(cache.next_retry.value_or(state.retry_at), state.retry_at);
                return std::nullopt;
            }
            state.kind = ImageState::Kind::Loading;
            cache.downloads->add(reference, state.url, distance);
        } else if (state.kind == ImageState::Kind::Loading) {
            cache.downloads->want(reference, distance);
        }
        if (state.kind == ImageState::Kind::Loading) cache.loading_in_view |= distance == 0.0f;
        return std::nullopt;
    }
    ImageState state;
    state.url = image_url(server, reference);
    state.origin = origin_of(state.url);
    cache.downloads->add(reference, state.url, distance);
    cache.entries.emplace(reference, std::move(state));
    cache.loading_in_view |= distance == 0.0f;
    return std::nullopt;
}

float distance_from_view(ImVec2 min, ImVec2 max) {
    // The visible area is the clip rectangle: a column that grows with its content scrolls inside
    // its parent, and its own window rectangle spans every card.
    const ImDrawList* list = ImGui::GetWindowDrawList();
    const float top = list->GetClipRectMin().y;
    const float bottom = list->GetClipRectMax().y;
    return std::max({0.0f, min.y - bottom, top - max.y});
}

void release_far_pictures(ImageCache& cache, UiContext& ui) {
    const auto distant_now = [&](const ImageState& state) {
        return state.kind == ImageState::Kind::Ready && state.near_frame != cache.frame;
    };
    // Every frame: the usual case of a small catalogue, within the budget, builds nothing.
    std::size_t far_bytes = 0;
    for (const auto& [reference, state] : cache.entries)
        if (distant_now(state)) far_bytes += texture_bytes(state);
    if (far_bytes <= cache.budget) return;
    std::vector<ImageState*> distant;
    for (auto& [reference, state] : cache.entries)
        if (distant_now(state)) distant.push_back(&state);
    // The most recently near first, and of those near at the same time the nearest now (those no
    // screen asked for last): they keep their textures up to the budget.
    const auto now_distance = [&](const ImageState* s) {
        return s->asked_frame == cache.frame ? s->distance : std::numeric_limits<float>::max();
    };
    std::sort(distant.begin(), distant.end(), [&](const ImageState* a, const ImageState* b) {
        if (a->near_at != b->near_at) return a->near_at > b->near_at;
        return now_distance(a) < now_distance(b);
    });
    std::size_t kept = 0;
    std::optional<Clock::time_point> next_due;
    for (ImageState* state : distant) {
        const std::size_t bytes = texture_bytes(*state);
        if (kept + bytes <= cache.budget) {
            kept += bytes;
            continue;
        }
        const Clock::time_point due = state->near_at + cache.release_after;
        if (cache.frame_time < due) {
            kept += bytes;
            next_due = std::min(next_due.value_or(due), due);
            continue;
        }
        // Its disk copy or its compressed bytes make it again; where the cache has since dropped
        // the copy, it is downloaded again like any picture.
        state->kind = ImageState::Kind::Released;
        state->texture.reset();
        cache.heap_to_trim = true;
    }
    // Let go when due even if nothing else draws a frame by then: the window rests afterwards.
    if (next_due) ui.request_repaint_after(std::max(Clock::duration::zero(), *next_due - cache.frame_time));
}

void start_image_downloads(ImageCache& cache, UiContext& ui) {
    const auto on_disk = [&pictures = *cache.pictures](const std::string& url) { return pictures.has_copy(url); };
    for (int more = cache.downloads->workers_to_start(on_disk); more > 0; --more) {
        try {
            // The box in pixels: the display's scale decides how many a picture needs.
            std::thread(download_pictures, cache.downloads, cache.pictures, cache.log, cache.limits, px(layout::PICTURE_BOX_WIDTH),
                        px(layout::PICTURE_BOX_HEIGHT), cache.queue)
                .detach();
        } catch (const std::system_error&) {
            for (const std::string& reference : cache.downloads->worker_not_started())
                cache.entries[reference].kind = ImageState::Kind::Failed;
        }
    }
    // A worker hands its last picture over before it ends, so while any runs or a picture waits
    // the window keeps looking.
    const bool pictures_coming = cache.downloads->workers() > 0 || !cache.queue->empty();
    if (pictures_coming) ui.request_repaint_after(cache.loading_in_view ? PICTURE_POLL : PICTURE_POLL_OFF_SCREEN);
    // Between tries the window rests: one frame when the soonest is due, none before.
    if (cache.next_retry) ui.request_repaint_after(std::max(Clock::duration::zero(), *cache.next_retry - ui.now()));
    cache.next_retry.reset();  // the next frame's lookups say again what still waits
    // Once every picture asked for has arrived and been uploaded, the heap gives back what their
    // transfers and decoding used, and what textures let go held.
    // Textures let go count once the renderer has destroyed them.
    if (cache.heap_to_trim && !pictures_coming && cache.downloads->waiting() == 0 && cache.uploading.empty() &&
        ui.textures().empty()) {
        trim_heap();
        cache.heap_to_trim = false;
    }
}

void apply_image_results(ImageCache& cache, UiContext& ui) {
    std::erase_if(cache.uploading, [&](const std::string& reference) {
        const auto it = cache.entries.find(reference);
        return it == cache.entries.end() || !it->second.texture || it->second.texture->drop_cpu_copy();
    });
    cache.downloads->new_frame();
    cache.loading_in_view = false;
    cache.frame_time = ui.now();
    ++cache.frame;
    cache.screen_height = ImGui::GetIO().DisplaySize.y;
    int made = 0;
    while (made < TEXTURES_PER_FRAME) {
        auto result = cache.queue->try_pop();
        if (!result) break;
        cache.heap_to_trim = true;
        ImageState& state = cache.entries[result->reference];
        // An answer says the link works: pictures that failed on it may go again at once.
        if (result->link_works) cache.links->answered(state.origin);
        if (!result->image && state.kind == ImageState::Kind::Ready) continue;  // a check never blanks a picture
        // A check that brought a changed picture of one let go meanwhile: the disk has it for later.
        if (state.kind == ImageState::Kind::Released) continue;
        if (result->image) {
            make_ready(cache, state, *result, ui);
            ++made;
        } else if (result->transient) {
            state.kind = ImageState::Kind::Waiting;
            state.texture.reset();
            state.retry_at = cache.frame_time + cache.backoff.after(++state.failures);
            state.link_lost = !result->link_works;
            if (state.link_lost) cache.links->lost(state.origin);
        } else {
            state.kind = ImageState::Kind::Failed;
            state.texture.reset();
        }
    }
    if (made == TEXTURES_PER_FRAME && !cache.queue->empty()) ui.request_repaint();
    // The renderer uploads this frame's textures when it draws it, and a later frame frees their
    // CPU copies: the next look for pictures while downloads run, else one asked for here (nothing
    // else may come to draw it once the last pictures have arrived).
    if (!cache.uploading.empty() && cache.downloads->workers() == 0) ui.request_repaint();
}

void show_kept_pictures(ImageCache& cache, const std::string& server, const std::vector<std::string>& references,
                        UiContext& ui) {
    const float box_width = px(layout::PICTURE_BOX_WIDTH);
    const float box_height = px(layout::PICTURE_BOX_HEIGHT);
    std::vector<std::future<std::optional<ImageResult>>> reading;
    std::vector<std::string> read;
    for (const std::string& reference : references) {
        if (reference.empty() || cache.entries.count(reference)) continue;
        const std::string url = image_url(server, reference);
        if (!cache.pictures->has_copy(url)) continue;
        read.push_back(reference);
        ImageState& state = cache.entries[reference];
        state.url = url;
        state.origin = origin_of(url);
        try {
            reading.push_back(std::async(std::launch::async, [&cache, reference, url, box_width, box_height] {
                return read_kept_copy(*cache.pictures, *cache.downloads, reference, url, box_width, box_height);
            }));
        } catch (const std::system_error&) {
            // No thread to read it on: the downloads will, a frame later.
        }
    }
    for (auto& r : reading)
        if (std::optional<ImageResult> result = r.get()) make_ready(cache, cache.entries[result->reference], *result, ui);
    // A copy that could not be read or decoded is asked for like any picture not yet seen.
    for (const std::string& reference : read)
        if (cache.entries.at(reference).kind != ImageState::Kind::Ready) cache.entries.erase(reference);
}

void ensure_logo(std::optional<Texture>& logo, UiContext& ui) {
    if (logo) return;
    auto image = decode_image(logo_png());
    if (!image) image = RgbaImage{1, 1, {0, 0, 0, 0}};
    logo.emplace("logo", std::move(*image), ui.textures());
}

}  // namespace orvel
