// How the process's heap serves the large blocks of pictures. glibc only; elsewhere the system's
// own heap already hands large blocks back and these do nothing.
#pragma once

namespace orvel {

// First thing, before any thread starts. Picture buffers are filled on download threads and the
// renderer's texture storage is taken on the window thread; from one heap, with large blocks kept
// in it, the renderer reuses pages the downloads have already touched instead of faulting in
// fresh ones (which was most of the window thread's cost of a picture).
void configure_heap();

// Gives the heap's free pages back to the system, once a burst of large blocks is over.
void trim_heap();

}  // namespace orvel
