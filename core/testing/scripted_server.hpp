// A bare HTTP/1.1 server on 127.0.0.1 whose every answer a test writes by hand: each request is read
// whole (head and Content-Length body) and handed to the script, which answers with raw bytes and
// keeps the connection open for the next request, or with nothing and closes the connection
// unanswered, as a server that went down mid-request would. httplib cannot do the latter.
#pragma once
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "raw_listener.hpp"

namespace orvel::testing {

class ScriptedServer {
public:
    // One request as it arrived.
    struct Seen {
        int connection = 0;  // 0 for the first connection accepted, 1 for the next, ...
        std::string method;
        std::string path;
        std::string body;
    };
    // The bytes to send back, or nothing to close the connection without a word.
    using Script = std::function<std::optional<std::string>(const Seen&)>;

    explicit ScriptedServer(Script script);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int port() const { return listener_.port(); }
    std::string url() const;  // "http://127.0.0.1:<port>"
    std::vector<Seen> requests() const;
    std::size_t count(const std::string& method, const std::string& path) const;
    int connections() const { return listener_.connections(); }

private:
    void serve(RawSocket client, int index);

    Script script_;
    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
    // Last, so that it is gone, with every connection's thread, before what they use.
    RawListener listener_;
};

// "HTTP/1.1 <code> <reason>" with the given extra header lines (each ending in "\r\n"), a
// Content-Length and the body; the connection stays open.
std::string http_answer(int code, const std::string& headers = {}, const std::string& body = {});

}  // namespace orvel::testing
