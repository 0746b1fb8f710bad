// What the POSIX implementations of the file and output layers share.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "cli/descriptor_name.hpp"
#include "cli/file.hpp"

namespace vorlamint::cli {

// Calls `call` until it is not interrupted by a signal, and returns its
// result.
template <typename Call>
auto retry(Call call) noexcept {
  for (;;) {
    const auto result = call();
    if (!(result < 0 && errno == EINTR)) {
      return result;
    }
  }
}

// The descriptor of this process that `path` names, or -1.
inline int own_descriptor(std::string_view path) noexcept {
  return named_descriptor(path, static_cast<long>(::getpid()));
}

// Opens `path` with `flags` (close-on-exec added) and `mode` into `f`.
bool open_file(const char* path, int flags, mode_t mode, file& f) noexcept;

// Takes a copy of descriptor `fd` of the process into `f`.
bool open_descriptor(int fd, file& f) noexcept;

}  // namespace vorlamint::cli
