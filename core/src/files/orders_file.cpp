/*
 * Keeps the orders of several accounts in one JSON file that more than one running copy of the
 * program may read and write. Loading takes the lock, reads the text and parses it; text that does
 * not parse is renamed out of the way, and a file that cannot be read is left alone. Saving does
 * the same load under one lock, merges what it found with the caller's book and writes the result,
 * so orders added by another copy are not lost. In memory an OrdersBook maps an owner, an email
 * with a service, to a list with the newest order first and at most ORDERS_KEPT long.
 */
#include "files/orders_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <nlohmann/json.hpp>

#include "files/atomic_replace.hpp"
#include "files/file_handle.hpp"
#include "files/local_files.hpp"

namespace orvel {

namespace {

using nlohmann::json;

// The optional members are written just when they say something; record_from accepts their
// absence. The identifier is written even when empty, because reading requires the key.
json record_json(const OrderRecord& r) {
    json o = json::object();
    o["orderId"] = r.order_id;
    o["app"] = r.app;
    o["product"] = r.product;
    o["plan"] = r.plan;
    if (r.amount) o["amount"] = *r.amount;
    o["created"] = r.created;
    o["status"] = r.status;
    if (r.dismissed) o["dismissed"] = true;
    if (r.qr) o["qr"] = *r.qr;
    if (!r.note.empty()) o["note"] = r.note;
    return o;
}

// The return value says whether the text is acceptable, not whether the key was found. A missing
// optional key returns true and leaves `out` as it was, which parse_orders uses to keep its
// default service.
bool read_string(const json& o, const char* key, std::string& out, bool required) {
    const auto it = o.find(key);
    if (it == o.end()) return !required;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// One member of the wrong type refuses the whole record. Unknown members, such as the "service"
// that parse_orders reads by itself, are passed over.
std::optional<OrderRecord> record_from(const json& o) {
    if (!o.is_object()) return std::nullopt;
    OrderRecord r;
    if (!read_string(o, "orderId", r.order_id, true) || !read_string(o, "status", r.status, true)) return std::nullopt;
    if (!read_string(o, "app", r.app, false) || !read_string(o, "product", r.product, false) ||
        !read_string(o, "plan", r.plan, false) || !read_string(o, "note", r.note, false))
        return std::nullopt;
    if (const auto it = o.find("amount"); it != o.end()) {
        if (!it->is_number()) return std::nullopt;
        r.amount = it->get<double>();
    }
    if (const auto it = o.find("created"); it != o.end()) {
        // A negative or fractional time such as -1 or 1.5 is refused, while `amount` above takes
        // any JSON number.
        if (!it->is_number_unsigned()) return std::nullopt;
        r.created = it->get<std::uint64_t>();
    }
    if (const auto it = o.find("dismissed"); it != o.end()) {
        if (!it->is_boolean()) return std::nullopt;
        r.dismissed = it->get<bool>();
    }
    if (const auto it = o.find("qr"); it != o.end()) {
        if (!it->is_string()) return std::nullopt;
        r.qr = it->get<std::string>();
    }
    return r;
}

// Lives as long as the program, so that OrdersBook::of can return a reference even for an owner it
// does not know.
const std::vector<OrderRecord> NO_ORDERS;

// A finished order cannot be paid any more: its code has no reason to stay on disk.
void settle(OrderRecord& record) {
    if (!record.unfinished()) {
        record.qr.reset();
        record.note.clear();
    }
}

// Orders without an identifier cannot be told apart by number; what was recorded of them at the
// moment they were made stands in for one.
bool same_order(const OrderRecord& a, const OrderRecord& b) {
    // An order with an identifier and one without are not matched, even if their other members
    // agree.
    if (a.order_id.empty() != b.order_id.empty()) return false;
    if (!a.order_id.empty()) return a.order_id == b.order_id;
    return a.created == b.created && a.app == b.app && a.plan == b.plan && a.amount == b.amount;
}

// How far an order has come: a later word never gives way to an earlier one.
int progress(const std::string& status) {
    // Words other than these two rank 2. Between two different words of the same rank, combined
    // keeps our own.
    if (status == "pending") return 0;
    if (status == "await_confirm") return 1;
    return 2;
}

// Joins two records of the same order. Our values win, except that the status moves forward and a
// dismissal on either side counts; gaps in ours are filled from theirs. With ours "pending" and
// theirs "await_confirm", the ranks are 0 and 1, so the result is "await_confirm".
OrderRecord combined(OrderRecord ours, const OrderRecord& theirs) {
    if (progress(theirs.status) > progress(ours.status)) ours.status = theirs.status;
    ours.dismissed = ours.dismissed || theirs.dismissed;
    if (!ours.qr) ours.qr = theirs.qr;
    if (ours.note.empty()) ours.note = theirs.note;
    if (ours.product.empty()) ours.product = theirs.product;
    if (!ours.amount) ours.amount = theirs.amount;
    // Has to come last: the status may just have moved to a finished one, and the qr or note may
    // just have been taken from the other side.
    settle(ours);
    return ours;
}

// Missing and Unreadable must stay apart. A missing file counts as an empty book that may be saved
// over, while an unreadable one may hold orders and makes save_orders give up.
enum class FileText { Text, Missing, Unreadable };

struct ReadOutcome {
    FileText kind = FileText::Missing;
    std::string text;
};

#ifdef _WIN32

ReadOutcome read_orders_file(const std::filesystem::path& file) {
    ReadOutcome out;
    WinHandle handle;
    DWORD error = 0;
    // Another program may have the file open for a moment, so that case is tried again. `error`
    // keeps the reason of the last try for the decision below.
    retry_while_held([&] {
        handle = WinHandle(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (handle.valid()) return FileTry::Done;
        error = GetLastError();
        return held_open_elsewhere(error) ? FileTry::Held : FileTry::Failed;
    });
    if (!handle.valid()) {
        out.kind = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileText::Missing : FileText::Unreadable;
        return out;
    }
    out.kind = FileText::Unreadable;
    LARGE_INTEGER size{};
    // Devices and pipes are refused. The limit of 1 GiB also keeps the size within the DWORD that
    // ReadFile takes.
    if (GetFileType(handle.get()) == FILE_TYPE_DISK && GetFileSizeEx(handle.get(), &size) && size.QuadPart < (1LL << 30)) {
        std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
        std::size_t done = 0;
        bool ok = true;
        while (done < bytes.size()) {
            DWORD got = 0;
            // Zero bytes before the expected size means that the file has become shorter. The part
            // read so far is dropped, since cut-off text would fail to parse and have the file
            // moved aside as damaged.
            if (!ReadFile(handle.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &got, nullptr) || got == 0) {
                ok = false;
                break;
            }
            done += got;
        }
        if (ok) {
            out.kind = FileText::Text;
            out.text = std::move(bytes);
        }
    }
    return out;
}

// Renames without replacing anything: false when `to` exists or the move failed.
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to, bool& taken) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD error = GetLastError();
    taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
    return false;
}

#else

ReadOutcome read_orders_file(const std::filesystem::path& file) {
    ReadOutcome out;
    // O_NONBLOCK keeps the open from waiting for a writer if a FIFO stands under this name; the
    // check for a regular file then refuses it.
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) {
        out.kind = errno == ENOENT ? FileText::Missing : FileText::Unreadable;
        return out;
    }
    out.kind = FileText::Unreadable;
    struct stat info {};
    if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode)) {
        std::string bytes;
        char buffer[8192];
        for (;;) {
            const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) break;
            // The text counts just when the end of the file is reached. A read error leaves the
            // loop with Unreadable, and the bytes read so far are dropped.
            if (got == 0) {
                out.kind = FileText::Text;
                out.text = std::move(bytes);
                break;
            }
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
    }
    return out;
}

bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to, bool& taken) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Tells the caller that the name is in use, so that trying another one makes sense; with any
    // other error it does not.
    taken = errno == EEXIST;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace rename: a hard link cannot replace anything either.
    if (::link(from.c_str(), to.c_str()) != 0) {
        taken = errno == EEXIST;
        return false;
    }
    // The file has both names for a moment. The move counts as done when the old name is gone,
    // because the next save needs that place.
    return ::unlink(from.c_str()) == 0;
}

#endif

std::uint64_t wall_ms_now() {
    using namespace std::chrono;
    const auto since = system_clock::now().time_since_epoch();
    // A clock set before 1970 gives 0, not a huge number from the conversion to unsigned.
    return since.count() < 0 ? 0 : static_cast<std::uint64_t>(duration_cast<milliseconds>(since).count());
}

// Turns milliseconds into a UTC stamp that fits in a file name: 1700000000123 is cut to 1700000000
// seconds and gives "20231114-221320". If the time cannot be converted, the stamp is "0";
// move_aside still finds a free name by counting.
std::string utc_stamp(std::uint64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm parts{};
#ifdef _WIN32
    if (gmtime_s(&parts, &seconds) != 0) return "0";
#else
    if (!gmtime_r(&seconds, &parts)) return "0";
#endif
    char text[32];
    if (std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts) == 0) return "0";
    return text;
}

// Out of the way of the next save, under a name no earlier damaged copy has: nothing is replaced.
std::optional<std::filesystem::path> move_aside(const std::filesystem::path& file, std::uint64_t now_ms) {
    // A now_ms of 0 stands for the current time.
    const std::string stamp = utc_stamp(now_ms ? now_ms : wall_ms_now());
    for (int n = 1; n <= 100; ++n) {
        std::filesystem::path bad = file;
        // The first try has the bare stamp and the later ones end in "-2" up to "-100", so several
        // damaged copies from the same second can stand side by side.
        bad += std::string(ORDERS_BAD_SUFFIX) + stamp + (n > 1 ? "-" + std::to_string(n) : "");
        bool taken = false;
        if (rename_no_replace(file, bad, taken)) return bad;
        if (!taken) return std::nullopt;
    }
    return std::nullopt;
}

// Reads and, where it must, moves the file aside; the caller holds the lock.
OrdersLoad load_locked(const std::filesystem::path& file, const std::string& unnamed_service, std::uint64_t now_ms) {
    OrdersLoad load;
    ReadOutcome read = read_orders_file(file);
    if (read.kind == FileText::Missing) return load;
    if (read.kind == FileText::Unreadable) {
        load.outcome = OrdersRead::Unreadable;
        return load;
    }
    // One bad record refuses the whole text. The file is then kept under another name, so that the
    // next save cannot drop what it still holds.
    if (auto book = parse_orders(read.text, unnamed_service)) {
        load.book = std::move(*book);
        load.outcome = OrdersRead::Read;
        return load;
    }
    if (auto moved = move_aside(file, now_ms)) {
        load.outcome = OrdersRead::MovedAside;
        load.moved_to = std::move(*moved);
    } else {
        // A damaged file that could not be moved is reported as Unreadable, which keeps
        // save_orders from writing over it.
        load.outcome = OrdersRead::Unreadable;
    }
    return load;
}

}  // namespace

const std::vector<OrderRecord>& OrdersBook::of(const OrdersOwner& owner) const {
    const auto it = owners.find(owner);
    return it == owners.end() ? NO_ORDERS : it->second;
}

// The pointer leads into the owner's list and is no longer good once an order is added to that
// list or the list is cut.
OrderRecord* OrdersBook::find(const OrdersOwner& owner, const std::string& order_id) {
    const auto it = owners.find(owner);
    if (it == owners.end()) return nullptr;
    for (OrderRecord& r : it->second)
        if (r.order_id == order_id) return &r;
    return nullptr;
}

bool OrdersBook::change(const OrdersOwner& owner, const std::string& order_id,
                        const std::function<void(OrderRecord&)>& edit) {
    const OrderRecord* found = find(owner, order_id);
    if (!found) return false;
    // The edit works on a copy, so it can be compared with the stored record, and an edit without
    // effect returns false. The edit must leave order_id alone, because put finds the place to
    // store the record by it.
    OrderRecord edited = *found;
    edit(edited);
    if (edited == *found) return false;
    put(owner, std::move(edited));
    return true;
}

void OrdersBook::put(const OrdersOwner& owner, OrderRecord record) {
    settle(record);
    std::vector<OrderRecord>& orders = owners[owner];
    // Orders without an identifier cannot be told apart; each counts as a new one.
    const auto same = record.order_id.empty()
                          ? orders.end()
                          : std::find_if(orders.begin(), orders.end(),
                                         [&](const OrderRecord& r) { return r.order_id == record.order_id; });
    // A known order is replaced where it stands and keeps its place; a new one goes to the front,
    // and the oldest place at the end is dropped when the list grows beyond ORDERS_KEPT.
    if (same != orders.end()) {
        *same = std::move(record);
        return;
    }
    orders.insert(orders.begin(), std::move(record));
    if (orders.size() > ORDERS_KEPT) orders.resize(ORDERS_KEPT);
}

// Returns the first match in list order, thus the newest one while the list is kept newest first.
// An order created exactly at not_before still counts.
const OrderRecord* OrdersBook::resumable(const OrdersOwner& owner, std::uint64_t not_before) const {
    for (const OrderRecord& r : of(owner))
        if (r.unfinished() && r.created >= not_before) return &r;
    return nullptr;
}

OrdersBook merge_orders(const OrdersBook& theirs, const OrdersBook& ours) {
    OrdersBook merged = ours;
    for (const auto& [owner, their_orders] : theirs.owners) {
        std::vector<OrderRecord>& list = merged.owners[owner];
        // Their orders are compared with our own entries alone, not with those added during this
        // loop. The end iterator is computed anew for each order because push_back may move the
        // list.
        const std::size_t own_count = list.size();
        for (const OrderRecord& their : their_orders) {
            const auto end = list.begin() + static_cast<std::ptrdiff_t>(own_count);
            const auto mine = std::find_if(list.begin(), end, [&](const OrderRecord& r) { return same_order(r, their); });
            if (mine != end) {
                *mine = combined(std::move(*mine), their);
            } else {
                OrderRecord added = their;
                settle(added);
                list.push_back(std::move(added));
            }
        }
        // Each side's own order is newest first already; the two are interleaved by age.
        std::stable_sort(list.begin(), list.end(),
                         [](const OrderRecord& a, const OrderRecord& b) { return a.created > b.created; });
        // Cut after sorting, so the orders dropped are the oldest of both sides together. At equal
        // times the stable sort keeps our entries ahead of theirs.
        if (list.size() > ORDERS_KEPT) list.resize(ORDERS_KEPT);
    }
    return merged;
}

std::string orders_text(const OrdersBook& book) {
    json accounts = json::object();
    for (const auto& [owner, orders] : book.owners) {
        if (orders.empty()) continue;
        json& list = accounts[owner.email];
        // Made an array on first use only. Two owners with the same email but different services
        // share one array, and the second must add to it rather than start it again.
        if (list.is_null()) list = json::array();
        for (const OrderRecord& r : orders) {
            json o = record_json(r);
            // Without this member the order is given to the reader's unnamed_service when it is
            // loaded again.
            if (!owner.service.empty()) o["service"] = owner.service;
            list.push_back(std::move(o));
        }
    }
    json doc = json::object();
    doc["accounts"] = std::move(accounts);
    return local_json_text(doc);
}

std::optional<OrdersBook> parse_orders(std::string_view text, const std::string& unnamed_service) {
    try {
        const auto doc = parse_local_json(text);
        if (!doc || !doc->is_object()) return std::nullopt;
        const auto accounts = doc->find("accounts");
        if (accounts == doc->end() || !accounts->is_object()) return std::nullopt;
        OrdersBook book;
        for (const auto& [email, orders] : accounts->items()) {
            if (!orders.is_array()) return std::nullopt;
            for (const json& o : orders) {
                auto r = record_from(o);
                if (!r) return std::nullopt;
                OrdersOwner owner{email, unnamed_service};
                if (!read_string(o, "service", owner.service, false)) return std::nullopt;
                std::vector<OrderRecord>& list = book.owners[owner];
                // Counted per owner, so an array shared by two services may hold more than
                // ORDERS_KEPT. Surplus entries are still checked for form, but the first ones in
                // the file are kept.
                if (list.size() < ORDERS_KEPT) list.push_back(std::move(*r));
            }
        }
        return book;
    } catch (...) {
        return std::nullopt;
    }
}

// The lock needs a file of its own: move_aside renames the orders file, and a lock taken on that
// file would go along to the new name.
std::filesystem::path orders_lock_path(const std::filesystem::path& orders_file) {
    std::filesystem::path lock = orders_file;
    lock += ORDERS_LOCK_SUFFIX;
    return lock;
}

OrdersLoad load_orders(const std::filesystem::path& file, const std::string& unnamed_service, std::uint64_t now_ms) {
    try {
        // Nothing to read or move aside: no lock file is made for it.
        std::error_code ec;
        // symlink_status does not follow a link, so a link that leads nowhere counts as something
        // there and goes on to be read.
        if (std::filesystem::symlink_status(file, ec).type() == std::filesystem::file_type::not_found) return {};
        const OrdersLock lock(file);
        return load_locked(file, unnamed_service, now_ms);
    } catch (...) {
        OrdersLoad failed;
        failed.outcome = OrdersRead::Unreadable;
        return failed;
    }
}

bool save_orders(const std::filesystem::path& file, const OrdersBook& book, const std::string& unnamed_service,
                 std::uint64_t now_ms, OrdersBook* merged, std::chrono::milliseconds lock_wait) {
    try {
        const OrdersLock lock(file, lock_wait);
        OrdersLoad there = load_locked(file, unnamed_service, now_ms);
        // Writing now would replace orders that could not be read. After MovedAside the save goes
        // on: the book found is empty, and the old text is safe under its new name.
        if (there.outcome == OrdersRead::Unreadable) return false;
        OrdersBook result = merge_orders(there.book, book);
        // Without the lock another copy may be writing its own temporary file right now.
        const bool saved = save_private_file(file, orders_text(result), lock.held());
        // Handed back after a successful save, so the caller can take over what other copies had
        // added; when the save fails, *merged stays as it was.
        if (saved && merged) *merged = std::move(result);
        return saved;
    } catch (...) {
        return false;
    }
}

// Waits inside the construction of lock_ and lets go when the object ends. Whether the lock was
// obtained must be asked through held(); failing to get it does not throw by itself.
OrdersLock::OrdersLock(const std::filesystem::path& orders_file, std::chrono::milliseconds wait)
    : lock_(orders_lock_path(orders_file), wait) {}

}  // namespace orvel
