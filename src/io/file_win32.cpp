#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cwchar>
#include <string>

#include "io/file.hpp"
#include "io/long_path.hpp"
#include "io/temp_name.hpp"

namespace vorlamint::io {

namespace {

// ReadFile and WriteFile take 32-bit counts.
constexpr std::size_t max_transfer = std::size_t{1} << 30;

HANDLE native(const file& f) noexcept { return static_cast<HANDLE>(f.get()); }

// The handles this process holds its lock through (lock_file). Windows
// locks do not stack: locking the locked byte again through the same handle
// would wait for the first lock forever, where a POSIX lock is simply held
// already. A run locks one file, so a few places are plenty.
std::array<HANDLE, 4> locking_handles{};

bool holds_lock(HANDLE h) noexcept {
  return h != nullptr &&
         std::find(locking_handles.begin(), locking_handles.end(), h) !=
             locking_handles.end();
}

void note_lock(HANDLE h) noexcept {
  const auto free =
      std::find(locking_handles.begin(), locking_handles.end(), nullptr);
  if (free != locking_handles.end()) {
    *free = h;
  }
}

// Forgets the lock of `h`, which is being closed: its number may come back
// for another file.
void forget_lock(HANDLE h) noexcept {
  std::replace(locking_handles.begin(), locking_handles.end(), h,
               HANDLE{nullptr});
}

bool take(HANDLE h, file& f) noexcept {
  if (h == INVALID_HANDLE_VALUE) {
    return false;
  }
  f.reset(h);
  return true;
}

}  // namespace

std::wstring full_path(os_path path) {
  std::wstring full(max_path, L'\0');
  for (;;) {
    const DWORD n = GetFullPathNameW(path, static_cast<DWORD>(full.size()),
                                     full.data(), nullptr);
    if (n == 0) {
      return {};
    }
    if (n < full.size()) {
      full.resize(n);
      return full;
    }
    full.resize(n);  // n counts the terminating zero here
  }
}

std::wstring native_path(os_path path) {
  if (is_device_path(path)) {
    return path;
  }
  // A short relative path can still name a long one, from a long working
  // folder; the \\?\ form takes no relative paths.
  std::wstring full = full_path(path);
  if (full.size() < max_path) {
    return path;
  }
  return extend_long_path(full);
}

os_string path_from_utf8(const char* text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring wide(n > 0 ? static_cast<std::size_t>(n) : 1, L'\0');
  if (n > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), n);
  }
  wide.resize(wide.size() - 1);  // the terminator
  return wide;
}

std::string path_to_utf8(const os_string& path) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, nullptr, 0,
                                    nullptr, nullptr);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 1, '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, text.data(), n, nullptr,
                        nullptr);
  }
  text.resize(text.size() - 1);
  return text;
}

void file::reset(native_handle handle) noexcept {
  if (handle_ != nullptr) {
    forget_lock(handle_);
    CloseHandle(handle_);
  }
  handle_ = handle;
}

bool file::close() noexcept {
  const HANDLE h = release();
  forget_lock(h);
  return CloseHandle(h) != 0;
}

// Handles are not numbered: a file opened while a standard stream is missing
// cannot take its place, and writes report a closed pipe as an error.
void prepare_process() noexcept {}

bool open_standard_input(file& input) noexcept {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE copy = nullptr;
  if (in == nullptr || in == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), in, GetCurrentProcess(), &copy, 0,
                       FALSE, DUPLICATE_SAME_ACCESS)) {
    return false;
  }
  input.reset(copy);
  return true;
}

// A pipe is opened at once or not at all: there is nothing to wait for.
bool open_input(os_path path, file& input, walk_memo*, bool) noexcept {
  try {
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory cannot be opened.
    return take(
        CreateFileW(native_path(path).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
        input);
  } catch (...) {  // out of memory for a path
    return false;
  }
}

std::ptrdiff_t read_some(file& input, std::span<char> buffer) noexcept {
  DWORD n = 0;
  const auto want = static_cast<DWORD>(std::min(buffer.size(), max_transfer));
  if (!ReadFile(native(input), buffer.data(), want, &n, nullptr)) {
    // The writer of a pipe closing its end is the pipe's end of file.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }
  return static_cast<std::ptrdiff_t>(n);
}

static bool write_handle(HANDLE h, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    DWORD n = 0;
    const auto want = static_cast<DWORD>(std::min(bytes.size(), max_transfer));
    if (!WriteFile(h, bytes.data(), want, &n, nullptr) || n == 0) {
      return false;
    }
    bytes.remove_prefix(n);
  }
  return true;
}

bool write_all(file& output, std::string_view bytes) noexcept {
  return write_handle(native(output), bytes);
}

bool flush_file(file& f) noexcept { return FlushFileBuffers(native(f)) != 0; }

// The system writes dirty pages out on its own; there is no call to start
// it without waiting.
bool flush_file_system(file&) noexcept { return false; }

void start_flush(file&) noexcept {}

bool rewind_file(file& f) noexcept {
  const LARGE_INTEGER start = {};
  return SetFilePointerEx(native(f), start, nullptr, FILE_BEGIN) != 0;
}

bool truncate_file(file& f) noexcept {
  return rewind_file(f) && SetEndOfFile(native(f)) != 0;
}

bool identify(const file& f, file_id& id) noexcept {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(native(f), &info)) {
    return false;
  }
  id = {info.dwVolumeSerialNumber,
        std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
  return true;
}

bool describe(const file& f, file_state& state) noexcept {
  FILE_BASIC_INFO basic;
  LARGE_INTEGER size;
  if (!identify(f, state.id) ||
      !GetFileInformationByHandleEx(native(f), FileBasicInfo, &basic,
                                    sizeof basic) ||
      !GetFileSizeEx(native(f), &size)) {
    return false;
  }
  // The times count 100-nanosecond intervals.
  state.size = static_cast<std::uint64_t>(size.QuadPart);
  state.modified_ns = basic.LastWriteTime.QuadPart * 100;
  state.changed_ns = basic.ChangeTime.QuadPart * 100;
  return true;
}

bool describe_path(os_path path, file_state& state) noexcept {
  try {
    // Attributes only: opens what a read would wait for or be refused.
    file f;
    return take(
               CreateFileW(
                   native_path(path).c_str(), FILE_READ_ATTRIBUTES,
                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr),
               f) &&
           describe(f, state);
  } catch (...) {  // out of memory for a path
    return false;
  }
}

int last_error() noexcept {
  struct mapping {
    DWORD code;
    int number;
  };
  static constexpr mapping errors[] = {
      {ERROR_FILE_NOT_FOUND, ENOENT},
      {ERROR_PATH_NOT_FOUND, ENOENT},
      {ERROR_INVALID_NAME, ENOENT},
      {ERROR_BAD_NETPATH, ENOENT},
      {ERROR_ACCESS_DENIED, EACCES},
      {ERROR_SHARING_VIOLATION, EACCES},
      {ERROR_LOCK_VIOLATION, EACCES},
      {ERROR_WRITE_PROTECT, EROFS},
      {ERROR_DISK_FULL, ENOSPC},
      {ERROR_HANDLE_DISK_FULL, ENOSPC},
      {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
      {ERROR_OUTOFMEMORY, ENOMEM},
      {ERROR_DIRECTORY, ENOTDIR},
      {ERROR_FILE_EXISTS, EEXIST},
      {ERROR_ALREADY_EXISTS, EEXIST},
      {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
      {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
      {ERROR_BROKEN_PIPE, EPIPE},
      {ERROR_NO_DATA, EPIPE},
  };
  const DWORD code = GetLastError();
  if (code == ERROR_SUCCESS) {
    return errno;
  }
  for (const mapping& m : errors) {
    if (m.code == code) {
      return m.number;
    }
  }
  return EIO;
}

void allow_open_files() noexcept {}

// Handles have no limit that a batch could reach.
std::size_t files_at_once() noexcept { return 64; }

std::int64_t file_size(file& f) noexcept {
  LARGE_INTEGER size;
  return GetFileSizeEx(native(f), &size) ? size.QuadPart : -1;
}

bool reserve_room(file& f, std::uint64_t size) noexcept {
  // An allocation below what the file already has would cut it: room is
  // only ever added.
  FILE_STANDARD_INFO info;
  if (!GetFileInformationByHandleEx(native(f), FileStandardInfo, &info,
                                    sizeof info)) {
    return true;  // not a file that has room to set aside
  }
  const auto want = static_cast<LONGLONG>(size);
  if (want <= info.AllocationSize.QuadPart || want <= info.EndOfFile.QuadPart) {
    return true;
  }
  FILE_ALLOCATION_INFO allocation;
  allocation.AllocationSize.QuadPart = want;
  if (SetFileInformationByHandle(native(f), FileAllocationInfo, &allocation,
                                 sizeof allocation)) {
    return true;
  }
  // A file system that cannot set room aside has nothing more to give.
  switch (GetLastError()) {
    case ERROR_INVALID_FUNCTION:
    case ERROR_INVALID_PARAMETER:
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED:
      return true;
    default:
      return false;
  }
}

bool resize_file(file& f, std::uint64_t size) noexcept {
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  return SetFilePointerEx(native(f), end, nullptr, FILE_BEGIN) != 0 &&
         SetEndOfFile(native(f)) != 0;
}

// A write keeps a file's attributes and access list: nothing to note.
write_cleared note_write_cleared(file&) noexcept { return {}; }

void restore_write_cleared(file&, const write_cleared&) noexcept {}

bool lock_file(file& f, bool wait) noexcept {
  // Windows locks bar reads and writes of the range locked, even through
  // this process's other handles (the input may be the same file), so the
  // lock is on a byte far past any end of file: it only makes other runs
  // of the tool wait.
  OVERLAPPED far_byte = {};
  far_byte.Offset = MAXDWORD - 1;
  far_byte.OffsetHigh = MAXDWORD;
  const HANDLE h = native(f);
  if (holds_lock(h)) {
    return true;
  }
  const DWORD how =
      LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (!LockFileEx(h, how, 0, 1, 0, &far_byte)) {
    return false;
  }
  note_lock(h);
  return true;
}

std::uint64_t fresh_seed() noexcept {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return static_cast<std::uint64_t>(counter.QuadPart) ^
         (std::uint64_t{GetCurrentProcessId()} << 32);
}

namespace {

// Creates a new file for reading and writing in the system's folder for
// temporary files, which is the user's own, named `name`, a dot and six
// random characters, with `share` and `flags` as CreateFileW takes them;
// `path` receives its path. Throws std::bad_alloc.
bool create_in_temp_folder(const wchar_t* name, DWORD share, DWORD flags,
                           file& f, std::wstring& path) {
  std::wstring folder(MAX_PATH + 1, L'\0');
  const DWORD length =
      GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
  if (length == 0 || length > folder.size()) {
    return false;
  }
  folder.resize(length);
  return try_fresh_names(
             std::wstring(name), 255, fresh_seed(), [&](std::wstring&& fresh) {
               // Without the leading dot that hides a file beside the
               // user's own: this one is looked for.
               std::wstring candidate = folder + fresh.substr(1);
               const HANDLE h =
                   CreateFileW(candidate.c_str(), GENERIC_READ | GENERIC_WRITE,
                               share, nullptr, CREATE_NEW, flags, nullptr);
               if (!take(h, f)) {
                 return GetLastError() == ERROR_FILE_EXISTS ? name_try::taken
                                                            : name_try::failed;
               }
               path = std::move(candidate);
               return name_try::done;
             }) == name_try::done;
}

}  // namespace

bool open_scratch(file& scratch) noexcept {
  try {
    // Deleted by the system once closed, also when the process is killed.
    std::wstring path;
    return create_in_temp_folder(
        L"vorlamint", FILE_SHARE_DELETE,
        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, scratch, path);
  } catch (...) {  // out of memory for a path
    return false;
  }
}

bool create_kept_file(file& kept, os_string& path) noexcept {
  try {
    return create_in_temp_folder(L"vorlamint-result", FILE_SHARE_READ,
                                 FILE_ATTRIBUTE_NORMAL, kept, path);
  } catch (...) {  // out of memory for a path
    return false;
  }
}

void remove_kept_file(const os_string& path) noexcept {
  DeleteFileW(path.c_str());
}

namespace {

// Writes wide text to the standard error stream: as itself to a console,
// as UTF-8 where the stream is redirected.
void print_wide(const wchar_t* text, std::size_t length) {
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE || length == 0) {
    return;
  }
  DWORD mode;
  if (GetConsoleMode(err, &mode)) {
    DWORD written;
    WriteConsoleW(err, text, static_cast<DWORD>(length), &written, nullptr);
    return;
  }
  // A redirected stream is text: each line ends with a carriage return and
  // a line feed, as the platform's text files do.
  std::wstring lines;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] == L'\n') {
      lines += L'\r';
    }
    lines += text[i];
  }
  text = lines.data();
  length = lines.size();
  const int wide = static_cast<int>(length);
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, text, wide, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) {
    return;
  }
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, wide, utf8.data(), bytes, nullptr,
                      nullptr);
  write_handle(err, utf8);
}

}  // namespace

void print_error(std::string_view message, os_path path) noexcept {
  try {
    std::wstring line(message.begin(), message.end());  // messages are ASCII
    line += path;
    line += L'\n';
    print_wide(line.data(), line.size());
  } catch (...) {
    // Out of memory while reporting: nothing more can be said.
  }
}

void print_error(std::string_view text) noexcept {
  try {
    const std::wstring wide(text.begin(), text.end());
    print_wide(wide.data(), wide.size());
  } catch (...) {
  }
}

}  // namespace vorlamint::io
