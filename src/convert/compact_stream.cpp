#include "convert/compact_stream.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "convert/compact_text.hpp"

namespace vorlamint {
namespace {

// Converted bytes are handed to the sink in batches of this size.
constexpr std::size_t out_capacity = std::size_t{256} * 1024;
// Room past the batch for the few bytes of a pending opening marker and
// the overshoot of a 16-byte copy.
constexpr std::size_t out_slack = 32;
// Below this much room, the batch goes to the sink before more is converted.
constexpr std::size_t min_room = 4096;

constexpr bool is_blank(char c) noexcept { return c == ' ' || c == '\t'; }

const char* skip_blanks(const char* p, const char* end) noexcept {
  while (p < end && is_blank(*p)) {
    ++p;
  }
  return p;
}

// Copies bytes from `p` to `o` up to the first line feed, '<' that starts
// an opening marker (in the last bytes, any '<'), or `end`, and returns
// where it stopped; `o` moves past the copy. May store up to 15 bytes past
// the copy, which the batch's slack takes.
const char* copy_text(const char* p, const char* end, char*& o) noexcept {
#if defined(__SSE2__) || defined(_M_X64)
  const auto load = [](const char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  const __m128i lt = _mm_set1_epi8('<');
  const __m128i bang = _mm_set1_epi8('!');
  const __m128i dash = _mm_set1_epi8('-');
  const __m128i lf = _mm_set1_epi8('\n');
  // Each block of 16 bytes is checked for markers that start in it, which
  // reach up to 3 bytes past it.
  while (end - p >= 16 + 3) {
    const __m128i bytes = load(p);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), bytes);
    const __m128i markers =
        _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(bytes, lt),
                                    _mm_cmpeq_epi8(load(p + 1), bang)),
                      _mm_and_si128(_mm_cmpeq_epi8(load(p + 2), dash),
                                    _mm_cmpeq_epi8(load(p + 3), dash)));
    const auto stops = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(markers, _mm_cmpeq_epi8(bytes, lf))));
    if (stops != 0) {
      const int n = std::countr_zero(stops);
      o += n;
      return p + n;
    }
    p += 16;
    o += 16;
  }
#endif
  while (p < end && *p != '<' && *p != '\n') {
    *o++ = *p++;
  }
  return p;
}

// Whether the byte at `p` stops a run of text: a line feed, an opening
// marker, or a '<' too near `end` to tell.
bool stops_text(const char* p, const char* end) noexcept {
  return *p == '\n' ||
         (*p == '<' &&
          (end - p < 4 || (p[1] == '!' && p[2] == '-' && p[3] == '-')));
}

// How much of an opening marker starts at the '<' at `p`: all of it, the
// part that reaches `end` when the rest may follow there, or 0.
std::size_t opening_marker_length(const char* p, const char* end) noexcept {
  std::size_t n = 1;
  while (n < comment_open.size() && p + n < end && p[n] == comment_open[n]) {
    ++n;
  }
  return n == comment_open.size() || p + n == end ? n : 0;
}

// The last line feed in [begin, end), or nullptr.
const char* find_last_line_feed(const char* begin, const char* end) noexcept {
  for (const char* p = end; p > begin; --p) {
    if (p[-1] == '\n') {
      return p - 1;
    }
  }
  return nullptr;
}

}  // namespace

bool compact_stream::fail(stream_status status) noexcept {
  status_ = status;
  return false;
}

bool compact_stream::flush() noexcept {
  if (!out_.empty()) {
    const stream_status written = sink_.write(sink_.context, out_.view());
    out_.clear();
    if (written != stream_status::ok) {
      return fail(written);
    }
  }
  return true;
}

bool compact_stream::emit(std::string_view bytes) noexcept {
  if (!out_.reserve(out_capacity + out_slack)) {
    return fail(stream_status::no_memory);
  }
  while (!bytes.empty()) {
    if (out_.size() >= out_capacity && !flush()) {
      return false;
    }
    const std::size_t n = std::min(bytes.size(), out_capacity - out_.size());
    out_.append(bytes.substr(0, n));  // within the capacity reserved
    bytes.remove_prefix(n);
  }
  return true;
}

// Converts [p, end), which ends at a line feed unless it holds none, in
// slices that fit the room left in the batch.
bool compact_stream::process(const char* p, const char* end) noexcept {
  if (!out_.reserve(out_capacity + out_slack)) {
    return fail(stream_status::no_memory);
  }
  while (p < end) {
    const auto left = static_cast<std::size_t>(end - p);
    std::size_t room = out_capacity - std::min(out_.size(), out_capacity);
    if (room < min_room && room < left) {
      if (!flush()) {
        return false;
      }
      room = out_capacity;
    }
    const char* const slice_end = p + std::min(left, room);
    while (p < slice_end) {
      if (skip_blanks_) {
        p = skip_blanks(p, slice_end);
        if (p == slice_end) {
          break;
        }
        skip_blanks_ = false;
      }
      p = inside_ ? pass_comment(p, slice_end) : pass_outside(p, slice_end);
      if (p == nullptr) {
        return false;
      }
    }
  }
  return true;
}

// Copies text outside comments to the batch, less its line feeds and the
// blanks that start the lines after them, until a comment opens or [p, end)
// ends. The batch has room for end - p bytes and the slack.
const char* compact_stream::pass_outside(const char* p,
                                         const char* end) noexcept {
  char* o = out_.data() + out_.size();
  if (partial_ > 0) {
    while (partial_ < 4 && p < end &&
           *p == comment_open[static_cast<std::size_t>(partial_)]) {
      ++partial_;
      ++p;
    }
    if (partial_ == 4) {
      partial_ = 0;
      inside_ = true;
      dashes_ = 2;
      comment_.clear();
      return p;
    }
    if (p == end) {
      return p;
    }
    // Not a marker after all: its bytes are text.
    std::memcpy(o, comment_open.data(), static_cast<std::size_t>(partial_));
    o += partial_;
    partial_ = 0;
  }
  while (p < end) {
    // Short runs of text are common between line feeds and tags: a few
    // bytes go one by one before the block copy takes over.
    const char* const short_end = end - p > 8 ? p + 8 : end;
    while (p < short_end && !stops_text(p, end)) {
      *o++ = *p++;
    }
    if (p == short_end) {
      p = copy_text(p, end, o);
      if (p == end) {
        break;
      }
    }
    const char c = *p;
    if (c == '\n') {
      // Every line feed here is followed by a line that ends too, so the
      // blanks that start it go, and so do the lines that hold only blanks.
      ++p;
      while (p < end && (*p == '\n' || is_blank(*p))) {
        ++p;
      }
      skip_blanks_ = p == end;
      continue;
    }
    const std::size_t marker = opening_marker_length(p, end);
    if (marker == 0) {
      *o++ = c;
      ++p;
      continue;
    }
    if (marker < comment_open.size()) {
      partial_ = static_cast<int>(marker);
      p = end;
      break;
    }
    p += comment_open.size();
    inside_ = true;
    dashes_ = 2;  // the opening marker's own dashes may close it: "<!-->"
    comment_.clear();
    break;
  }
  out_.set_size(static_cast<std::size_t>(o - out_.data()));
  return p;
}

// Looks for the end of the open comment in [p, end). Returns the position
// after its closing marker, or `end` with what it read kept for the case
// that the comment never closes; nullptr when that keeping failed.
const char* compact_stream::pass_comment(const char* p,
                                         const char* end) noexcept {
  const char* const start = p;
  for (;;) {
    const auto* gt = static_cast<const char*>(
        std::memchr(p, '>', static_cast<std::size_t>(end - p)));
    if (gt == nullptr) {
      break;
    }
    const auto before = gt - p;
    const bool closes = before >= 2   ? gt[-1] == '-' && gt[-2] == '-'
                        : before == 1 ? gt[-1] == '-' && dashes_ >= 1
                                      : dashes_ >= 2;
    if (closes) {
      inside_ = false;
      comment_.clear();
      return gt + 1;
    }
    dashes_ = 0;
    p = gt + 1;
  }
  int trailing = 0;
  for (const char* q = end; q > p && trailing < 2 && q[-1] == '-'; --q) {
    ++trailing;
  }
  dashes_ = trailing == end - p ? std::min(2, dashes_ + trailing) : trailing;
  return hold_comment(start, end) ? end : nullptr;
}

// Keeps [p, end) of an open comment as the text it stands for: without the
// blanks that start a line after a line feed.
bool compact_stream::hold_comment(const char* p, const char* end) noexcept {
  while (p < end) {
    const auto* lf = static_cast<const char*>(
        std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* const line_end = lf != nullptr ? lf + 1 : end;
    if (!comment_.append({p, static_cast<std::size_t>(line_end - p)})) {
      return fail(stream_status::no_memory);
    }
    if (lf == nullptr) {
      break;
    }
    p = skip_blanks(line_end, end);
    skip_blanks_ = p == end;
  }
  return true;
}

// Converts the held line, without its leading blanks when `ended` (its
// line break has come) and with them otherwise.
bool compact_stream::release_line(bool ended) noexcept {
  holding_line_ = false;
  skip_blanks_ = ended;
  if (!process(line_.data(), line_.data() + line_.size())) {
    return false;
  }
  line_.clear();
  return true;
}

stream_status compact_stream::feed(std::string_view piece) noexcept {
  if (status_ != stream_status::ok || piece.empty()) {
    return status_;
  }
  const char* const begin = piece.data();
  const char* const end = begin + piece.size();
  const char* const last_lf = find_last_line_feed(begin, end);
  if (last_lf == nullptr) {
    // The line under way goes on past this piece.
    if (holding_line_ || (at_line_start_ && is_blank(*begin))) {
      holding_line_ = true;
      at_line_start_ = false;
      if (!line_.append(piece)) {
        fail(stream_status::no_memory);
      }
      return status_;
    }
    at_line_start_ = false;
    process(begin, end);
    return status_;
  }

  // The line under way ends in this piece, and so do all lines up to its
  // last line feed: their leading blanks go.
  if (holding_line_) {
    if (!release_line(true)) {
      return status_;
    }
  } else if (at_line_start_) {
    skip_blanks_ = true;
  }
  if (!process(begin, last_lf + 1)) {
    return status_;
  }
  skip_blanks_ = false;

  // Whether the last line ends is not known yet.
  const char* const tail = last_lf + 1;
  at_line_start_ = tail == end;
  if (tail == end) {
    return status_;
  }
  if (is_blank(*tail)) {
    holding_line_ = true;
    if (!line_.append({tail, static_cast<std::size_t>(end - tail)})) {
      fail(stream_status::no_memory);
    }
    return status_;
  }
  process(tail, end);
  return status_;
}

stream_status compact_stream::finish() noexcept {
  if (status_ != stream_status::ok) {
    return status_;
  }
  // A last line without a line break keeps its blanks.
  if (holding_line_ && !release_line(false)) {
    return status_;
  }
  if (partial_ > 0) {
    if (!emit(comment_open.substr(0, static_cast<std::size_t>(partial_)))) {
      return status_;
    }
    partial_ = 0;
  }
  // A comment that never closes stays, from its opening marker on, less its
  // line feeds.
  if (inside_) {
    inside_ = false;
    if (!emit(comment_open)) {
      return status_;
    }
    std::string_view rest = comment_.view();
    while (!rest.empty()) {
      const std::size_t lf = rest.find('\n');
      if (!emit(rest.substr(0, lf))) {
        return status_;
      }
      rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    }
    comment_.clear();
  }
  flush();
  return status_;
}

}  // namespace vorlamint
