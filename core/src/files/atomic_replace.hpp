// Moving a finished temporary file over the file it replaces, in one step; deleting a file. Both
// wait out another program that holds the file for a moment.
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>

namespace orvel {

// How long a replace keeps trying while another program holds the target open. Virus scanners and
// sync clients open a freshly written file for a moment; on Windows the move fails while they do.
inline constexpr std::chrono::milliseconds REPLACE_RETRY_FOR{2000};

// The outcome of one try at changing a file.
enum class FileTry {
    Done,
    Held,    // another program has the file open; worth trying again once it lets go
    Failed,  // for good: waiting would not help
};

// Calls `once` until it answers Done or Failed, or has answered Held for `retry_for`, with short
// pauses in between. True when it was Done.
bool retry_while_held(const std::function<FileTry()>& once, std::chrono::milliseconds retry_for = REPLACE_RETRY_FOR);

// Renames `temp` over `target` atomically: readers see the old file or the new one, never a mix.
// On Windows a sharing or access failure is retried for up to REPLACE_RETRY_FOR (a read-only target
// fails at once). False when the target could not be replaced; `temp` is then still there.
bool atomic_replace(const std::filesystem::path& temp, const std::filesystem::path& target);

// One try at deleting `file` (not what a link points to). A file that is not there counts as Done.
FileTry remove_file_once(const std::filesystem::path& file);

// Deletes `file`, retried like atomic_replace while another program holds it. True when it is gone.
bool remove_file(const std::filesystem::path& file);

}  // namespace orvel
