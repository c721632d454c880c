#pragma once

namespace orvel {

// Lowers the calling thread's scheduling priority, so work that nobody waits on frame by frame
// (decoding pictures) gives way to the window thread on a busy machine.
void lower_thread_priority();

}  // namespace orvel
