// What large calls took, handed back to the system once they are over.
//
// The bodies and answers of many megabytes come from the heap (shell::run
// sets how large a block may be and still come from there) and are reused
// from call to call: a burst of them runs at the engine's speed. Freed, they
// stay with the process, which is why the heap is trimmed once the burst is
// over. (Mapped blocks would be faulted in afresh on every call instead.)
// The trim reaches the top of the main arena's heap and the free pages
// inside every arena, but not the top of another arena's heap, which is why
// the process keeps to the one arena (shell::run).
#include "platform/gtk/gtk_backend.h"

// After a first header of the C library, which says whether it is glibc.
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tavorin::platform::gtkbackend {

void GtkRuntime::large_block_used() {
  if (!is_main_thread()) {
    post([this] { large_block_used(); });
    return;
  }
  last_large_block_ = now();
  if (!release_timer_) release_heap_when_quiet(kLargeBlockQuiet);
}

// One timer for the whole burst, not one a call: when it fires early it
// waits out what is left of the quiet time, and after the trim none is left.
void GtkRuntime::release_heap_when_quiet(std::chrono::milliseconds delay) {
  release_timer_ = start_timer(delay, [this] {
    release_timer_ = 0;
    const auto quiet = now() - last_large_block_;
    if (quiet < kLargeBlockQuiet) {
      release_heap_when_quiet(
          std::chrono::ceil<std::chrono::milliseconds>(kLargeBlockQuiet - quiet));
      return;
    }
#ifdef __GLIBC__
    malloc_trim(0);
#endif
  });
}

}  // namespace tavorin::platform::gtkbackend
