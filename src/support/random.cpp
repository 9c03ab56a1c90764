#include "support/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tavorin {

Result<void> random_bytes(std::span<uint8_t> out) {
  size_t done = 0;
  // Requests above 256 bytes may return short, and a signal may interrupt
  // the call before any byte arrives; both simply continue.
  while (done < out.size()) {
    const ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(std::string("getrandom failed: ") + std::strerror(errno));
    }
    done += static_cast<size_t>(got);
  }
  return {};
}

Result<uint32_t> random_u32() {
  uint8_t b[4];
  if (auto r = random_bytes(b); !r) return fail(r.error());
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

}  // namespace tavorin
