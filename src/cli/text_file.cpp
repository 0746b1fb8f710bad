/*
 * Cuts a chunk at its first Ctrl-Z, then slides the bytes between carriage returns forward within
 * the same buffer.
 */
#include "cli/text_file.hpp"

#include <cstring>

namespace vorlamint::cli {

read_chunk translate_read(std::span<char> bytes) noexcept {
  char* const begin = bytes.data();
  char* end = begin + bytes.size();
  bool ended = false;
  if (!bytes.empty()) {
    if (void* stop = std::memchr(begin, end_of_text, bytes.size())) {
      // The Ctrl-Z itself is not kept: a chunk that starts with one gives length 0 with ended
      // true.
      end = static_cast<char*>(stop);
      ended = true;
    }
  }
  // Close the gaps left by carriage returns, one run of kept bytes at a time.
  char* kept = static_cast<char*>(
      std::memchr(begin, '\r', static_cast<std::size_t>(end - begin)));
  if (kept == nullptr) {
    return {static_cast<std::size_t>(end - begin), ended};
  }
  const char* p = kept + 1;
  while (p < end) {
    const char* cr = static_cast<const char*>(
        std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
    const char* run_end = cr != nullptr ? cr : end;
    const auto run = static_cast<std::size_t>(run_end - p);
    // Source and target may overlap, hence memmove. For "a\rb\rc", b moves to index 1 and c to
    // index 2, giving length 3.
    std::memmove(kept, p, run);
    kept += run;
    p = run_end + 1;
  }
  return {static_cast<std::size_t>(kept - begin), ended};
}

}  // namespace vorlamint::cli
