/*
 * Keeps the first bytes in memory and the overflow in a scratch file, then writes both out in
 * order. Once the scratch file is open, append() leaves memory alone, so memory stays the leading
 * part and the file the tail.
 */
#include "cli/held_bytes.hpp"

#include <algorithm>

namespace vorlamint::cli {

held_bytes::status held_bytes::append(std::string_view bytes) noexcept {
  if (!spilled_) {
    // With a limit of 10, 8 bytes held and 5 arriving, 2 go to memory and 3 to the file. std::min
    // keeps the subtraction from wrapping.
    const std::size_t room =
        memory_limit_ - std::min(memory_limit_, memory_.size());
    const std::size_t n = std::min(room, bytes.size());
    if (!memory_.append(bytes.substr(0, n))) {
      return status::no_space;
    }
    bytes.remove_prefix(n);
    if (bytes.empty()) {
      return status::ok;
    }
    if (!open_scratch(spilled_)) {
      return status::no_space;
    }
  }
  // A failing write here is the temporary file's storage running out.
  return write_all(spilled_, bytes) ? status::ok : status::no_space;
}

bool copy_contents(file& from, file& to) noexcept {
  constexpr std::size_t chunk_size = std::size_t{256} * 1024;
  byte_buffer chunk;
  if (!chunk.reserve(chunk_size)) {
    return false;
  }
  for (;;) {
    const std::ptrdiff_t n = read_some(from, {chunk.data(), chunk_size});
    if (n <= 0) {
      return n == 0;
    }
    if (!write_all(to, {chunk.data(), static_cast<std::size_t>(n)})) {
      return false;
    }
  }
}

held_bytes::status held_bytes::copy_to(file& output) noexcept {
  if (!write_all(output, memory_.view())) {
    return status::failed;
  }
  if (!spilled_) {
    return status::ok;
  }
  // Appending left the position at the file's end, so copying must start with a rewind.
  return rewind_file(spilled_) && copy_contents(spilled_, output)
             ? status::ok
             : status::failed;
}

}  // namespace vorlamint::cli
