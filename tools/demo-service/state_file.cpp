/*
 * Loads and saves one JSON object as a file on disk. Reading sorts the outcome into three cases:
 * nothing there, which leaves doc and error both empty; an unusable file, which sets error; or a
 * parsed object in doc. Writing reports failure only as false.
 */
#include "state_file.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace orvel::demo {

namespace fs = std::filesystem;

StateLoad read_state_file(const std::string& path) {
    StateLoad out;
    std::error_code ec;
    if (!fs::exists(path, ec)) return out;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        out.error = "cannot read " + path;
        return out;
    }
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        out.error = "cannot read " + path;
        return out;
    }
    // With exceptions turned off, bad syntax yields a discarded value instead of a throw, so an
    // empty file and a valid array such as [1] both end as damaged.
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        out.error = path + " is damaged (not a JSON object)";
        out.damaged = true;
        return out;
    }
    out.doc = std::move(doc);
    return out;
}

bool write_state_file(const std::string& path, const nlohmann::json& doc) {
    const std::string tmp = path + ".tmp";
    std::error_code ec;
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
        out << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
        out.flush();
        // Flushing first brings a full disk to light here, while the old state file is still
        // untouched.
        if (!out) {
            out.close();
            fs::remove(tmp, ec);
            return false;
        }
    }
    fs::rename(tmp, path, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return false;
    }
    return true;
}

}  // namespace orvel::demo
