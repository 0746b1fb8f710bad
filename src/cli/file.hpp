// The platform's file access: the only place that calls the operating
// system. Everything above it deals in bytes; the text-mode rules are the
// tool's own (text_file.hpp), so every platform gives the same bytes.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace vorlamint::cli {

#ifdef _WIN32
using os_char = wchar_t;
#else
using os_char = char;
#endif
// A path exactly as the command line gave it.
using os_path = const os_char*;

#ifdef _WIN32
// `path` in a form that the file functions accept whatever its length: a
// path whose absolute form has MAX_PATH characters or more becomes that
// absolute form in \\?\ notation (long_path.hpp); any other path comes
// back as it is. Call it on every path before a file function sees it.
// Throws std::bad_alloc.
std::wstring native_path(os_path path);
#endif

// An open file, closed when dropped unless close_file() took it.
class file {
 public:
  file() noexcept = default;
  file(const file&) = delete;
  file& operator=(const file&) = delete;
  ~file();

#ifdef _WIN32
  void* handle = nullptr;
#else
  int handle = -1;
#endif
};

// Opens `path` for reading in binary. Fails on a directory.
bool open_input(os_path path, file& input) noexcept;

// Reads what is available into `buffer`: the count of bytes read, 0 at the
// end of the file, -1 on an error.
std::ptrdiff_t read_some(file& input, std::span<char> buffer) noexcept;

// Writes all of `bytes`; false when a write fails or makes no progress.
bool write_all(file& output, std::string_view bytes) noexcept;

// Closes the file; false when the close, and so possibly a final flush,
// failed.
bool close_file(file& f) noexcept;

// Writes `message`, `path` as data and a line break to the standard error
// stream.
void print_error(std::string_view message, os_path path) noexcept;

// Writes `text` to the standard error stream.
void print_error(std::string_view text) noexcept;

}  // namespace vorlamint::cli
