// The two small JSON files beside the executable: the client settings and the signed-in account.
// An unusable file means defaults and a failed write is ignored; only signing out says how it went,
// because the user is told whether the sign-in is really gone from the disk.
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "files/account.hpp"
#include "files/atomic_replace.hpp"

namespace orvel {

inline constexpr std::string_view SETTINGS_FILE_NAME = "orvel-client.conf.json";
inline constexpr std::string_view ACCOUNT_FILE_NAME = "orvel-account.json";
// Beside the account file while a sign-out is owed (see finish_sign_out). Holds no token.
inline constexpr std::string_view SIGN_OUT_FILE_NAME = "orvel-sign-out.json";

// Folder of the running executable, or "." when it cannot be determined. Computed on every call.
std::filesystem::path base_dir();
std::filesystem::path settings_path();  // base_dir() / SETTINGS_FILE_NAME
std::filesystem::path account_path();   // base_dir() / ACCOUNT_FILE_NAME

// Settings file. load_server answers DEFAULT_SERVER when the file gives no non-empty "server" string.
// save_server replaces the file whole through a temporary file beside it, writing through a
// symbolic link and keeping the file's permissions; where no temporary file can be made (a
// read-only folder), an existing writable file is rewritten in place.
std::string load_server(const std::filesystem::path& file);
void save_server(const std::filesystem::path& file, const std::string& address);

// Account file. save_account stamps the current time, replaces the file (mode 0600; a symbolic
// link in its place is replaced, not followed) and returns the record it wrote, whether or not
// the write succeeded. Both saves first remove temporary files that an interrupted save of the
// same file left behind.
std::optional<Account> load_account(const std::filesystem::path& file);
Account save_account(const std::filesystem::path& file, std::string email, std::string token);

// Signing out: removes the account file (and what interrupted saves left of it). While another
// program holds the file the delete is tried again for up to `retry_for`; a file that still
// cannot be removed is rewritten where it stands as signed_out_account_text(), so no token
// survives. Where even that fails (a backup tool that shares neither delete nor write), the sign-out
// is owed: a note beside the file names the sign-in it ends. `remove_once` is the single try at the
// delete.
SignOut delete_account(const std::filesystem::path& file, std::chrono::milliseconds retry_for = REPLACE_RETRY_FOR,
                       const std::function<FileTry(const std::filesystem::path&)>& remove_once = remove_file_once);

// The note of an owed sign-out: SIGN_OUT_FILE_NAME in the account file's folder.
std::filesystem::path sign_out_note_path(const std::filesystem::path& account_file);

// At start, before the account is read: finishes a sign-out that an earlier run owes, with one try
// and no waiting (the window is not up yet). False while it is still owed: the account file's
// sign-in must then not be loaded. A note whose sign-in a later one has replaced is only removed.
bool finish_sign_out(const std::filesystem::path& account_file);

// The exact bytes written to each file, and the readers behind the loaders.
std::string settings_text(const std::string& address);
std::string account_text(const Account& account);
std::string signed_out_account_text();  // an empty token and no e-mail: not a sign-in
std::optional<std::string> parse_server(std::string_view text);
std::optional<Account> parse_account(std::string_view text);

// For the other files that are the user's alone (the orders file): the account file's strict
// reading (valid UTF-8, no byte-order mark, one JSON document and nothing after it; nothing when
// the file is missing or unreadable) and its way of writing (replaced whole, owner-only, never
// through a link, retried while another program holds the file). False when the write failed.
// `sweep_leftovers` false keeps temporary files of other writers that may still be at work.
std::optional<std::string> read_local_file(const std::filesystem::path& file);
std::optional<nlohmann::json> parse_local_json(std::string_view text);
std::string local_json_text(const nlohmann::json& value);  // the pretty form every local file is written in
bool save_private_file(const std::filesystem::path& file, std::string_view bytes, bool sweep_leftovers = true);

}  // namespace orvel
