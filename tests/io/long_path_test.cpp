#include "io/long_path.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlamint::io {
namespace {

TEST(ExtendLongPath, GivesLongAbsolutePathsTheirExtendedForm) {
  const std::wstring name(300, L'x');  // long enough on its own
  struct path_case {
    std::wstring path;
    std::wstring extended;  // empty: the path comes back unchanged
  };
  const std::vector<path_case> cases = {
      // Drive paths, forward slashes turned into backslashes.
      {L"C:\\dir\\" + name, L"\\\\?\\C:\\dir\\" + name},
      {L"c:/dir/" + name, L"\\\\?\\c:\\dir\\" + name},
      {L"Z:\\a/b\\" + name, L"\\\\?\\Z:\\a\\b\\" + name},
      // UNC paths.
      {L"\\\\server\\share\\" + name, L"\\\\?\\UNC\\server\\share\\" + name},
      {L"//server/share/" + name, L"\\\\?\\UNC\\server\\share\\" + name},
      // Lengths around MAX_PATH: 259 characters pass as they are, 260 not.
      {L"C:\\" + std::wstring(256, L'x'), L""},
      {L"C:\\" + std::wstring(257, L'x'),
       L"\\\\?\\C:\\" + std::wstring(257, L'x')},
      // Already in a form the system takes as it is.
      {L"\\\\?\\C:\\dir/" + name, L""},
      {L"\\\\?\\UNC\\server\\share\\" + name, L""},
      {L"\\\\.\\pipe\\" + name, L""},
      {L"//?/C:/" + name, L""},
      // Not absolute: relative, relative to a drive, rooted, or not a path.
      {L"dir\\" + name, L""},
      {L"C:dir\\" + name, L""},
      {L"\\dir\\" + name, L""},
      {L"1:\\" + name, L""},
      // Short paths keep even their forward slashes.
      {L"C:/dir/page.htm", L""},
      {L"\\\\server\\share\\page.htm", L""},
      {L"", L""},
  };
  for (const path_case& c : cases) {
    const std::wstring& expected = c.extended.empty() ? c.path : c.extended;
    EXPECT_EQ(extend_long_path(c.path), expected) << c.path.size();
  }
}

}  // namespace
}  // namespace vorlamint::io
