#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cwchar>
#include <string>
#include <string_view>

#include "io/long_path.hpp"
#include "io/output.hpp"
#include "io/temp_name.hpp"

namespace vorlamint::io {
namespace {

// The temporary file to remove should the console be interrupted. It is
// opened with FILE_SHARE_DELETE, so the removal takes effect once the
// process has ended and closed it.
std::atomic<const wchar_t*> pending_temp{nullptr};
// Whether signals are held, and whether an interrupt came meanwhile.
std::atomic<bool> holding{false};
std::atomic<bool> deferred{false};

void remove_pending_temp() noexcept {
  if (const wchar_t* path = pending_temp.load()) {
    DeleteFileW(path);
  }
}

// Runs on a thread of its own when the console is interrupted.
BOOL WINAPI on_interrupt(DWORD) {
  if (holding.load()) {
    deferred = true;
    return TRUE;  // handled: the process ends once the hold ends
  }
  remove_pending_temp();
  return FALSE;  // the default handler then ends the process
}

void handle_interrupts() noexcept {
  static const bool handler_set =
      SetConsoleCtrlHandler(on_interrupt, TRUE) != 0;
  (void)handler_set;
}

HANDLE native(const file& f) noexcept { return static_cast<HANDLE>(f.get()); }

// The file `h` is open on; none where the open failed.
file opened(HANDLE h) noexcept {
  return file(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

// Where the last component of `path` starts.
std::size_t name_start(const std::wstring& path) noexcept {
  const std::size_t end = path.find_last_of(L"\\/:");
  return end == std::wstring::npos ? 0 : end + 1;
}

std::wstring folder_of(const std::wstring& path) {
  return path.substr(0, name_start(path));
}

// The last component of `path`.
std::wstring_view name_of(const std::wstring& path) noexcept {
  return std::wstring_view(path).substr(name_start(path));
}

// Opens the output for writing without truncating it, the way a user's
// program would: others may go on reading, writing and renaming it.
HANDLE open_output(const std::wstring& path) noexcept {
  return CreateFileW(path.c_str(), GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Opens the temporary file at `path` for reading and writing, `how` being
// CREATE_NEW or OPEN_EXISTING. Others may read it, and delete it: the
// Ctrl-C handler's removal then takes effect once the process has ended.
HANDLE open_temp(const std::wstring& path, DWORD how) noexcept {
  return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, how,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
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

// The longest name, in UTF-16 units, that the volume `on_volume` is on
// takes; 255, which NTFS, exFAT and FAT take, where the volume does not say.
std::size_t name_limit(HANDLE on_volume) noexcept {
  DWORD longest = 0;
  if (on_volume != INVALID_HANDLE_VALUE &&
      GetVolumeInformationByHandleW(on_volume, nullptr, 0, nullptr, &longest,
                                    nullptr, nullptr, 0) &&
      longest > 0) {
    return longest;
  }
  return 255;
}

// The longest name the folder of the absolute `path` takes.
std::size_t folder_name_limit(const std::wstring& path) {
  const HANDLE folder =
      CreateFileW(folder_of(path).c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const std::size_t limit = name_limit(folder);
  if (folder != INVALID_HANDLE_VALUE) {
    CloseHandle(folder);
  }
  return limit;
}

// Whether a new file may be named as the absolute `path` says: a name at
// all, and not longer than its folder takes.
bool name_fits(const std::wstring& path) {
  const std::size_t length = name_of(path).size();
  return length > 0 && length <= folder_name_limit(path);
}

}  // namespace

bool probe_output(os_path path, const file& input, output_target& target,
                  output_facts& facts, walk_memo* /*memo*/) {
  if (path[0] == 0) {
    return false;  // names no file
  }
  // Absolute (ReplaceFileW wants no current folder), and in the \\?\ form
  // where long, as the temporary file's path is made from it.
  target.place.final_path = extend_long_path(full_path(path));
  if (target.place.final_path.empty()) {
    return false;
  }
  // What the output is comes from the opened handle, not from its path: a
  // device such as NUL has no attributes to query.
  const HANDLE h = open_output(target.place.final_path);
  if (h == INVALID_HANDLE_VALUE) {
    facts.kind = output_kind::missing;
    // Not a missing folder; nothing at all at the path, not even a link
    // that leads nowhere, which the new file would replace; and a name the
    // folder can take: a name too long to exist is not found either.
    return GetLastError() == ERROR_FILE_NOT_FOUND &&
           GetFileAttributesW(target.place.final_path.c_str()) ==
               INVALID_FILE_ATTRIBUTES &&
           name_fits(target.place.final_path);
  }
  target.output.reset(h);
  facts.same_as_input = same_file(h, native(input));
  facts.input_is_pipe = GetFileType(native(input)) == FILE_TYPE_PIPE;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    facts.kind = output_kind::other;  // NUL, a console, a pipe
    return true;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  facts.kind = output_kind::regular;
  facts.many_links = info.nNumberOfLinks > 1;
  // A link stays a link: the file it leads to is replaced. The handle is on
  // that file; the path's own attributes tell whether it was reached
  // through a link.
  const DWORD attributes = GetFileAttributesW(target.place.final_path.c_str());
  return (attributes != INVALID_FILE_ATTRIBUTES &&
          (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) ||
         final_path_of(h, target.place.final_path);
}

namespace {

// Whether `error` may be another program holding one of the files open: a
// scanner or indexer that lets a newly written file go in a moment, or an
// editor or previewer that keeps the output open without sharing deletion.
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
  const bool handled = target.how == interrupts::handled;
  if (handled) {
    handle_interrupts();
  }
  try {
    const std::wstring& final_path = target.place.final_path;
    const std::wstring folder = folder_of(final_path);
    const std::size_t limit = target.output ? name_limit(native(target.output))
                                            : folder_name_limit(final_path);
    return temp_status_of(try_fresh_names(
        std::wstring(name_of(final_path)), limit, fresh_seed(),
        [&](std::wstring&& name) {
          std::wstring path = folder + name;
          const HANDLE h = open_temp(path, CREATE_NEW);
          if (h != INVALID_HANDLE_VALUE) {
            target.temp.reset(h);
            target.place.temp_path = std::move(path);
            if (handled) {
              pending_temp = target.place.temp_path.c_str();
            }
            return name_try::done;
          }
          const DWORD error = GetLastError();
          return error == ERROR_FILE_EXISTS ? name_try::taken
                 : error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT
                     ? name_try::refused
                     : name_try::failed;
        }));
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
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0;; ++attempt) {
    if (replace_once(target.place, exists)) {
      pending_temp = nullptr;
      target.place.temp_path.clear();
      return replace_status::replaced;
    }
    error = GetLastError();
    if (!may_pass(error) || attempt == 10) {
      break;
    }
    Sleep(100);
  }
  // Still held: another program keeps the output open without letting it be
  // deleted, as editors and previewers do. It may still be written, so the
  // result is copied into it, from the temporary file read from its start.
  if (exists && may_pass(error)) {
    file temp = opened(open_temp(target.place.temp_path, OPEN_EXISTING));
    file output = opened(open_output(target.place.final_path));
    if (temp && output) {
      target.temp = std::move(temp);
      target.output = std::move(output);
      return replace_status::refused;
    }
  }
  return replace_status::failed;
}

// The rename is made with write-through: there is nothing left to flush.
void flush_folder(output_target&) noexcept {}

// No folder is flushed: all are one.
bool identify_folder(const output_target&, file_id& id) noexcept {
  id = {};
  return true;
}

bool identify_output(const output_target& target, file_id& id,
                     std::wstring& name) {
  if (target.output) {
    name.clear();
    return identify(target.output, id);
  }
  // A new file: its full path, in one case, as the file system compares
  // names.
  id = {};
  name = target.place.final_path;
  CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
  return true;
}

bool temp_unnamed(const output_target&) noexcept { return false; }

void remove_temp(output_target& target) noexcept {
  if (target.place.temp_path.empty()) {
    return;
  }
  target.temp.reset();
  DeleteFileW(target.place.temp_path.c_str());
  pending_temp = nullptr;
  target.place.temp_path.clear();
}

namespace {

std::wstring locate_journal(const output_target& target, journal_place where,
                            const file_id& id) {
  const std::wstring& final_path = target.place.final_path;
  if (where == journal_place::beside) {
    return folder_of(final_path) +
           journal_name(std::wstring(name_of(final_path)),
                        name_limit(native(target.output)));
  }
  std::wstring folder(MAX_PATH + 1, L'\0');
  const DWORD length =
      GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
  if (length == 0 || length > folder.size()) {
    return {};
  }
  folder.resize(length);
  wchar_t name[64];
  swprintf(name, 64, L"vorlamint-journal.%llx.%llx",
           static_cast<unsigned long long>(id.device),
           static_cast<unsigned long long>(id.index));
  return extend_long_path(folder + name);
}

}  // namespace

journal_open open_journal(const output_target& target, journal_place where,
                          const file_id& id, bool create, file& journal) {
  const std::wstring path = locate_journal(target, where, id);
  if (path.empty()) {
    return journal_open::failed;
  }
  const HANDLE h = CreateFileW(
      path.c_str(), GENERIC_READ | GENERIC_WRITE,
      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
      create ? CREATE_NEW : OPEN_EXISTING,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_FILE_NOT_FOUND && !create
               ? journal_open::missing
               : journal_open::failed;
  }
  journal.reset(h);
  return journal_open::opened;
}

// Its creation is flushed with the file: there is nothing left to flush.
void flush_journal_name(const output_target&, journal_place) noexcept {}

bool remove_journal(const output_target& target, journal_place where,
                    const file_id& id) noexcept {
  try {
    const std::wstring path = locate_journal(target, where, id);
    return !path.empty() && (DeleteFileW(path.c_str()) ||
                             GetLastError() == ERROR_FILE_NOT_FOUND);
  } catch (...) {  // out of memory for a path
    return false;
  }
}

os_string journal_path(const output_target& target, journal_place where,
                       const file_id& id) {
  return locate_journal(target, where, id);
}

os_string output_path(const output_target& target) {
  return target.place.final_path;
}

namespace {
// How many signals_held are alive: an interrupt held off takes effect when
// the outermost ends.
int holds = 0;
}  // namespace

signals_held::signals_held(interrupts how) noexcept
    : holding_(how == interrupts::handled) {
  if (holding_ && holds++ == 0) {
    handle_interrupts();
    holding = true;
  }
}

signals_held::~signals_held() {
  if (holding_ && --holds == 0) {
    holding = false;
    if (deferred.exchange(false)) {
      // End as the interrupt would have ended the process.
      remove_pending_temp();
      ExitProcess(STATUS_CONTROL_C_EXIT);
    }
  }
}

}  // namespace vorlamint::io
