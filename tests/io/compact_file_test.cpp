// A page compacted in place that another program changes between the read
// and the commit: the commit leaves the page as that program made it.
#include "io/compact_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "convert/kernels.hpp"
#include "io/compact_steps.hpp"
#include "support/files.hpp"

namespace vorlamint::io {
namespace {

namespace fs = std::filesystem;
using check::new_folder;
using check::read_file;
using check::write_file;

TEST(ChangedWhileRead, TheChangeIsKeptAndNothingWritten) {
  const std::string page = "  <p>a</p>\n";
  struct change_case {
    const char* name;
    bool linked;  // another hard link: rewritten in place, not replaced
    const char* appended;     // by the other program; null for no change
    const char* overwritten;  // its first bytes, the size kept; or null
    vorlamint_status status;
    std::string after;
  };
  const std::vector<change_case> cases = {
      {"replaced, unchanged", false, nullptr, nullptr, VORLAMINT_OK,
       "<p>a</p>"},
      {"replaced, appended to", false, "<p>b</p>\n", nullptr,
       VORLAMINT_CHANGED_WHILE_READ, page + "<p>b</p>\n"},
      {"replaced, rewritten at the same size", false, nullptr, "<i>",
       VORLAMINT_CHANGED_WHILE_READ, "<i>p>a</p>\n"},
      {"in place, unchanged", true, nullptr, nullptr, VORLAMINT_OK, "<p>a</p>"},
      {"in place, appended to", true, "<p>b</p>\n", nullptr,
       VORLAMINT_CHANGED_WHILE_READ, page + "<p>b</p>\n"},
      {"in place, rewritten at the same size", true, nullptr, "<i>",
       VORLAMINT_CHANGED_WHILE_READ, "<i>p>a</p>\n"},
  };
  for (const change_case& c : cases) {
    const fs::path folder = new_folder("vorlamint-changed-");
    const fs::path path = folder / "page.htm";
    write_file(path, page);
    if (c.linked) {
      fs::create_hard_link(path, folder / "link.htm");
    }
    const os_string& name = path.native();
    {  // the files closed before the folder is removed
      file input;
      output_target output;
      output.how = interrupts::left_alone;
      ASSERT_EQ(open_file(name.c_str(), name.c_str(), input, output),
                VORLAMINT_OK)
          << c.name;
      EXPECT_EQ(output.way,
                c.linked ? output_way::in_place : output_way::temporary)
          << c.name;
      ASSERT_EQ(
          convert_file(input, output, kernel::portable, VORLAMINT_COMPACT),
          VORLAMINT_OK)
          << c.name;
      if (c.appended != nullptr) {
        std::ofstream(path, std::ios::binary | std::ios::app) << c.appended;
      }
      if (c.overwritten != nullptr) {
        std::fstream(path, std::ios::binary | std::ios::in | std::ios::out)
            << c.overwritten;
      }
#ifdef _WIN32
      // The output's lock may keep every other writer out there.
      const bool changed = c.status == VORLAMINT_OK || read_file(path) != page;
#else
      const bool changed = true;
#endif
      const vorlamint_status status =
          outcome_of(commit_target(output), output).status;
      if (changed) {
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(read_file(path), c.after) << c.name;
      }
    }
    fs::remove_all(folder);
  }
}

}  // namespace
}  // namespace vorlamint::io
