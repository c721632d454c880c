// The two ways results travel from background threads to the window thread: a one-shot channel per
// request, and the one image queue shared by every download.
#pragma once
#include "app/layer.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "image/image.hpp"
#include "net/messages.hpp"

namespace orvel {

// Receiving end of a one-shot result channel. A task that ends without sending breaks the promise,
// which the receiver reports as Ended instead of waiting forever.
class ResultReceiver {
public:
    enum class Poll { Waiting, Arrived, Ended };

    explicit ResultReceiver(std::future<Msg> future) : future_(std::move(future)) {}

    // Non-blocking. On Arrived, `out` holds the message.
    Poll try_receive(std::optional<Msg>& out) {
        if (future_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return Poll::Waiting;
        try {
            out = future_.get();
            return Poll::Arrived;
        } catch (const std::future_error&) {
            return Poll::Ended;
        }
    }

private:
    std::future<Msg> future_;
};

// Sending end, moved into the task. Sending after the receiver is gone is harmless.
class ResultSender {
public:
    ResultSender() = default;
    explicit ResultSender(std::promise<Msg> promise) : promise_(std::move(promise)) {}
    void send(Msg msg) { promise_.set_value(std::move(msg)); }

private:
    std::promise<Msg> promise_;
};

inline std::pair<ResultReceiver, ResultSender> make_result_channel() {
    std::promise<Msg> promise;
    ResultReceiver rx(promise.get_future());
    return {std::move(rx), ResultSender(std::move(promise))};
}

// One downloaded picture, decoded and reduced to the size it is drawn at; absent when the download
// or the decoding failed. `width` x `height` is the picture's own size, for aspect ratios.
struct ImageResult {
    std::string reference;
    std::optional<RgbaImage> image;
    int width = 0;
    int height = 0;
    bool transient = false;   // no picture because of the link or the server: worth asking again
    bool link_works = false;  // the server answered this download (it did not fail on the link)
    // The downloaded bytes, where no disk copy was kept of them: what the picture is made again from
    // once its texture has been let go.
    std::shared_ptr<const std::vector<std::uint8_t>> compressed;
};

// Many senders (one per download thread), one receiver (the window thread).
class ImageQueue {
public:
    void push(ImageResult result) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(result));
    }
    bool empty() { return size() == 0; }
    std::size_t size() {
        std::lock_guard lock(mutex_);
        return items_.size();
    }
    std::optional<ImageResult> try_pop() {
        std::lock_guard lock(mutex_);
        if (items_.empty()) return std::nullopt;
        ImageResult r = std::move(items_.front());
        items_.pop_front();
        return r;
    }

private:
    std::mutex mutex_;
    std::deque<ImageResult> items_;
};

}  // namespace orvel
