// Which catalogue pictures download next: a few at a time, those drawn on or nearest the visible
// part of the screen first. Window thread only.
#pragma once
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvel {

class DownloadQueue {
public:
    // Browsers open about as many connections per host; a service that limits connections per
    // client must not see hundreds at once.
    static constexpr int IN_FLIGHT_MAX = 6;

    // Once per frame, before the screens ask for pictures.
    void new_frame() { ++frame_; }
    // A reference the screens draw `distance` points away from the visible area (0: on screen). A
    // new reference joins the queue; one still waiting moves to its new distance; one already
    // started is left alone.
    void want(const std::string& reference, float distance, bool is_new);
    // The reference to start now, or nothing while IN_FLIGHT_MAX are running or none waits. Those
    // asked for in the current frame come first, nearest first, then in the order they were asked.
    std::optional<std::string> start_next();
    // A started download has handed its result back (or could not be started).
    void finished() { --in_flight_; }

    int in_flight() const { return in_flight_; }
    std::size_t waiting() const { return waiting_.size(); }

private:
    struct Wanted {
        float distance = 0.0f;
        unsigned long frame = 0;
        unsigned long order = 0;
    };
    std::unordered_map<std::string, Wanted> waiting_;
    unsigned long frame_ = 0;
    unsigned long asked_ = 0;
    int in_flight_ = 0;
};

}  // namespace orvel

namespace orvel {

// The largest box a catalogue picture is drawn into, in points: a wall card across the full
// 720-point column (0.46 x 720 high); the product page's banners are smaller. Pictures are kept at
// no more pixels than it takes to cover it at the display's scale (px()).
inline constexpr float PICTURE_BOX_WIDTH = 720.0f;
inline constexpr float PICTURE_BOX_HEIGHT = 331.2f;
// Textures made per frame at most, so a burst of arrivals spreads over frames instead of stalling one.
inline constexpr int TEXTURES_PER_FRAME = 4;
// While downloads run, the window looks for arrived pictures this often: arrivals are gathered
// into a few frames instead of waking the window for each one.
inline constexpr std::chrono::milliseconds PICTURE_POLL{100};

}  // namespace orvel
