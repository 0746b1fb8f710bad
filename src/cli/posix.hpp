// What the POSIX implementations of the file and output layers share.
#pragma once

#include <sys/types.h>

#include <cerrno>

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

// Opens `path` with `flags` (close-on-exec added) and `mode` into `f`.
bool open_file(const char* path, int flags, mode_t mode, file& f) noexcept;

// Takes a copy of descriptor `fd` of the process into `f`.
bool open_descriptor(int fd, file& f) noexcept;

}  // namespace vorlamint::cli
