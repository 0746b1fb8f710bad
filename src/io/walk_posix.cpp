// Following a path the way the kernel does, one name at a time, each
// relative to its folder's descriptor: so the depth of a folder never
// matters, every link on the way is seen (and may be refused), and a name
// of one of the process's own descriptors is known by the folder it stands
// in, however it is spelt.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "io/posix.hpp"

namespace vorlamint::io {
namespace {

// As many links as the kernel follows in one path.
constexpr int max_links = 40;

int base_of(const file& folder) noexcept {
  return folder ? folder.get() : AT_FDCWD;
}

bool same_file(const struct stat& a, const struct stat& b) noexcept {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The descriptor number `name` spells as the system's descriptor folders
// list them (no sign, no leading zero), or -1.
int descriptor_number(const std::string& name) noexcept {
  if (name.empty() || name.size() > 9 || (name.size() > 1 && name[0] == '0')) {
    return -1;
  }
  int n = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') {
      return -1;
    }
    n = n * 10 + (c - '0');
  }
  return n;
}

// Whether the folder whose status is `st` is this process's (or this
// thread's) folder of open descriptors, whatever path led there.
bool is_own_descriptor_folder(const struct stat& st) noexcept {
  for (const char* own : {"/proc/self/fd", "/proc/thread-self/fd"}) {
    struct stat fd_folder;
    if (::stat(own, &fd_folder) == 0 && same_file(st, fd_folder)) {
      return true;
    }
  }
  return false;
}

// Whether the link `link` in the folder whose status is `dir` may not be
// followed: a link in a
// sticky folder that anyone may write, owned neither by this user nor by
// the folder's owner, may have been planted there to send the result
// elsewhere. (The kernel applies the same rule to the links it follows
// where protected_symlinks is on.)
bool is_planted_link(const struct stat& dir, const struct stat& link) noexcept {
  const bool shared =
      (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
  return shared && link.st_uid != ::geteuid() && link.st_uid != dir.st_uid;
}

bool read_link(int folder, const char* name, const struct stat& st,
               std::string& target) {
  std::vector<char> text(
      static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
  const ssize_t n = ::readlinkat(folder, name, text.data(), text.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= text.size()) {
    return false;
  }
  target.assign(text.data(), static_cast<std::size_t>(n));
  return true;
}

bool open_at(int folder, const char* name, int flags, file& f) noexcept {
  const int fd =
      retry([&] { return ::openat(folder, name, flags | O_CLOEXEC); });
  if (fd < 0) {
    return false;
  }
  f.reset(fd);
  return true;
}

// A copy of `f`, or none.
file copy_of(const file& f) noexcept {
  return file(::fcntl(f.get(), F_DUPFD_CLOEXEC, 3));
}

}  // namespace

bool walk_path(std::string_view path, links_rule rule, walked_path& walked,
               walk_memo* memo) {
  if (path.empty() || path.back() == '/') {
    return false;  // names no file
  }
  std::string rest(path);
  std::size_t at = 0;
  // The folder the walk stands in: an open one, the current one (none), or
  // the root. The root's names are opened by their absolute paths, as the
  // kernel would take them, so that an emulator that gives "/" a folder of
  // its own still finds them.
  file folder;
  bool at_root = rest.front() == '/';
  int links = 0;
  // The path's folder, as given, where the memo may keep it: a folder
  // reached without following a link or a descriptor, so that the same
  // words lead there again.
  const std::size_t slash = path.rfind('/');
  std::string_view folder_path = slash == std::string_view::npos || slash == 0
                                     ? std::string_view()
                                     : path.substr(0, slash + 1);
  if (memo != nullptr && memo->folder && !folder_path.empty() &&
      memo->folder_path == folder_path) {
    folder = copy_of(memo->folder);
    if (folder) {
      at = folder_path.size();
      at_root = false;
      folder_path = {};  // kept already
    }
  }
  for (;;) {
    while (at < rest.size() && rest[at] == '/') {
      ++at;
    }
    const std::size_t end = std::min(rest.find('/', at), rest.size());
    std::string name = rest.substr(at, end - at);
    at = end;
    while (at < rest.size() && rest[at] == '/') {
      ++at;
    }
    const bool last = at == rest.size();
    const int base = at_root ? AT_FDCWD : base_of(folder);
    const std::string here = at_root ? "/" + name : name;
    const auto folder_status = [&](struct stat& dir) {
      return retry([&] {
               return ::fstatat(base, at_root ? "/" : ".", &dir, 0);
             }) == 0;
    };

    // A name in the process's own descriptor folder is that descriptor:
    // the last name is used as it is; one on the way leads where the
    // descriptor does, as the kernel would take it.
    struct stat dir;
    if (const int fd = descriptor_number(name);
        fd >= 0 && folder_status(dir) && is_own_descriptor_folder(dir)) {
      if (last) {
        walked.descriptor = fd;
        return true;
      }
      folder_path = {};
      if (!open_at(base, here.c_str(), O_PATH | O_DIRECTORY, folder)) {
        return false;
      }
      at_root = false;
      continue;
    }
    if (!last) {
      file next;
      if (open_at(base, here.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW,
                  next)) {
        folder = std::move(next);
        at_root = false;
        continue;
      }
      if (errno != ENOTDIR && errno != ELOOP) {
        return false;
      }
    }
    struct stat st;
    const bool found =
        retry([&] {
          return ::fstatat(base, here.c_str(), &st, AT_SYMLINK_NOFOLLOW);
        }) == 0;
    if (!found && errno != ENOENT) {
      return false;
    }
    if (!found || !S_ISLNK(st.st_mode)) {
      // The last name: where the file stands, or will. A name on the way
      // that is neither a folder nor a link leads nowhere.
      if (!last ||
          (at_root && !open_at(AT_FDCWD, "/", O_PATH | O_DIRECTORY, folder))) {
        return false;
      }
      if (memo != nullptr && !folder_path.empty() && links == 0 && folder) {
        memo->folder_path = folder_path;
        memo->folder = copy_of(folder);
      }
      walked.folder = std::move(folder);
      walked.name = std::move(name);
      return true;
    }
    std::string target;
    if (++links > max_links ||
        (rule == links_rule::refuse_planted &&
         (!folder_status(dir) || is_planted_link(dir, st))) ||
        !read_link(base, here.c_str(), st, target)) {
      return false;
    }
    if (target.front() == '/') {
      folder.reset();
      at_root = true;
    }
    if (!last) {
      target += '/';
      target.append(rest, at, std::string::npos);
    }
    if (target.back() == '/') {
      return false;  // a link to a folder, or a link that names no file
    }
    rest = std::move(target);
    at = 0;
  }
}

}  // namespace vorlamint::io
