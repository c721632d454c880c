/*
 * Watches the session bus from a thread of its own and calls reader_on once when a status property
 * says that assistive technology is on. run connects to the first socket from session_bus_sockets
 * that accepts, authenticates, subscribes to changes, asks for the current status, and then reads
 * messages until one says yes. Link holds the received bytes across authentication and the message
 * loop, so nothing that arrives early is lost. A byte in the wake pipe, written by the destructor,
 * ends the wait. If the connection cannot be made or is lost, the thread ends without calling
 * reader_on.
 */
#include "access/atk/reader_watch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "access/atk/bus_message.hpp"
#include "files/file_handle.hpp"

namespace orvel::access {

namespace {

constexpr const char* STATUS_NAME = "org.a11y.Bus";
constexpr const char* STATUS_PATH = "/org/a11y/bus";
constexpr const char* STATUS_INTERFACE = "org.a11y.Status";
// A message to this connection larger than any answer it waits for is read past, not kept.
constexpr std::size_t MAX_KEPT_MESSAGE = 1u << 20;

// Undoes the %XX escapes of a bus address: "/tmp/a%2cb" becomes "/tmp/a,b". A percent sign without
// two hex digits after it is kept as it stands.
std::string unescape(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size()) {
            const std::string hex(value.substr(i + 1, 2));
            char* end = nullptr;
            const long byte = std::strtol(hex.c_str(), &end, 16);
            if (end == hex.c_str() + 2) {
                out.push_back(static_cast<char>(byte));
                i += 2;
                continue;
            }
        }
        out.push_back(value[i]);
    }
    return out;
}

// Returns a connected descriptor that the caller owns, or -1. An address that starts with a nul
// byte names an abstract socket, which has no file.
int connect_to(const std::string& address) {
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // Equal size is refused too, to leave room for a path's closing nul.
    if (address.empty() || address.size() >= sizeof(sa.sun_path)) return -1;
    std::memcpy(sa.sun_path, address.data(), address.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // An abstract name is exactly as long as the length says, so a nul counted at its end would
    // name another socket. A path counts its nul.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size() +
                                               (address[0] == '\0' ? 0 : 1));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        // With MSG_NOSIGNAL a closed peer gives an error here instead of SIGPIPE, which by default
        // ends the whole process. A send may also take just part of the bytes, hence the loop.
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The connection's reading side: waits for bytes on the socket unless the watch is told to end.
class Link {
public:
    Link(int fd, int wake) : fd_(fd), wake_(wake) {}

    // Reads more into `in`; false once the peer has gone or the watch must end.
    bool read_more() {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
        for (;;) {
            const int n = ::poll(fds, 2, -1);
            if (n < 0 && errno == EINTR) continue;
            // The wake pipe is looked at before the socket, so a request to stop wins over waiting
            // data. Its byte is not read out, so later calls fail as well.
            if (n <= 0 || fds[1].revents) return false;
            break;
        }
        char chunk[4096];
        const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got <= 0) return false;
        in.insert(in.end(), chunk, chunk + got);
        return true;
    }

    std::vector<std::uint8_t> in;

private:
    int fd_;
    int wake_;
};

// The server's answer to AUTH: "OK <guid>" lets the client go on.
bool authenticate(int fd, Link& link) {
    // The length is given because the text begins with the nul byte that the protocol wants ahead
    // of AUTH; as a plain C string it would be empty.
    std::string auth("\0AUTH EXTERNAL ", 15);
    const std::string uid = std::to_string(::getuid());
    static const char* digits = "0123456789abcdef";
    // The user id goes as the hex of its decimal digits: 1000 is sent as 31303030.
    for (const unsigned char c : uid) {
        auth.push_back(digits[c >> 4]);
        auth.push_back(digits[c & 15]);
    }
    auth += "\r\n";
    if (!send_all(fd, auth.data(), auth.size())) return false;
    for (;;) {
        // Taken anew on each round, since read_more may move the buffer that it points into.
        const std::string_view seen(reinterpret_cast<const char*>(link.in.data()), link.in.size());
        const std::size_t end = seen.find("\r\n");
        if (end != std::string_view::npos) {
            const bool ok = seen.substr(0, 3) == "OK ";
            // Removes just the answer line; whatever follows it stays in the buffer for the
            // message loop.
            link.in.erase(link.in.begin(), link.in.begin() + static_cast<std::ptrdiff_t>(end + 2));
            return ok && send_all(fd, "BEGIN\r\n", 7);
        }
        // Gives up on a peer that sends more than 512 bytes without ending its line.
        if (link.in.size() > 512 || !link.read_more()) return false;
    }
}

}  // namespace

// Lists the sockets in the address's order, abstract ones marked by a leading nul for connect_to.
// "unix:path=/run/user/1000/bus,guid=ab" gives one entry, /run/user/1000/bus. A non-empty
// DBUS_SESSION_BUS_ADDRESS decides alone: even if it names no usable socket, the runtime directory
// is not tried.
std::vector<std::string> session_bus_sockets() {
    std::vector<std::string> sockets;
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) {
        std::string_view rest(address);
        while (!rest.empty()) {
            const std::size_t semi = rest.find(';');
            std::string_view one = rest.substr(0, semi);
            rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
            if (one.substr(0, 5) != "unix:") continue;
            one.remove_prefix(5);
            while (!one.empty()) {
                const std::size_t comma = one.find(',');
                const std::string_view pair = one.substr(0, comma);
                one = comma == std::string_view::npos ? std::string_view() : one.substr(comma + 1);
                // Unescaped after the split, so an escaped comma or semicolon stays part of the
                // name.
                if (pair.substr(0, 5) == "path=")
                    sockets.push_back(unescape(pair.substr(5)));
                else if (pair.substr(0, 9) == "abstract=")
                    sockets.push_back(std::string(1, '\0') + unescape(pair.substr(9)));
            }
        }
        return sockets;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) {
        const std::string path = std::string(runtime) + "/bus";
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) sockets.push_back(path);
    }
    return sockets;
}

// reader_on runs on the watch's thread and must not destroy the watch, because a thread cannot
// join itself. Without a pipe no thread is started, as there would be no way to stop it.
ReaderWatch::ReaderWatch(std::function<void()> reader_on) : reader_on_(std::move(reader_on)) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    wake_read_ = FileDescriptor(ends[0]);
    wake_write_ = FileDescriptor(ends[1]);
    // Started last, once the pipe ends that run and the destructor use are in place.
    thread_ = std::thread([this] { run(); });
}

ReaderWatch::~ReaderWatch() {
    if (!thread_.joinable()) return;
    // Any byte will do: read_more looks at whether the pipe is readable, not at what it holds. If
    // the thread has already ended, the byte just stays there.
    const char stop = 1;
    while (::write(wake_write_.get(), &stop, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
}

void ReaderWatch::run() {
    int connected = -1;
    for (const std::string& socket : session_bus_sockets())
        if ((connected = connect_to(socket)) >= 0) break;
    if (connected < 0) return;
    const FileDescriptor fd(connected);
    Link link(fd.get(), wake_read_.get());
    if (!authenticate(fd.get(), link)) return;

    // Raised before each use, because D-Bus does not allow serial 0. Hello gets 1, the two
    // AddMatch calls 2 and 3, and the first status reads 4 and 5.
    std::uint32_t serial = 0;
    std::vector<std::uint32_t> asked;  // the serials of the status reads not yet answered
    const auto call = [&](bus::Call c) {
        const auto bytes = bus::encode(c, ++serial);
        return send_all(fd.get(), bytes.data(), bytes.size());
    };
    const auto ask_status = [&] {
        for (const char* property : {"IsEnabled", "ScreenReaderEnabled"}) {
            if (!call({STATUS_NAME, STATUS_PATH, "org.freedesktop.DBus.Properties", "Get",
                       {STATUS_INTERFACE, property}}))
                return false;
            // After a call, serial is still the one just sent, which the reply will name.
            asked.push_back(serial);
        }
        return true;
    };
    const std::string status_changes = std::string("type='signal',interface='org.freedesktop.DBus.Properties',") +
                                       "member='PropertiesChanged',path='" + STATUS_PATH + "',arg0='" +
                                       STATUS_INTERFACE + "'";
    // The status's service may start later (with the reader that asks for it): asked again then.
    const std::string status_owner = std::string("type='signal',sender='org.freedesktop.DBus',") +
                                     "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" +
                                     STATUS_NAME + "'";
    const char* bus_name = "org.freedesktop.DBus";
    const char* bus_path = "/org/freedesktop/DBus";
    // The bus wants Hello before anything else. The subscriptions come before the status reads, so
    // a change between the two is not missed. Replies to these first three calls are not in
    // `asked` and are passed over.
    if (!call({bus_name, bus_path, bus_name, "Hello", {}}) ||
        !call({bus_name, bus_path, bus_name, "AddMatch", {status_changes}}) ||
        !call({bus_name, bus_path, bus_name, "AddMatch", {status_owner}}) || !ask_status())
        return;

    std::size_t skipping = 0;  // bytes of an oversized message still to read past
    for (;;) {
        if (skipping > 0) {
            const std::size_t n = std::min(skipping, link.in.size());
            link.in.erase(link.in.begin(), link.in.begin() + static_cast<std::ptrdiff_t>(n));
            skipping -= n;
        }
        std::optional<std::size_t> size;
        while (skipping == 0 && (size = bus::message_size(link.in.data(), link.in.size()))) {
            if (*size == 0) return;  // not a message: the stream cannot be followed any further
            if (*size > MAX_KEPT_MESSAGE) {
                // Counted from the message's first byte, which is still in the buffer. For a
                // message of 2,000,000 bytes with 4,096 buffered, the next round drops those and
                // leaves 1,995,904 to go.
                skipping = *size;
                break;
            }
            if (link.in.size() < *size) break;
            const auto message = bus::decode(link.in.data(), *size);
            link.in.erase(link.in.begin(), link.in.begin() + static_cast<std::ptrdiff_t>(*size));
            // A message that fails to decode is dropped whole; its size was known, so the next one
            // still starts in the right place.
            if (!message) continue;
            bool on = false;
            if (message->kind == bus::Kind::MethodReturn || message->kind == bus::Kind::Error) {
                for (auto it = asked.begin(); it != asked.end(); ++it) {
                    if (*it != message->reply_serial) continue;
                    // Answered either way: an error or a false value also takes the serial off the
                    // list, and the watch goes on waiting for a change.
                    asked.erase(it);
                    on = bus::get_reply_bool(*message).value_or(false);
                    break;
                }
            } else if (const auto changed = bus::properties_changed(*message)) {
                // Compared again despite the match rule, since a signal addressed straight to this
                // connection arrives without one.
                if (message->path == STATUS_PATH && changed->interface == STATUS_INTERFACE)
                    for (const auto& [name, value] : changed->booleans)
                        on = on || ((name == "IsEnabled" || name == "ScreenReaderEnabled") && value);
            } else if (const auto owner = bus::name_owner_changed(*message)) {
                // An empty new owner means that the service has gone, so there is nothing to ask.
                if (owner->name == STATUS_NAME && !owner->new_owner.empty() && !ask_status()) return;
            }
            // One true property is enough. Returning right after the call is what keeps it to a
            // single call per watch.
            if (on) {
                reader_on_();
                return;
            }
        }
        if (!link.read_more()) return;
    }
}

}  // namespace orvel::access
