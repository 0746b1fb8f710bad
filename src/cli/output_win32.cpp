#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "cli/long_path.hpp"
#include "cli/output.hpp"
#include "cli/temp_name.hpp"

namespace vorlamint::cli {
namespace {

// The temporary file to remove should the console be interrupted. It is
// opened with FILE_SHARE_DELETE, so the removal takes effect once the
// process has ended and closed it.
std::atomic<const wchar_t*> pending_temp{nullptr};

BOOL WINAPI remove_pending_temp(DWORD) {
  if (const wchar_t* path = pending_temp.load()) {
    DeleteFileW(path);
  }
  return FALSE;  // the default handler then ends the process
}

HANDLE native(const file& f) noexcept { return static_cast<HANDLE>(f.get()); }

std::wstring folder_of(const std::wstring& path) {
  const std::size_t end = path.find_last_of(L"\\/:");
  return end == std::wstring::npos ? std::wstring() : path.substr(0, end + 1);
}

// Opens the output for writing without truncating it, the way a user's
// program would: others may go on reading, writing and renaming it.
HANDLE open_output(const std::wstring& path) noexcept {
  return CreateFileW(path.c_str(), GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool same_file(HANDLE a, HANDLE b) noexcept {
  BY_HANDLE_FILE_INFORMATION x;
  BY_HANDLE_FILE_INFORMATION y;
  return GetFileInformationByHandle(a, &x) &&
         GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
         x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

// The path of the file `h` is open on, links and junctions followed.
bool final_path_of(HANDLE h, std::wstring& path) {
  std::wstring found(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h, found.data(),
                                              static_cast<DWORD>(found.size()),
                                              FILE_NAME_NORMALIZED);
    if (n == 0) {
      return false;
    }
    if (n < found.size()) {
      found.resize(n);
      path = std::move(found);
      return true;
    }
    found.resize(n);
  }
}

}  // namespace

bool probe_output(os_path path, const file& input, output_target& target,
                  output_facts& facts) {
  if (path[0] == 0) {
    return false;  // names no file
  }
  // Absolute (ReplaceFileW wants no current folder), and in the \\?\ form
  // where long, as the temporary file's path is made from it.
  target.place.final_path = extend_long_path(full_path(path));
  if (target.place.final_path.empty()) {
    return false;
  }
  const DWORD attributes = GetFileAttributesW(target.place.final_path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    facts.kind = output_kind::missing;
    return GetLastError() == ERROR_FILE_NOT_FOUND;  // not a missing folder
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    return false;
  }
  const HANDLE h = open_output(target.place.final_path);
  if (h == INVALID_HANDLE_VALUE) {
    return false;
  }
  target.output.reset(h);
  BY_HANDLE_FILE_INFORMATION info;
  const bool disk =
      GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info);
  facts.kind = disk ? output_kind::regular : output_kind::other;
  facts.many_links = disk && info.nNumberOfLinks > 1;
  facts.same_as_input = same_file(h, native(input));
  facts.input_is_pipe = GetFileType(native(input)) == FILE_TYPE_PIPE;
  // A link or junction stays: the file it leads to is replaced.
  return !(disk && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) ||
         final_path_of(h, target.place.final_path);
}

namespace {

// Whether `error` may pass once a scanner or indexer that opened a newly
// written file lets it go.
bool may_pass(DWORD error) noexcept {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
         error == ERROR_LOCK_VIOLATION ||
         error == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

// Puts the temporary file in the output's place: ReplaceFileW keeps the
// replaced file's access list, attributes and streams; a new output is
// simply moved into place.
bool replace_once(const output_place& place, bool exists) noexcept {
  if (exists &&
      ReplaceFileW(place.final_path.c_str(), place.temp_path.c_str(), nullptr,
                   REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
    return true;
  }
  if (exists && GetLastError() != ERROR_UNABLE_TO_MOVE_REPLACEMENT &&
      GetLastError() != ERROR_INVALID_FUNCTION &&
      GetLastError() != ERROR_NOT_SUPPORTED) {
    return false;
  }
  // Where ReplaceFileW cannot apply (no file to replace, or a file system
  // without it), the replacing move.
  return MoveFileExW(place.temp_path.c_str(), place.final_path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace

temp_status create_temp(output_target& target) noexcept {
  static const bool handler_set =
      SetConsoleCtrlHandler(remove_pending_temp, TRUE) != 0;
  (void)handler_set;
  try {
    const std::wstring folder = folder_of(target.place.final_path);
    const std::wstring name = target.place.final_path.substr(folder.size());
    std::uint64_t seed = fresh_seed();
    for (int attempt = 0; attempt < 100; ++attempt) {
      seed = next_seed(seed);
      std::wstring path = folder + temp_name(name, seed, 255);
      const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        target.temp.reset(h);
        target.place.temp_path = std::move(path);
        pending_temp = target.place.temp_path.c_str();
        return temp_status::created;
      }
      const DWORD error = GetLastError();
      if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT) {
        return temp_status::refused;
      }
      if (error != ERROR_FILE_EXISTS) {
        break;
      }
    }
  } catch (...) {  // out of memory for a path
  }
  return temp_status::failed;
}

// ReplaceFileW carries the output's access list, attributes and streams over
// to the new file.
bool keep_metadata(output_target&) noexcept { return true; }

replace_status replace_output(output_target& target) noexcept {
  // Nothing of this process may hold either file while it is replaced. A
  // scanner or indexer may, for a moment: that passes.
  const bool exists = static_cast<bool>(target.output);
  target.temp.reset();
  target.output.reset();
  for (int attempt = 0;; ++attempt) {
    if (replace_once(target.place, exists)) {
      pending_temp = nullptr;
      target.place.temp_path.clear();
      return replace_status::replaced;
    }
    if (!may_pass(GetLastError()) || attempt == 10) {
      break;
    }
    Sleep(100);
  }
  return replace_status::failed;
}

// Ctrl-C is ignored meanwhile: the copy it would cut short is worth more.
signals_held::signals_held() noexcept { SetConsoleCtrlHandler(nullptr, TRUE); }

signals_held::~signals_held() { SetConsoleCtrlHandler(nullptr, FALSE); }

void remove_temp(output_target& target) noexcept {
  if (target.place.temp_path.empty()) {
    return;
  }
  target.temp.reset();
  DeleteFileW(target.place.temp_path.c_str());
  pending_temp = nullptr;
  target.place.temp_path.clear();
}

}  // namespace vorlamint::cli
