// Which catalogue pictures download next: a few at a time, those drawn on or nearest the visible
// part of the screen first. The window thread says what it draws; a few download workers take the
// next picture as soon as they are done with one, without waiting for a frame.
#pragma once
#include "app/layer.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/api_client.hpp"

namespace orvel {

class DownloadQueue {
public:
    // Browsers open about as many connections per host; a service that limits connections per
    // client must not see hundreds at once.
    static constexpr int IN_FLIGHT_MAX = 6;
    // While a picture on screen waits for the network or downloads, pictures off screen leave the
    // link to it but for this many. On a slow link every byte they take delays what the user sees:
    // one prefetch beside three pictures on screen made the first screen a third slower at 2 Mbit/s
    // (bench/README.md, "Bad links"), and the link is full without it.
    static constexpr int PREFETCH_BESIDE_VIEW = 0;

    // Whether a copy of a URL is kept on disk, from memory.
    using OnDisk = std::function<bool(const std::string& url)>;

    struct Job {
        std::string reference;
        std::string url;
        // Set for a picture already drawn from its disk copy: ask whether it is still current.
        std::optional<Validators> held;
        bool on_disk = false;  // a copy is listed: read it before asking the network
        // A picture let go and asked for again: its disk copy was checked when it was first
        // shown, so it is read without asking the server; `compressed`, where no copy is kept,
        // is decoded instead.
        bool again = false;
        std::shared_ptr<const std::vector<std::uint8_t>> compressed;
    };

    // Window thread, once per frame before the screens ask for pictures.
    void new_frame();
    // Window thread: a reference seen for the first time, drawn `distance` pixels away from the
    // visible area (0: on screen).
    void add(const std::string& reference, std::string url, float distance, bool again = false,
             std::shared_ptr<const std::vector<std::uint8_t>> compressed = {});
    // Window thread: a reference drawn again this frame; one still waiting moves to its new
    // distance, and so does one downloading (it decides whether the screen still waits).
    void want(const std::string& reference, float distance);
    // Window thread: how many workers to start now (they count as running from here on): as many
    // as there are jobs a worker may take now (see next_job).
    int workers_to_start(const OnDisk& on_disk = {});
    // Window thread: a worker counted by workers_to_start() could not be started. When none is
    // left running, the references still waiting are handed back (they will never download).
    std::vector<std::string> worker_not_started();

    // Worker: a picture drawn from disk whose copy the server must confirm. Such checks wait until
    // every picture asked for has been read or downloaded: a current copy changes nothing on screen.
    void recheck(const std::string& reference, std::string url, Validators held);

    // Worker: the next download, or nothing, and then the worker counts as ended. Those drawn in
    // the latest frames come first, nearest first, then in the order they were asked; then the
    // rechecks in the order they came. While the screen waits for a picture from the network, only
    // pictures on screen, disk copies and PREFETCH_BESIDE_VIEW others are handed out; a worker
    // finding nothing else ends, and the frames start workers again once more may go.
    // `on_disk` tells, from memory, whether a copy of a URL is kept; it is asked here, in the order
    // jobs are handed out, so downloads reach the network in that order too.
    std::optional<Job> next_job(const OnDisk& on_disk = {});
    // Worker: the job taken by next_job is done (its result is pushed).
    void finished(const std::string& reference);

    // Workers running, each with a download or about to take one.
    int workers() const;
    std::size_t waiting() const;

private:
    struct Wanted {
        std::string url;
        float distance = 0.0f;
        unsigned long frame = 0;
        unsigned long order = 0;
        std::optional<bool> kept;  // whether a disk copy is listed, once asked
        bool again = false;
        std::shared_ptr<const std::vector<std::uint8_t>> compressed;
    };
    struct Running {
        float distance = 0.0f;
        bool on_link = true;  // a download or a check, not a disk read
    };
    // Workers ask in the middle of frames too, so a reference the last whole frame drew still
    // counts as drawn until the current frame has passed it.
    bool drawn_lately(const Wanted& w) const { return w.frame + 1 >= frame_; }
    bool in_view(const Wanted& w) const { return drawn_lately(w) && w.distance <= 0.0f; }
    // Whether a picture on screen waits for or holds the link, and how many off-screen transfers do.
    bool view_waits_locked() const;
    int prefetching_locked() const;
    // Whether a disk copy of the job is listed: asked once per job, since the queue is looked
    // through on every frame and by every worker.
    static bool kept_locked(Wanted& w, const OnDisk& on_disk);
    // Whether the job may start now: always, unless the view waits and it would take the link.
    bool may_start_locked(Wanted& w, bool view_waits, bool prefetch_free, const OnDisk& on_disk) const;

    mutable std::mutex mutex_;
    std::unordered_map<std::string, Wanted> waiting_;
    std::unordered_map<std::string, Running> running_;
    std::vector<Job> rechecks_;
    unsigned long frame_ = 0;
    unsigned long asked_ = 0;
    int workers_ = 0;
};

}  // namespace orvel

namespace orvel {

// Textures made per frame at most, so a burst of arrivals spreads over frames instead of stalling one.
inline constexpr int TEXTURES_PER_FRAME = 4;
// While downloads run, the window looks for arrived pictures this often: arrivals are gathered
// into a few frames instead of waking the window for each one. Pictures drawn off the screen
// change nothing the user sees until they are scrolled to, so while only those are loading the
// window looks less often.
inline constexpr std::chrono::milliseconds PICTURE_POLL{100};
inline constexpr std::chrono::milliseconds PICTURE_POLL_OFF_SCREEN{250};

}  // namespace orvel
