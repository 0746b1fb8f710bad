#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <string>

#include "cli/output.hpp"
#include "cli/temp_name.hpp"

namespace vorlamint::cli {
namespace {

// The temporary file to remove should the console be interrupted. It is
// opened with FILE_SHARE_DELETE, so the removal takes effect once the
// process has ended and closed it.
const wchar_t* volatile pending_temp = nullptr;

BOOL WINAPI remove_pending_temp(DWORD) {
  if (const wchar_t* path = pending_temp) {
    DeleteFileW(path);
  }
  return FALSE;  // the default handler then ends the process
}

HANDLE native(const file& f) noexcept { return static_cast<HANDLE>(f.handle); }

std::wstring folder_of(const std::wstring& path) {
  const std::size_t end = path.find_last_of(L"\\/:");
  return end == std::wstring::npos ? std::wstring() : path.substr(0, end + 1);
}

// Creates a temporary file beside the output.
bool create_temp(output_target& target) {
  static bool handler_set = false;
  if (!handler_set) {
    SetConsoleCtrlHandler(remove_pending_temp, TRUE);
    handler_set = true;
  }
  const std::wstring folder = folder_of(target.final_path);
  const std::wstring name = target.final_path.substr(folder.size());
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  std::uint64_t seed = static_cast<std::uint64_t>(counter.QuadPart) ^
                       (std::uint64_t{GetCurrentProcessId()} << 32);
  for (int attempt = 0; attempt < 100; ++attempt) {
    seed = next_seed(seed);
    target.temp_path = temp_name(folder, name, seed);
    const HANDLE h =
        CreateFileW(target.temp_path.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      target.sink.handle = h;
      pending_temp = target.temp_path.c_str();
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) {
      break;
    }
  }
  target.temp_path.clear();
  return false;
}

void remove_temp(output_target& target) noexcept {
  if (target.temp_path.empty()) {
    return;
  }
  DeleteFileW(target.temp_path.c_str());
  pending_temp = nullptr;
  target.temp_path.clear();
}

bool prepare(os_path path, output_target& target) {
  if (path[0] == 0) {
    return false;  // names no file
  }
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) {
      return false;  // among others, a missing folder
    }
    target.final_path = path;
    return create_temp(target);
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    return false;
  }
  // Opening without truncation proves the output may be written and
  // changes nothing.
  const HANDLE h =
      CreateFileW(path, GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return false;
  }
  target.sink.handle = h;
  const bool disk = GetFileType(h) == FILE_TYPE_DISK;
  BY_HANDLE_FILE_INFORMATION info;
  // Devices, files with more than one name, and links (reparse points),
  // which must stay what they are, take the direct way.
  if (!disk || !GetFileInformationByHandle(h, &info) ||
      info.nNumberOfLinks > 1 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    target.direct = true;
    target.truncate = disk;
    return true;
  }
  target.final_path = path;
  target.sink.handle = nullptr;
  if (!create_temp(target)) {
    target.sink.handle = h;
    target.direct = true;
    target.truncate = true;
    return true;
  }
  CloseHandle(h);
  return true;
}

}  // namespace

output_target::~output_target() {
  if (sink.handle != nullptr) {
    CloseHandle(native(sink));
    sink.handle = nullptr;
  }
  remove_temp(*this);
}

bool open_target(os_path path, output_target& target) noexcept {
  try {
    return prepare(path, target);
  } catch (...) {  // out of memory for a path
    return false;
  }
}

bool begin_direct(output_target& target) noexcept {
  if (!target.truncate) {
    return true;
  }
  LARGE_INTEGER start = {};
  return SetFilePointerEx(native(target.sink), start, nullptr, FILE_BEGIN) &&
         SetEndOfFile(native(target.sink));
}

bool commit_target(output_target& target) noexcept {
  if (target.direct) {
    return close_file(target.sink);
  }
  const bool flushed = FlushFileBuffers(native(target.sink)) != 0;
  if (!close_file(target.sink) || !flushed ||
      !MoveFileExW(target.temp_path.c_str(), target.final_path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    remove_temp(target);
    return false;
  }
  pending_temp = nullptr;
  target.temp_path.clear();
  return true;
}

}  // namespace vorlamint::cli
