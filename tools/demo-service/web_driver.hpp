// A headless Chromium driven through chromedriver's WebDriver HTTP API on loopback, for tests of
// the operator page in a real browser.
#pragma once
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvel::demo::test_support {

// The full path of a program found on PATH; empty when there is none.
std::string find_program(const std::string& name);

class WebDriver {
public:
    // Starts chromedriver on a free loopback port and opens one browser session with a fresh
    // profile in profile_dir. Check ok() (and error()) before use.
    WebDriver(const std::string& chromedriver, const std::string& chromium, const std::filesystem::path& profile_dir);
    ~WebDriver();  // ends the session (closing the browser) and stops chromedriver
    WebDriver(const WebDriver&) = delete;
    WebDriver& operator=(const WebDriver&) = delete;

    bool ok() const { return !session_.empty(); }
    const std::string& error() const { return error_; }

    bool open(const std::string& url);
    // The value a script returns (`return ...;` in the body of a function); null on failure.
    nlohmann::json run(const std::string& script);
    // The element reference of the first match of an XPath expression; empty when none.
    std::string find(const std::string& xpath);
    bool click(const std::string& element);
    // PNG bytes of the visible page; empty on failure.
    std::vector<std::uint8_t> screenshot();

private:
    // The reply's `value`; null (and error_ set) when the status is not 200.
    nlohmann::json call(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr);

    pid_t driver_pid_ = -1;
    std::unique_ptr<httplib::Client> http_;
    std::string session_;
    std::string error_;
};

// Asks `probe` every 100 ms until it answers true or the time is up; its last answer.
template <typename Probe>
bool eventually(Probe probe, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!probe()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

}  // namespace orvel::demo::test_support
