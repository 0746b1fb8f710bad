// A C++17 wrapper over the C interface (vorlamint.h), header only: a
// stream that frees itself, std::string_view in, std::string out, and
// failures as exceptions that carry the library's status.
//
//   std::string page = vorlamint::compact(html);
//   std::string same_look =
//       vorlamint::compact(html, vorlamint::conversion::keep_page);
//
//   vorlamint::stream s;  // or s(vorlamint::conversion::keep_page)
//   std::string out;
//   while (read_some(piece)) s.feed(piece, out);
//   s.finish(out);
#ifndef VORLAMINT_HPP
#define VORLAMINT_HPP

#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "vorlamint/vorlamint.h"

namespace vorlamint {

// The library's statuses, with the same values.
enum class status : int {
  ok = VORLAMINT_OK,
  no_memory = VORLAMINT_NO_MEMORY,
  write_failed = VORLAMINT_WRITE_FAILED,
  bad_argument = VORLAMINT_BAD_ARGUMENT,
  no_room = VORLAMINT_NO_ROOM,
  bad_sequence = VORLAMINT_BAD_SEQUENCE,
  kernel_unavailable = VORLAMINT_KERNEL_UNAVAILABLE,
  cannot_open_input = VORLAMINT_CANNOT_OPEN_INPUT,
  cannot_open_output = VORLAMINT_CANNOT_OPEN_OUTPUT,
  cannot_read_input = VORLAMINT_CANNOT_READ_INPUT,
  cannot_write_output = VORLAMINT_CANNOT_WRITE_OUTPUT,
  spill_failed = VORLAMINT_SPILL_FAILED,
};

// The conversions, with the library's values (see vorlamint_conversion):
// compact, the default, is blind to HTML; keep_page keeps what a browser
// shows.
enum class conversion : int {
  compact = VORLAMINT_COMPACT,
  keep_page = VORLAMINT_KEEP_PAGE,
};

// The default options but for conversion `c`: to change further and pass
// to stream or compact.
inline vorlamint_options options_for(conversion c) noexcept {
  vorlamint_options options;
  vorlamint_options_init(&options);
  options.conversion = static_cast<vorlamint_conversion>(c);
  return options;
}

// The status's name, such as "VORLAMINT_NO_MEMORY".
inline const char* name(status s) noexcept {
  return vorlamint_status_name(static_cast<vorlamint_status>(s));
}

// What a failed call throws; what() is the status's name.
class error : public std::runtime_error {
 public:
  explicit error(status s) : std::runtime_error(name(s)), status_(s) {}
  status code() const noexcept { return status_; }

 private:
  status status_;
};

namespace detail {
inline void check(vorlamint_status s) {
  if (s == VORLAMINT_NO_MEMORY) {
    throw std::bad_alloc();
  }
  if (s != VORLAMINT_OK) {
    throw error(static_cast<status>(s));
  }
}

// Appends what the library hands out to the std::string it is given.
inline int append(void* context, const void* bytes, std::size_t size) {
  try {
    static_cast<std::string*>(context)->append(static_cast<const char*>(bytes),
                                               size);
    return 0;
  } catch (...) {
    return 1;
  }
}
}  // namespace detail

// A conversion over many calls: feed the text in pieces of any size, then
// finish; the result is appended to the string given as it is ready.
// Memory stays bounded however long the text (see vorlamint.h). Throws
// vorlamint::error (status::spill_failed where the spill space fails), and
// std::bad_alloc where memory runs out.
class stream {
 public:
  // With the defaults, or with `options` (see vorlamint_options).
  explicit stream(const vorlamint_options* options = nullptr) {
    detail::check(vorlamint_stream_create(options, &stream_));
  }
  // With the defaults but for conversion `c`.
  explicit stream(conversion c) {
    const vorlamint_options options = options_for(c);
    detail::check(vorlamint_stream_create(&options, &stream_));
  }
  stream(stream&& other) noexcept
      : stream_(std::exchange(other.stream_, nullptr)) {}
  stream& operator=(stream&& other) noexcept {
    std::swap(stream_, other.stream_);
    return *this;
  }
  stream(const stream&) = delete;
  stream& operator=(const stream&) = delete;
  ~stream() { vorlamint_stream_free(stream_); }

  void feed(std::string_view piece, std::string& out) {
    detail::check(vorlamint_stream_feed(stream_, piece.data(), piece.size(),
                                        detail::append, &out));
  }
  void finish(std::string& out) {
    detail::check(vorlamint_stream_finish(stream_, detail::append, &out));
  }
  // Makes the stream new again for another text.
  void reset() { detail::check(vorlamint_stream_reset(stream_)); }

  // The kernel in use, such as "avx2".
  const char* kernel() const noexcept {
    return vorlamint_kernel_name(vorlamint_stream_kernel(stream_));
  }
  vorlamint_stream* get() const noexcept { return stream_; }

 private:
  vorlamint_stream* stream_ = nullptr;
};

// The compacted form of `text`.
inline std::string compact(std::string_view text,
                           const vorlamint_options* options = nullptr) {
  std::string out(text.size(), '\0');
  std::size_t size = 0;
  detail::check(vorlamint_compact(out.data(), out.size(), text.data(),
                                  text.size(), &size, options));
  out.resize(size);
  return out;
}

// `text` converted by `c`, with the defaults otherwise.
inline std::string compact(std::string_view text, conversion c) {
  const vorlamint_options options = options_for(c);
  return compact(text, &options);
}

}  // namespace vorlamint

#endif  // VORLAMINT_HPP
