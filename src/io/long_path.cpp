/*
 * Puts long Windows paths into the extended-length form, which the system accepts beyond its usual
 * limit, and returns short, relative and device paths unchanged.
 */
#include "io/long_path.hpp"

#include <algorithm>

namespace vorlamint::io {
namespace {

constexpr std::wstring_view extended_prefix = L"\\\\?\\";

bool is_separator(wchar_t c) noexcept { return c == L'\\' || c == L'/'; }

bool is_letter(wchar_t c) noexcept {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// C:\ or C:/
bool is_drive_path(std::wstring_view path) noexcept {
  // The separator is required because C:name is relative to the current folder of that drive.
  return path.size() >= 3 && is_letter(path[0]) && path[1] == L':' &&
         is_separator(path[2]);
}

// \\server\share
bool is_unc_path(std::wstring_view path) noexcept {
  // A device path also begins with two separators; counted as a share, it would get a second
  // prefix.
  return path.size() >= 3 && is_separator(path[0]) && is_separator(path[1]) &&
         !is_separator(path[2]) && !is_device_path(path);
}

std::wstring join_with_backslashes(std::wstring_view prefix,
                                   std::wstring_view path) {
  std::wstring result;
  result.reserve(prefix.size() + path.size());
  result += prefix;
  result += path;
  // Windows does not convert slashes after the extended prefix, so it is done here.
  std::replace(result.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
               result.end(), L'/', L'\\');
  return result;
}

}  // namespace

bool is_device_path(std::wstring_view path) noexcept {
  return path.size() >= 4 && is_separator(path[0]) && is_separator(path[1]) &&
         (path[2] == L'?' || path[2] == L'.') && is_separator(path[3]);
}

std::wstring extend_long_path(std::wstring_view path) {
  if (path.size() >= max_path) {
    if (is_drive_path(path)) {
      return join_with_backslashes(extended_prefix, path);
    }
    if (is_unc_path(path)) {
      // Without its two leading separators, \\server\share becomes \\?\UNC\server\share.
      return join_with_backslashes(L"\\\\?\\UNC\\", path.substr(2));
    }
  }
  // Long relative paths end here too, since the extended form takes only full paths.
  return std::wstring(path);
}

}  // namespace vorlamint::io
