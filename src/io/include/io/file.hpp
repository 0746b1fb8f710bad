// The platform's file access: with output_*.cpp, the only place that calls
// the operating system. Everything above it deals in bytes; the text-mode
// rules are the tool's own, so every platform gives the same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vorlamint::io {

#ifdef _WIN32
using os_char = wchar_t;
using native_handle = void*;
inline constexpr native_handle no_handle = nullptr;
#else
using os_char = char;
using native_handle = int;
inline constexpr native_handle no_handle = -1;
#endif
// A path exactly as the command line gave it.
using os_path = const os_char*;
using os_string = std::basic_string<os_char>;

#ifdef _WIN32
// `path` in a form that the file functions accept whatever its length: a
// path whose absolute form has MAX_PATH characters or more becomes that
// absolute form in \\?\ notation (long_path.hpp); any other path comes
// back as it is. Call it on every path before a file function sees it.
// Throws std::bad_alloc.
std::wstring native_path(os_path path);

// The absolute form of `path`, which also resolves "." and ".." and turns
// forward slashes into backslashes; empty where the system cannot give it.
// Throws std::bad_alloc.
std::wstring full_path(os_path path);
#endif

// `text`, UTF-8 on Windows and bytes elsewhere, as the platform spells its
// paths; and back, for a path to be shown. Throw std::bad_alloc.
os_string path_from_utf8(const char* text);
std::string path_to_utf8(const os_string& path);

// An open file, closed when dropped. Movable, never copied.
class file {
 public:
  file() noexcept = default;
  explicit file(native_handle handle) noexcept : handle_(handle) {}
  file(file&& other) noexcept : handle_(other.release()) {}
  file& operator=(file&& other) noexcept {
    reset(other.release());
    return *this;
  }
  file(const file&) = delete;
  file& operator=(const file&) = delete;
  ~file() { reset(); }

  native_handle get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != no_handle; }

  // Gives up ownership without closing.
  native_handle release() noexcept {
    const native_handle h = handle_;
    handle_ = no_handle;
    return h;
  }

  // Closes the file held, if any, and takes `handle`.
  void reset(native_handle handle = no_handle) noexcept;

  // Closes the file; false when the close, and so possibly a final flush,
  // failed.
  bool close() noexcept;

 private:
  native_handle handle_ = no_handle;
};

// The folder that the last path walked with it led to, kept for the next
// path in the same folder, as a list of files names them one after another:
// walking every folder on the way again, for each file, would cost more
// than converting a small one. The walk then starts where the last one
// ended, as if the two paths had been taken at the same moment.
struct walk_memo {
  os_string folder_path;  // the path up to its last separator, as given
  file folder;            // where it led; none while nothing is kept
};

// Sets the process up before any file is opened: the standard input, output
// and error streams are made valid (open on the null device where closed),
// so that no file the tool opens takes their place, and a write to a closed
// pipe or past the file-size limit fails with an error, reported like any
// other, instead of ending the process.
void prepare_process() noexcept;

// Opens `path` for reading in binary. Fails on a directory. A name of one of
// the process's own descriptors (/dev/stdin, /dev/fd/N, ...) gives that
// descriptor, never the path opened again.
// With `memo`, a path in the folder it holds starts there (walk_memo).
// Without `wait`, what cannot be read now is refused (EAGAIN) rather than
// waited for: a FIFO that no program holds open for writing.
bool open_input(os_path path, file& input, walk_memo* memo = nullptr,
                bool wait = true) noexcept;

// Opens the process's standard input for reading, as a file of its own.
bool open_standard_input(file& input) noexcept;

// Reads what is available into `buffer`: the count of bytes read, 0 at the
// end of the file, -1 on an error.
std::ptrdiff_t read_some(file& input, std::span<char> buffer) noexcept;

// Writes all of `bytes`; false when a write fails or makes no progress.
bool write_all(file& output, std::string_view bytes) noexcept;

// Flushes what was written to the file to its storage.
bool flush_file(file& f) noexcept;

// Flushes everything written to the file system `f` is on, other files'
// writes included: one flush for many files. False where it failed or the
// system offers no such flush; flush each file then.
bool flush_file_system(file& f) noexcept;

// Starts writing what was written to the file out to its storage and
// returns without waiting, where the system offers that; a later flush_file
// then has less left to wait for. Only a hint: nothing fails.
void start_flush(file& f) noexcept;

// Moves to the start of the file.
bool rewind_file(file& f) noexcept;

// Empties the file and moves to its start.
bool truncate_file(file& f) noexcept;

// The file's size in bytes; -1 on an error.
std::int64_t file_size(file& f) noexcept;

// Sets storage aside for the file's first `size` bytes without changing its
// length, so that writing them cannot run out of room. True also where the
// file system cannot set storage aside: there is nothing more to be had.
bool reserve_room(file& f, std::uint64_t size) noexcept;

// Cuts or extends the file to `size` bytes.
bool resize_file(file& f, std::uint64_t size) noexcept;

// What a write into a file takes from it where the writer may not keep it
// (the system drops set-user-ID, set-group-ID and file capabilities on a
// write), noted beforehand so that it can be given back.
struct write_cleared {
  unsigned mode = 0;  // permission bits; 0 where the platform has none
  std::size_t capability_size = 0;
  std::array<char, 64> capability{};
};
write_cleared note_write_cleared(file& f) noexcept;

// Gives back what a write cleared, as far as this process may.
void restore_write_cleared(file& f, const write_cleared& noted) noexcept;

// Takes an exclusive advisory lock on the file, waiting for it where `wait`
// (else false at once when another holds it); other runs of the tool that
// lock the same file wait in turn. Locking again through the same file
// holds at once. Released when the file is closed.
bool lock_file(file& f, bool wait = true) noexcept;

// What tells one file from another: the same for every name of one file.
struct file_id {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  bool operator==(const file_id&) const = default;
  friend bool operator<(const file_id& a, const file_id& b) noexcept {
    return a.device != b.device ? a.device < b.device : a.index < b.index;
  }
};

// The identity of the open file `f`; false where the system cannot tell.
bool identify(const file& f, file_id& id) noexcept;

// A file as it stands: which file, how long, and when its content and its
// attributes last changed. Two that differ tell that someone wrote to it or
// replaced it between the two looks.
struct file_state {
  file_id id;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;  // content
  std::int64_t changed_ns = 0;   // content or attributes
  bool operator==(const file_state&) const = default;
};

// The state of the open file `f`; false where the system cannot tell.
bool describe(const file& f, file_state& state) noexcept;

// The state of the file at `path`, links followed, without opening it for
// reading (a FIFO would wait for a writer); false where it cannot be had.
bool describe_path(os_path path, file_state& state) noexcept;

// The system's error number of the last call that failed on this thread:
// errno, or on Windows the errno value nearest to its error code.
int last_error() noexcept;

// Raises the process's limit on open files as far as it may go, for larger
// batches: for a command, never for a library, whose caller owns it.
void allow_open_files() noexcept;

// How many files a batch may hold open at once, a few descriptors each,
// within the process's limit on open files; never more than
// most_files_at_once. Each batch costs a flush of the file system and of
// each folder; beyond a thousand files those are a small part of the whole.
inline constexpr std::size_t most_files_at_once = 1024;
std::size_t files_at_once() noexcept;

// A number that differs from run to run and from process to process, to
// seed the names of temporary files.
std::uint64_t fresh_seed() noexcept;

// Creates an unnamed temporary file for reading and writing, which the
// system deletes when it is closed, also when the process is killed.
bool open_scratch(file& scratch) noexcept;

// Writes `message`, `path` as data and a line break to the standard error
// stream.
void print_error(std::string_view message, os_path path) noexcept;

// Writes `text` to the standard error stream.
void print_error(std::string_view text) noexcept;

}  // namespace vorlamint::io
