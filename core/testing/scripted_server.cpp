/*
 * Answers HTTP requests with whatever a script returns for them, over connections that stay open
 * for more. serve() collects bytes until a whole request is there, records it in seen_, then asks
 * script_ for the answer. mutex_ guards seen_ between the connection threads and the callers of
 * requests() and count(). The script runs outside that lock, possibly on several connection
 * threads at once.
 */
#include "scripted_server.hpp"

#include <cctype>
#include <string>

namespace orvel::testing {
namespace {

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The length a request head declares for its body; 0 when it declares none.
std::size_t declared_length(const std::string& head) {
    const std::string low = lower(head);
    // The leading line break ties the match to the start of a header line, so a name that merely
    // ends in content-length is not taken.
    const auto at = low.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    // 17 is the length of the searched text, line break and colon included; stoul() skips the
    // space after it and stops at the line's end.
    return static_cast<std::size_t>(std::stoul(low.substr(at + 17)));
}

const char* reason_of(int code) {
    switch (code) {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        default: return "Answer";
    }
}

}  // namespace

std::string http_answer(int code, const std::string& headers, const std::string& body) {
    // Content-Length follows headers directly, so headers must be empty or have every line, the
    // last too, end in CRLF.
    return "HTTP/1.1 " + std::to_string(code) + " " + reason_of(code) + "\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

ScriptedServer::ScriptedServer(Script script)
    : script_(std::move(script)), listener_("scripted server", [this](RawSocket client, int index) { serve(client, index); }) {}

ScriptedServer::~ScriptedServer() = default;

std::string ScriptedServer::url() const { return "http://127.0.0.1:" + std::to_string(port()); }

std::vector<ScriptedServer::Seen> ScriptedServer::requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

std::size_t ScriptedServer::count(const std::string& method, const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const Seen& s : seen_) n += s.method == method && s.path == path ? 1 : 0;
    return n;
}

void ScriptedServer::serve(RawSocket client, int index) {
    std::string pending;
    char buffer[16384];
    while (!listener_.stopping()) {
        // One whole request: the head, then as many body bytes as it declares.
        const auto head_end = pending.find("\r\n\r\n");
        if (head_end != std::string::npos) {
            const std::string head = pending.substr(0, head_end);
            // With the head ending at 60 and a declared length of 5, total is 60 + 4 + 5 = 69, and
            // the request waits until 69 bytes are in pending.
            const std::size_t total = head_end + 4 + declared_length(head);
            if (pending.size() >= total) {
                Seen seen;
                seen.connection = index;
                const auto first_space = head.find(' ');
                const auto second_space = head.find(' ', first_space + 1);
                seen.method = head.substr(0, first_space);
                // In "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path is the 2 characters
                // from 4.
                seen.path = head.substr(first_space + 1, second_space - first_space - 1);
                seen.body = pending.substr(head_end + 4, total - head_end - 4);
                // Bytes beyond this request belong to the next one and stay in pending.
                pending.erase(0, total);
                {
                    std::lock_guard lock(mutex_);
                    // Recorded before the script runs, so a request shows in requests() even while
                    // its answer is held back.
                    seen_.push_back(seen);
                }
                const std::optional<std::string> answer = script_(seen);
                // A script that returns no answer ends the connection without a reply.
                if (!answer || !send_all(client, answer->data(), answer->size())) break;
                // Goes back to pending before waiting on the socket, since the next request may
                // already have been read.
                continue;
            }
        }
        if (!readable(client)) continue;
        const long n = receive(client, buffer, sizeof buffer);
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
    }
    close_socket(client);
}

}  // namespace orvel::testing
