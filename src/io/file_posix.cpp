#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "io/file.hpp"
#include "io/posix.hpp"

namespace vorlamint::io {

os_string path_from_utf8(const char* text) { return text; }

std::string path_to_utf8(const os_string& path) { return path; }

void file::reset(native_handle handle) noexcept {
  if (handle_ >= 0) {
    ::close(handle_);
  }
  handle_ = handle;
}

bool file::close() noexcept {
  // Linux closes the descriptor even when close fails: never retry it.
  return ::close(release()) == 0;
}

namespace {

// Standard streams that were closed when the process started, and hold the
// null device only to keep their numbers taken.
bool stands_in[3] = {};

}  // namespace

void prepare_process() noexcept {
  for (int fd = 0; fd < 3; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      // Takes the lowest free number, which is this one.
      stands_in[fd] = ::open("/dev/null", O_RDWR) == fd;
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

bool open_descriptor(int fd, file& f) noexcept {
  // A stream the caller closed names no file, whatever stands in for it.
  if (fd < 3 && stands_in[fd]) {
    return false;
  }
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) {
    return false;
  }
  f.reset(copy);
  return true;
}

bool open_standard_input(file& input) noexcept {
  return open_descriptor(STDIN_FILENO, input);
}

namespace {

// Whether the FIFO `fd`, opened without waiting, may be read now: some
// program holds it open for writing, or bytes wait in it. Copying its
// first byte into a pipe of our own tells, and takes nothing from it.
bool fifo_readable(int fd) noexcept {
#if defined(__linux__)
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
    return true;  // no way to tell; a read without a writer ends at once
  }
  const ssize_t copied = ::tee(fd, ends[1], 1, SPLICE_F_NONBLOCK);
  const bool writer = copied < 0 && errno == EAGAIN;  // none copied yet
  ::close(ends[0]);
  ::close(ends[1]);
  return copied > 0 || writer;
#else
  (void)fd;
  return true;
#endif
}

}  // namespace

bool open_input(os_path path, file& input, walk_memo* memo,
                bool wait) noexcept {
  int named = -1;
  try {
    walked_path walked;
    if (walk_path(path, links_rule::follow_any, walked, memo)) {
      named = walked.descriptor;
    }
  } catch (...) {  // out of memory for a path: opened as it is
  }
  file opened;
  const bool now = !wait && named < 0;
  if (named >= 0 ? !open_descriptor(named, opened)
                 : !open_file(path, now ? O_RDONLY | O_NONBLOCK : O_RDONLY, 0,
                              opened)) {
    return false;
  }
  struct stat st;
  if (::fstat(opened.get(), &st) != 0) {
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    opened.reset();
    errno = EISDIR;
    return false;
  }
  if (now && S_ISFIFO(st.st_mode) && !fifo_readable(opened.get())) {
    errno = EAGAIN;
    return false;
  }
  // Read as any input from here on: waiting for bytes that are coming.
  if (now && !S_ISREG(st.st_mode) &&
      ::fcntl(opened.get(), F_SETFL,
              ::fcntl(opened.get(), F_GETFL) & ~O_NONBLOCK) != 0) {
    return false;
  }
  input = std::move(opened);
  return true;
}

bool open_file(const char* path, int flags, mode_t mode, file& f) noexcept {
  const int fd = retry([&] { return ::open(path, flags | O_CLOEXEC, mode); });
  if (fd < 0) {
    return false;
  }
  f.reset(fd);
  return true;
}

std::ptrdiff_t read_some(file& input, std::span<char> buffer) noexcept {
  return retry(
      [&] { return ::read(input.get(), buffer.data(), buffer.size()); });
}

namespace {

bool write_fd(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n =
        retry([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (n <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool write_all(file& output, std::string_view bytes) noexcept {
  return write_fd(output.get(), bytes);
}

bool flush_file(file& f) noexcept {
  return retry([&] { return ::fsync(f.get()); }) == 0;
}

bool flush_file_system(file& f) noexcept {
#if defined(__linux__)
  // Since Linux 5.8 it reports a failure to write any file out.
  return ::syncfs(f.get()) == 0;
#else
  (void)f;
  return false;
#endif
}

void start_flush(file& f) noexcept {
#if defined(__linux__)
  // Offset and length 0: the whole file. Pages already on their way are
  // passed over.
  (void)::sync_file_range(f.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)f;
#endif
}

bool rewind_file(file& f) noexcept {
  return ::lseek(f.get(), 0, SEEK_SET) == 0;
}

bool truncate_file(file& f) noexcept {
  return retry([&] { return ::ftruncate(f.get(), 0); }) == 0 && rewind_file(f);
}

void allow_open_files() noexcept {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
      limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

bool identify(const file& f, file_id& id) noexcept {
  struct stat st;
  if (::fstat(f.get(), &st) != 0) {
    return false;
  }
  id = {static_cast<std::uint64_t>(st.st_dev),
        static_cast<std::uint64_t>(st.st_ino)};
  return true;
}

namespace {

void take_state(const struct stat& st, file_state& state) noexcept {
  constexpr std::int64_t ns = 1'000'000'000;
  state.id = {static_cast<std::uint64_t>(st.st_dev),
              static_cast<std::uint64_t>(st.st_ino)};
  state.size = static_cast<std::uint64_t>(st.st_size);
  state.modified_ns = std::int64_t{st.st_mtim.tv_sec} * ns + st.st_mtim.tv_nsec;
  state.changed_ns = std::int64_t{st.st_ctim.tv_sec} * ns + st.st_ctim.tv_nsec;
}

}  // namespace

bool describe(const file& f, file_state& state) noexcept {
  struct stat st {};
  if (::fstat(f.get(), &st) != 0) {
    return false;
  }
  take_state(st, state);
  return true;
}

bool describe_path(os_path path, file_state& state) noexcept {
  struct stat st {};
  if (retry([&] { return ::stat(path, &st); }) != 0) {
    return false;
  }
  take_state(st, state);
  return true;
}

int last_error() noexcept { return errno; }

std::size_t files_at_once() noexcept {
  // Half the limit is left to the rest of the process.
  constexpr std::size_t most = most_files_at_once;
  constexpr std::size_t per_file = 4;
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
      limit.rlim_cur == RLIM_INFINITY) {
    return most;
  }
  const auto open_files = static_cast<std::size_t>(limit.rlim_cur);
  return std::clamp<std::size_t>(open_files / 2 / per_file, 1, most);
}

std::int64_t file_size(file& f) noexcept {
  struct stat st;
  return ::fstat(f.get(), &st) == 0 ? static_cast<std::int64_t>(st.st_size)
                                    : -1;
}

bool reserve_room(file& f, std::uint64_t size) noexcept {
  // A file-size limit below the size leaves no room either, and setting
  // room aside does not heed it.
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
      limit.rlim_cur != RLIM_INFINITY && size > limit.rlim_cur) {
    errno = EFBIG;
    return false;
  }
#if defined(__linux__)
  if (size == 0) {
    return true;
  }
  const int done = retry([&] {
    return ::fallocate(f.get(), FALLOC_FL_KEEP_SIZE, 0,
                       static_cast<off_t>(size));
  });
  return done == 0 || errno == EOPNOTSUPP || errno == ENOSYS;
#else
  (void)f;
  (void)size;
  return true;
#endif
}

bool resize_file(file& f, std::uint64_t size) noexcept {
  return retry([&] {
           return ::ftruncate(f.get(), static_cast<off_t>(size));
         }) == 0;
}

namespace {
// The extended attribute that holds a file's capabilities.
constexpr char capability_attribute[] = "security.capability";
}  // namespace

write_cleared note_write_cleared(file& f) noexcept {
  write_cleared noted;
  struct stat st;
  if (::fstat(f.get(), &st) == 0) {
    noted.mode = st.st_mode & 07777;
  }
  const ssize_t n =
      ::fgetxattr(f.get(), capability_attribute, noted.capability.data(),
                  noted.capability.size());
  noted.capability_size = n > 0 ? static_cast<std::size_t>(n) : 0;
  return noted;
}

void restore_write_cleared(file& f, const write_cleared& noted) noexcept {
  const write_cleared now = note_write_cleared(f);
  // Capabilities first: setting them is no write, but changing the mode
  // after a write is what gives the set-user-ID bits back.
  if (noted.capability_size > 0 &&
      (now.capability_size != noted.capability_size ||
       std::memcmp(now.capability.data(), noted.capability.data(),
                   noted.capability_size) != 0)) {
    (void)::fsetxattr(f.get(), capability_attribute, noted.capability.data(),
                      noted.capability_size, 0);
  }
  if (noted.mode != 0 && now.mode != noted.mode) {
    (void)::fchmod(f.get(), static_cast<mode_t>(noted.mode));
  }
}

bool lock_file(file& f, bool wait) noexcept {
  // flock, not fcntl: its lock belongs to this open file, so closing another
  // descriptor of the same file (the input) does not release it.
  const int how = wait ? LOCK_EX : LOCK_EX | LOCK_NB;
  return retry([&] { return ::flock(f.get(), how); }) == 0;
}

std::uint64_t fresh_seed() noexcept {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::uint64_t>(now.tv_nsec) ^
         (static_cast<std::uint64_t>(::getpid()) << 32) ^
         static_cast<std::uint64_t>(now.tv_sec);
}

bool open_scratch(file& scratch) noexcept {
  // The system's folder for temporary files; the tool reads no environment.
  static constexpr char folder[] = P_tmpdir;
#ifdef O_TMPFILE
  if (open_file(folder, O_TMPFILE | O_RDWR | O_EXCL, 0600, scratch)) {
    return true;
  }
#endif
  // Without unnamed files: a named one, removed at once.
  std::string name = std::string(folder) + "/.vorlamint.XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  ::unlink(name.c_str());
  scratch.reset(fd);
  return true;
}

bool create_kept_file(file& kept, os_string& path) noexcept {
  try {
    std::string name = std::string(P_tmpdir) + "/vorlamint-result.XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
      return false;
    }
    kept.reset(fd);
    path = std::move(name);
    return true;
  } catch (...) {  // out of memory for a path
    return false;
  }
}

void remove_kept_file(const os_string& path) noexcept {
  ::unlink(path.c_str());
}

void print_error(std::string_view message, os_path path) noexcept {
  print_error(message);
  print_error(std::string_view(path));
  print_error("\n");
}

void print_error(std::string_view text) noexcept {
  write_fd(STDERR_FILENO, text);
}

}  // namespace vorlamint::io
