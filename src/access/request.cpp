/*
 * Looks headers up by scanning the list in order.
 */
#include "access/request.h"

namespace tavorin::access {

namespace {
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only A to Z fold, whatever the locale; other bytes must match exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}
}  // namespace

// The result points into `headers`, so it dangles once that list is changed or destroyed.
const std::string* find_header(const Headers& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (ascii_iequal(n, name)) return &v;
  return nullptr;
}

}  // namespace tavorin::access
