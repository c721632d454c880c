/*
 * Starts chromedriver as a child process and drives one browser session through it by JSON over
 * HTTP on 127.0.0.1. The constructor spawns the driver, polls it until it is ready, then creates
 * the session whose id goes into the path of the later requests. Those requests go through call(),
 * which resets and sets the shared error_, so open() and click() read their result from it
 * straight afterwards. The destructor undoes this in reverse order.
 */
#include "web_driver.hpp"

#include "free_port.hpp"
#include "image/image.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program; it is passed on so that the child inherits the
// environment.
extern char** environ;

namespace orvel::demo::test_support {

namespace {

using nlohmann::json;

// The W3C name of an element reference in WebDriver replies.
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

}  // namespace

std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty PATH entry means the current directory: "/a::/b" tries /a, then ".", then /b.
        std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

WebDriver::WebDriver(const std::string& chromedriver, const std::string& chromium,
                     const std::filesystem::path& profile_dir) {
    int port = testing::free_loopback_port();
    if (port == 0) {
        error_ = "no free port";
        return;
    }
    std::vector<std::string> args{chromedriver, "--port=" + std::to_string(port)};
    std::vector<char*> argv;
    // argv only borrows the strings' buffers, so args must stay unchanged and alive until the
    // spawn returns.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    // Descriptors 1 and 2 are redirected in the child alone, which keeps the driver's output out
    // of the caller's.
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    int spawned = posix_spawn(&driver_pid_, chromedriver.c_str(), &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) {
        // The pid is unspecified after a failed spawn; -1 keeps the destructor from signalling it.
        driver_pid_ = -1;
        error_ = "cannot start " + chromedriver;
        return;
    }

    http_ = std::make_unique<httplib::Client>("127.0.0.1", port);
    http_->set_connection_timeout(2, 0);
    http_->set_read_timeout(60, 0);  // starting the browser takes seconds on a busy machine
    // Until the driver listens, Get yields no result, which counts as not ready and is tried
    // again.
    bool ready = eventually([&] {
        auto res = http_->Get("/status");
        return res && res->status == 200 &&
               json::parse(res->body, nullptr, false).value(json::json_pointer("/value/ready"), false);
    });
    if (!ready) {
        error_ = "chromedriver did not become ready on port " + std::to_string(port);
        return;
    }

    json flags = {"--headless",         "--disable-gpu",           "--no-first-run",
                  "--disable-sync",     "--disable-quic",          "--disable-background-networking",
                  "--disable-dev-shm-usage", "--disable-component-update", "--window-size=1200,700",
                  "--user-data-dir=" + profile_dir.string()};
    if (::geteuid() == 0) flags.push_back("--no-sandbox");  // Chromium refuses to run as root otherwise
    json caps = {{"capabilities",
                  {{"alwaysMatch", {{"goog:chromeOptions", {{"binary", chromium}, {"args", flags}}}}}}}};
    json value = call("POST", "/session", caps);
    if (value.is_object() && value.contains("sessionId") && value["sessionId"].is_string()) {
        session_ = value["sessionId"].get<std::string>();
    } else if (error_.empty()) {
        error_ = "no session: " + value.dump();
    }
}

WebDriver::~WebDriver() {
    // The session must end first, because the request is answered by the driver that is stopped
    // next. waitpid then reaps the child so no zombie remains.
    if (!session_.empty()) call("DELETE", "/session/" + session_);
    if (driver_pid_ > 0) {
        ::kill(driver_pid_, SIGTERM);
        ::waitpid(driver_pid_, nullptr, 0);
    }
}

// A null return is ambiguous: a script that returns nothing also gives null, with error_ left
// empty. Only error_ tells failure from such a result.
json WebDriver::call(const std::string& method, const std::string& path, const json& body) {
    error_.clear();
    if (!http_) return nullptr;
    httplib::Result res = method == "GET"      ? http_->Get(path)
                          : method == "DELETE" ? http_->Delete(path)
                                               : http_->Post(path, body.is_null() ? "{}" : body.dump(), "application/json");
    if (!res) {
        error_ = method + " " + path + ": no answer";
        return nullptr;
    }
    // Parsing without exceptions turns a malformed body into a discarded value, which is not an
    // object, so value becomes null.
    json reply = json::parse(res->body, nullptr, false);
    json value = reply.is_object() && reply.contains("value") ? reply["value"] : json();
    if (res->status != 200) {
        error_ = method + " " + path + " -> " + std::to_string(res->status) + " " + value.dump();
        return nullptr;
    }
    return value;
}

bool WebDriver::open(const std::string& url) {
    call("POST", "/session/" + session_ + "/url", {{"url", url}});
    return error_.empty();
}

json WebDriver::run(const std::string& script) {
    return call("POST", "/session/" + session_ + "/execute/sync", {{"script", script}, {"args", json::array()}});
}

std::string WebDriver::find(const std::string& xpath) {
    json value = call("POST", "/session/" + session_ + "/element", {{"using", "xpath"}, {"value", xpath}});
    error_.clear();  // "no such element" is an answer here, not a failure
    return value.is_object() ? value.value(kElementKey, "") : "";
}

bool WebDriver::click(const std::string& element) {
    call("POST", "/session/" + session_ + "/element/" + element + "/click", json::object());
    return error_.empty();
}

std::vector<std::uint8_t> WebDriver::screenshot() {
    json value = call("GET", "/session/" + session_ + "/screenshot");
    if (!value.is_string()) return {};
    return decode_base64(value.get<std::string>()).value_or(std::vector<std::uint8_t>{});
}

}  // namespace orvel::demo::test_support
