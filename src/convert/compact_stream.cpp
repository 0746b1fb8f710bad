#include "convert/compact_stream.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "convert/text_reading.hpp"

namespace vorlamint {
namespace {

// Converted bytes go to the sink in whole units but at the end, so that in
// a new file each write starts at a multiple of the unit: there the system
// can cache the file in large pages, which cost far less to fill and to
// free than small ones.
constexpr std::size_t hand_unit = std::size_t{64} * 1024;
// Below this much room, the batch goes to the sink before more is converted.
constexpr std::size_t min_room = 4096;
// The batch: four units and min_room, so that it goes when it holds a
// little more than four units and little stays behind.
constexpr std::size_t out_capacity = 4 * hand_unit + min_room;
// The kept bytes an opening marker may take back: they stay in the batch.
constexpr std::size_t take_back = open_marker_length - 1;

constexpr bool is_blank(char c) noexcept { return c == ' ' || c == '\t'; }

// The first byte in [p, end) that is not a carriage return, or `end`.
const char* skip_returns(const char* p, const char* end) noexcept {
  while (p < end && *p == '\r') {
    ++p;
  }
  return p;
}

// The last line feed in [begin, end), or nullptr.
const char* find_last_line_feed(const char* begin, const char* end) noexcept {
#if defined(__GLIBC__)
  return static_cast<const char*>(
      memrchr(begin, '\n', static_cast<std::size_t>(end - begin)));
#else
  const char* p = end;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes at a time: the high bit of each line feed byte, exactly.
    constexpr std::uint64_t low7 = 0x7f7f7f7f7f7f7f7f;
    constexpr std::uint64_t line_feeds = 0x0a0a0a0a0a0a0a0a;
    for (; p - begin >= 8; p -= 8) {
      std::uint64_t word;
      std::memcpy(&word, p - 8, sizeof word);
      word ^= line_feeds;
      const std::uint64_t found = ~(((word & low7) + low7) | word | low7);
      if (found != 0) {
        return p - 8 + (63 - std::countl_zero(found)) / 8;
      }
    }
  }
  while (p > begin) {
    if (*--p == '\n') {
      return p;
    }
  }
  return nullptr;
#endif
}

}  // namespace

stream_status status_of(held_text::failure failure) noexcept {
  switch (failure) {
    case held_text::failure::memory:
      break;
    case held_text::failure::spill_full:
      return stream_status::spill_full;
    case held_text::failure::spill_read:
      return stream_status::spill_failed;
  }
  return stream_status::no_memory;
}

compact_stream::compact_stream(output_sink sink, kernel k,
                               spill_spaces spill) noexcept
    : sink_(sink),
      kernel_(functions_of(k)),
      line_(spill.line, spill.memory_limit, spill.memory),
      comment_(spill.comment, spill.memory_limit, spill.memory),
      out_(spill.memory) {
  state_.comment = &comment_;
}

bool compact_stream::fail(stream_status status) noexcept {
  status_ = status;
  return false;
}

// Reports why `held` failed, unless the conversion had already failed for
// its own reason (in the code that took its bytes).
bool compact_stream::held_failed(const held_text& held) noexcept {
  return status_ == stream_status::ok ? fail(status_of(held.why())) : false;
}

std::size_t compact_stream::batched() const noexcept {
  return state_.cursor.out == nullptr
             ? 0
             : static_cast<std::size_t>(state_.cursor.out - out_.data());
}

// Hands `bytes` to the sink; false, with the sink's failure kept, when it
// fails.
bool compact_stream::hand_on(std::string_view bytes) noexcept {
  const stream_status written = sink_.write(sink_.context, bytes);
  return written == stream_status::ok || fail(written);
}

// Hands the whole units of a full batch to the sink, but for its last
// take_back bytes, and moves the rest to the front. The bytes of an open
// comment, which may yet close, move to `comment_` instead; the whole units
// before its marker go on, and the rest of them stay in front of it.
bool compact_stream::flush() noexcept {
  char* const begin = out_.data();
  const std::size_t size = batched();
  if (state_.cursor.where == place::comment) {
    const auto before = static_cast<std::size_t>(state_.comment_start - begin);
    const std::size_t handed = before - before % hand_unit;
    if (handed > 0 && !hand_on({begin, handed})) {
      return false;
    }
    if (!comment_.append({state_.comment_start, size - before})) {
      return held_failed(comment_);
    }
    std::memmove(begin, begin + handed, before - handed);
    state_.cursor.out = state_.comment_start = begin + (before - handed);
    return true;
  }
  if (size <= take_back) {
    return true;
  }
  const std::size_t ready = size - take_back;
  const std::size_t handed =
      ready < hand_unit ? ready : ready - ready % hand_unit;
  const bool ok = hand_on({begin, handed});
  std::memmove(begin, begin + handed, size - handed);
  state_.cursor.out = begin + (size - handed);
  return ok;
}

std::size_t compact_stream::room() const noexcept {
  return out_.capacity() - store_slack - batched();
}

// Makes room in the batch for `wanted` more bytes, or for min_room at least:
// grows the batch up to its full size, then hands it on. (A short text
// never needs the full size.)
bool compact_stream::make_room(std::size_t wanted) noexcept {
  const std::size_t used = batched();
  const std::size_t target =
      std::min(out_capacity, used + std::max(wanted, min_room));
  if (out_.capacity() < target + store_slack) {
    const std::size_t grown =
        std::min(out_capacity, std::max(target, 2 * out_.capacity()));
    const std::size_t comment_at =
        state_.cursor.where == place::comment
            ? static_cast<std::size_t>(state_.comment_start - out_.data())
            : 0;
    if (!out_.reserve(grown + store_slack)) {
      return fail(stream_status::no_memory);
    }
    state_.cursor.out = out_.data() + used;
    state_.comment_start = out_.data() + comment_at;
  }
  return room() >= std::min(wanted, min_room) || flush();
}

// Converts [p, end) with `scan_with`, in slices that fit the batch.
bool compact_stream::scan(const char* p, const char* end,
                          scan_function scan_with) noexcept {
  while (p < end) {
    const auto left = static_cast<std::size_t>(end - p);
    if (!make_room(left)) {
      return false;
    }
    const std::size_t n = std::min(left, room());
    assert(n > 0 && n <= room());
    scan_with(state_, p, p + n);
    p += n;
  }
  return true;
}

bool compact_stream::hold_line(const char* p, const char* end) noexcept {
  return line_.append({p, static_cast<std::size_t>(end - p)}) ||
         held_failed(line_);
}

// Converts the held line, without its leading blanks when `ended` (its
// line feed has come) and with them otherwise. It may hold carriage
// returns.
bool compact_stream::release_line(bool ended) noexcept {
  state_.cursor.at_line_start = ended;
  return line_.drain([this](std::string_view bytes) {
    return scan(bytes.data(), bytes.data() + bytes.size(),
                kernel_.scan_returns);
  }) || held_failed(line_);
}

// Converts text, all of it before any Ctrl-Z, with `scan_with`. The kernel
// strips the leading blanks of every line it sees, so a line that starts
// with blanks waits until its line feed comes or the text ends.
bool compact_stream::take_text(const char* p, const char* end,
                               scan_function scan_with) noexcept {
  assert(p <= end);
  if (p == end) {
    return true;  // p may be null
  }
  const char* const last_lf = find_last_line_feed(p, end);
  if (last_lf != nullptr) {
    if (!line_.empty() && !release_line(true)) {
      return false;
    }
    const char* const tail = last_lf + 1;
    if (!scan(p, tail, scan_with)) {
      return false;
    }
    p = tail;
  } else if (!line_.empty()) {
    return hold_line(p, end);
  }
  // Carriage returns are dropped whatever follows them: only the byte after
  // them tells whether a line starts with blanks.
  p = skip_returns(p, end);
  if (p == end) {
    return true;
  }
  return state_.cursor.at_line_start && is_blank(*p) ? hold_line(p, end)
                                                     : scan(p, end, scan_with);
}

// Applies the reading rules to a raw piece: up to the first carriage return
// or Ctrl-Z the piece is text as it stands; from there the kernel drops the
// carriage returns as it goes, up to the first Ctrl-Z, which ends the text.
bool compact_stream::take(const char* p, const char* end) noexcept {
  const char* const stop = kernel_.find(p, end);
  if (!take_text(p, stop, kernel_.scan)) {
    return false;
  }
  if (stop == end) {
    return true;
  }
  const void* const found =
      std::memchr(stop, end_of_text, static_cast<std::size_t>(end - stop));
  const char* const text_end =
      found == nullptr ? end : static_cast<const char*>(found);
  ended_ = text_end != end;
  return take_text(stop, text_end, kernel_.scan_returns);
}

stream_status compact_stream::feed(std::string_view raw) noexcept {
  if (status_ == stream_status::ok && !ended_) {
    take(raw.data(), raw.data() + raw.size());
  }
  return status_;
}

stream_status compact_stream::finish() noexcept {
  if (status_ != stream_status::ok) {
    return status_;
  }
  // A last line without a line feed keeps its blanks.
  if (!line_.empty() && !release_line(false)) {
    return status_;
  }
  // A comment that never closes stays, from its opening marker on, as it
  // was kept: less its line feeds and the blanks that start its lines. Its
  // first bytes may have moved out of the batch, which then holds the bytes
  // before its marker and the comment's last ones.
  const std::size_t size = batched();
  std::size_t handed = 0;
  if (state_.cursor.where == place::comment) {
    state_.cursor.where = place::text;
    if (!comment_.empty()) {
      handed = static_cast<std::size_t>(state_.comment_start - out_.data());
      if ((handed > 0 && !hand_on({out_.data(), handed})) ||
          !comment_.drain(
              [this](std::string_view bytes) { return hand_on(bytes); })) {
        held_failed(comment_);
        return status_;
      }
    }
  }
  if (size > handed) {
    hand_on({out_.data() + handed, size - handed});
  }
  state_.cursor.out = out_.data();
  return status_;
}

}  // namespace vorlamint
