/*
 * Implements the file calls on POSIX descriptors, with -1 marking a file that holds none. Opening,
 * reading and writing repeat a call that a signal interrupted. Error text passes through the same
 * write loop as output.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/file.hpp"

namespace vorlamint::cli {

file::~file() {
  if (handle >= 0) {
    ::close(handle);
  }
}

bool open_input(os_path path, file& input) noexcept {
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return false;
  }
  // Opening a directory read-only succeeds, so its type is checked here, before `input` takes the
  // descriptor.
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  input.handle = fd;
  return true;
}

std::ptrdiff_t read_some(file& input, std::span<char> buffer) noexcept {
  for (;;) {
    const ssize_t n = ::read(input.handle, buffer.data(), buffer.size());
    if (n >= 0 || errno != EINTR) {
      return n;
    }
  }
}

static bool write_fd(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    // A write may take only part: if 4 of 10 bytes went, the loop continues with the other 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool write_all(file& output, std::string_view bytes) noexcept {
  return write_fd(output.handle, bytes);
}

bool close_file(file& f) noexcept {
  const int fd = f.handle;
  // Cleared first, so that the destructor does not close the same number again.
  f.handle = -1;
  return ::close(fd) == 0;
}

void print_error(std::string_view message, os_path path) noexcept {
  print_error(message);
  print_error(std::string_view(path));
  print_error("\n");
}

void print_error(std::string_view text) noexcept {
  write_fd(STDERR_FILENO, text);
}

}  // namespace vorlamint::cli
