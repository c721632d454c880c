// Moving a finished temporary file over the file it replaces, in one step.
#pragma once
#include <chrono>
#include <filesystem>

namespace orvel {

// How long a replace keeps trying while another program holds the target open. Virus scanners and
// sync clients open a freshly written file for a moment; on Windows the move fails while they do.
inline constexpr std::chrono::milliseconds REPLACE_RETRY_FOR{2000};

// Renames `temp` over `target` atomically: readers see the old file or the new one, never a mix.
// On Windows a sharing or access failure is retried for up to REPLACE_RETRY_FOR (a read-only target
// fails at once). False when the target could not be replaced; `temp` is then still there.
bool atomic_replace(const std::filesystem::path& temp, const std::filesystem::path& target);

}  // namespace orvel
