// Long paths on Windows. The file functions refuse a path of MAX_PATH
// characters or more, unless the process is long-path aware (as the
// manifest declares) and the system allows it; the \\?\ form of an
// absolute path passes everywhere. Pure string work, so that it builds
// and is tested on every platform.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorlamint::io {

// MAX_PATH: the length, with the terminating zero, that a path must stay
// below.
inline constexpr std::size_t max_path = 260;

// True for a path in the \\?\ or \\.\ form, which the system takes as it
// is.
bool is_device_path(std::wstring_view path) noexcept;

// Returns the absolute `path` in its \\?\ form when it has max_path
// characters or more: C:\dir\file becomes \\?\C:\dir\file and
// \\server\share\file becomes \\?\UNC\server\share\file, forward slashes
// turned into backslashes, since in that form the system no longer does
// so. Shorter paths, device paths and relative paths come back unchanged.
std::wstring extend_long_path(std::wstring_view path);

}  // namespace vorlamint::io
