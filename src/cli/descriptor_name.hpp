// Names by which a POSIX process reaches its own open descriptors.
#pragma once

#include <array>
#include <charconv>
#include <string_view>

namespace vorlamint::cli {

// The descriptor that `path` names among the own descriptors of the process
// `pid`: 0, 1 and 2 for /dev/stdin, /dev/stdout and /dev/stderr, N for
// /dev/fd/N and /proc/self/fd/N (also /proc/thread-self/fd/N and
// /proc/PID/fd/N), however many slashes and "." parts the path has. -1 for
// every other path.
inline int named_descriptor(std::string_view path, long pid) noexcept {
  if (!path.starts_with('/')) {
    return -1;
  }
  // The path's parts, less empty and "." ones; five at most are of use.
  std::array<std::string_view, 5> parts{};
  std::size_t count = 0;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path.remove_prefix(slash == std::string_view::npos ? path.size()
                                                       : slash + 1);
    if (part.empty() || part == ".") {
      continue;
    }
    if (count == parts.size()) {
      return -1;
    }
    parts[count++] = part;
  }
  const auto number = [](std::string_view digits) {
    int n = -1;
    if (digits.empty() || digits.size() > 9 ||
        (digits.size() > 1 && digits[0] == '0') ||
        std::from_chars(digits.data(), digits.data() + digits.size(), n).ptr !=
            digits.data() + digits.size()) {
      return -1;
    }
    return n;
  };
  if (count == 2 && parts[0] == "dev") {
    constexpr std::string_view standard[] = {"stdin", "stdout", "stderr"};
    for (int fd = 0; fd < 3; ++fd) {
      if (parts[1] == standard[fd]) {
        return fd;
      }
    }
  }
  if (count == 3 && parts[0] == "dev" && parts[1] == "fd") {
    return number(parts[2]);
  }
  if (count == 4 && parts[0] == "proc" && parts[2] == "fd" &&
      (parts[1] == "self" || parts[1] == "thread-self" ||
       (number(parts[1]) >= 0 && number(parts[1]) == pid))) {
    return number(parts[3]);
  }
  return -1;
}

}  // namespace vorlamint::cli
