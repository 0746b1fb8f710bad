/*
 * Opens one descriptor, names it by many spellings under /dev/fd and /proc, and checks the number
 * walk_path reports for each, beside the standard streams and near misses that must not be taken
 * for a descriptor.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "io/posix.hpp"

namespace vorlamint::io {
namespace {

// The descriptor a path resolves to, -1 for a name in a folder, -2 where it
// leads nowhere.
int resolved_descriptor(const std::string& path) {
  walked_path walked;
  if (!walk_path(path, links_rule::refuse_planted, walked)) {
    return -2;
  }
  return walked.descriptor;
}

TEST(WalkPath, KnowsTheProcessOwnDescriptorsByWhereTheyResolve) {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // A failed open gives -1, which some cases expect as their result, and a number below 3 would
  // coincide with the standard stream cases.
  ASSERT_GE(fd, 3);
  const std::string n = std::to_string(fd);
  const std::string pid = std::to_string(::getpid());
  struct name_case {
    std::string path;
    int fd;
  };
  const std::vector<name_case> cases = {
      {"/dev/stdin", 0},
      {"/dev/stdout", 1},
      {"/dev/stderr", 2},
      {"/dev/fd/" + n, fd},
      {"/proc/self/fd/" + n, fd},
      {"/proc/thread-self/fd/" + n, fd},
      {"/proc/" + pid + "/fd/" + n, fd},
      {"//dev//fd/" + n, fd},
      {"/dev/./fd/./" + n, fd},
      {"/dev/../dev/stdout", 1},
      {"/proc/self/fd/../fd/" + n, fd},
      {"/dev/fd/../fd/" + n, fd},
      {"/proc/self/../self/fd/" + n, fd},
      {"/proc/self/fdinfo/" + n, -1},  // a file about it, not it
      {"/dev/fd/0" + n, -1},
      {"/dev/stdout2", -1},
      {"/dev/shm/page.htm", -1},
      {"/proc/self/fd/" + n + "/", -2},
      {"/dev/fd/", -2},
      {"", -2},
  };
  // The descriptor is closed only after the loop, since its entries under /dev/fd and /proc last
  // only while it is open.
  for (const name_case& c : cases) {
    EXPECT_EQ(resolved_descriptor(c.path), c.fd) << c.path;
  }
  ::close(fd);
}

}  // namespace
}  // namespace vorlamint::io
