#include "cli/text_file.hpp"

#include <cstring>
#include <limits>

namespace vorlamint::cli {

read_chunk translate_read(std::span<char> bytes) noexcept {
  char* const begin = bytes.data();
  char* end = begin + bytes.size();
  bool ended = false;
  if (!bytes.empty()) {
    if (void* stop = std::memchr(begin, end_of_text, bytes.size())) {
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
    std::memmove(kept, p, run);
    kept += run;
    p = run_end + 1;
  }
  return {static_cast<std::size_t>(kept - begin), ended};
}

namespace {

constexpr std::size_t first_unknown_size = std::size_t{64} * 1024;

// Room for the whole file and the terminator, or for a first chunk when
// the size is unknown.
bool reserve_initial(byte_buffer& text, std::int64_t size) noexcept {
  if (size < 0) {
    return text.resize(first_unknown_size);
  }
  if (static_cast<std::uint64_t>(size) >=
      std::numeric_limits<std::size_t>::max()) {
    return false;
  }
  return text.resize(static_cast<std::size_t>(size) + 1);
}

// Doubles the block until it holds at least `needed` bytes.
bool grow(byte_buffer& text, std::size_t needed) noexcept {
  std::size_t size = text.size();
  while (size < needed) {
    if (size > std::numeric_limits<std::size_t>::max() / 2) {
      return false;
    }
    size *= 2;
  }
  return text.resize(size);
}

}  // namespace

read_status read_text(file& input, std::int64_t size, byte_buffer& text,
                      std::size_t& length) noexcept {
  if (!reserve_initial(text, size)) {
    return read_status::no_memory;
  }
  length = 0;
  for (;;) {
    // One byte always stays free for the terminator. A full block reads
    // into `probe` first, so that a file of the size measured ends without
    // the block growing.
    char probe[4096];
    std::span<char> room(text.data() + length, text.size() - length - 1);
    const bool full = room.empty();
    if (full) {
      room = probe;
    }
    const std::ptrdiff_t n = read_some(input, room);
    if (n < 0) {
      return read_status::read_error;
    }
    if (n == 0) {
      break;
    }
    const auto count = static_cast<std::size_t>(n);
    if (full) {
      if (!grow(text, length + count + 1)) {
        return read_status::no_memory;
      }
      std::memcpy(text.data() + length, probe, count);
      room = {text.data() + length, count};
    }
    const read_chunk chunk = translate_read(room.first(count));
    length += chunk.length;
    if (chunk.ended) {
      break;
    }
  }
  text.data()[length] = '\0';
  return read_status::ok;
}

bool write_text(file& output, std::string_view text) noexcept {
  for (;;) {
    const std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) {
      return write_all(output, text);
    }
    if (!write_all(output, text.substr(0, lf)) || !write_all(output, "\r\n")) {
      return false;
    }
    text.remove_prefix(lf + 1);
  }
}

}  // namespace vorlamint::cli
