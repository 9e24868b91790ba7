// Library start-up and shutdown: the fixed chain of manager constructors run when the library is
// loaded, the reverse chain run when it is unloaded, and the per-thread release when a thread that
// used the library ends.
#pragma once

#include <cstdint>

// Runs the start-up chain; stops at the first failing step. 0 when every step succeeded.
int32_t iPX_library_startup();
// Runs the shutdown chain for whatever the start-up chain made.
void iPX_library_shutdown();
// Status of the last start-up: 0 while every step has succeeded.
int32_t iPX_library_startup_status();

// Arms the calling thread's release: when the thread ends, its per-thread data (its error stack)
// is released. Cheap after the first call on a thread.
void iPX_thread_watch();
// The release itself, run for a leaving thread; 1 when every step succeeded.
int32_t iPX_thread_detach(uint32_t thread_id);
