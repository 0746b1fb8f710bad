// Names by which a POSIX process reaches its own open descriptors.
#pragma once

#include <string_view>

namespace vorlamint::cli {

// The descriptor that `path` names among the process's own: 0, 1 and 2 for
// /dev/stdin, /dev/stdout and /dev/stderr, N for /dev/fd/N and
// /proc/self/fd/N. -1 for every other path.
constexpr int named_descriptor(std::string_view path) noexcept {
  constexpr std::string_view standard[] = {"/dev/stdin", "/dev/stdout",
                                           "/dev/stderr"};
  for (int fd = 0; fd < 3; ++fd) {
    if (path == standard[fd]) {
      return fd;
    }
  }
  std::string_view digits;
  for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (path.starts_with(prefix)) {
      digits = path.substr(prefix.size());
    }
  }
  if (digits.empty() || digits.size() > 9 ||
      (digits.size() > 1 && digits[0] == '0')) {
    return -1;
  }
  int fd = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') {
      return -1;
    }
    fd = fd * 10 + (c - '0');
  }
  return fd;
}

}  // namespace vorlamint::cli
