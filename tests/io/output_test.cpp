/*
 * Checks, from tables of facts and without touching a file, how an output is to be written.
 * wants_temp decides from the facts alone whether a temporary file is called for; choose_way takes
 * the same facts with what came of that file and picks the way.
 */
#include "io/output.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vorlamint::io {
namespace {

// The two temporary file failures differ for an existing file: temp::refused falls back to writing
// in place, temp::failed refuses the output. A missing file is refused in both cases.
TEST(OutputWay, FollowsFromWhatTheOutputIs) {
  using kind = output_kind;
  using way = output_way;
  using temp = temp_status;
  // The facts are filled in by position, so a change in the order of output_facts' members would
  // silently change what the cases mean. Members left out take their defaults.
  struct way_case {
    const char* name;
    output_facts facts;
    // Cases that want no temporary file pass temp::failed, which shows that the value does not
    // count there.
    temp made;  // what came of the temporary file, where one is wanted
    way expected;
  };
  // kind, many links, same as input, input is a pipe, read only, writes
  // before end
  const std::vector<way_case> cases = {
      {"new file", {kind::missing}, temp::created, way::temporary},
      {"new file, folder refuses",
       {kind::missing},
       temp::refused,
       way::refused},
      {"new file, no temporary", {kind::missing}, temp::failed, way::refused},
      {"file", {kind::regular}, temp::created, way::temporary},
      {"file, folder refuses", {kind::regular}, temp::refused, way::in_place},
      {"file, no temporary", {kind::regular}, temp::failed, way::refused},
      {"file with links", {kind::regular, true}, temp::failed, way::in_place},
      {"the input itself",
       {kind::regular, false, true},
       temp::created,
       way::temporary},
      {"device", {kind::other}, temp::failed, way::stream},
      {"device the input comes from",
       {kind::other, false, true},
       temp::failed,
       way::stream},
      {"FIFO the input comes from",
       {kind::other, false, true, true},
       temp::failed,
       way::refused},
      {"descriptor", {kind::descriptor}, temp::failed, way::stream},
      {"descriptor for reading only",
       {kind::descriptor, false, false, false, true},
       temp::failed,
       way::refused},
      {"descriptor on the input's file, at its end",
       {kind::descriptor, false, true},
       temp::failed,
       way::after_input},
      {"descriptor on the input's file, inside it",
       {kind::descriptor, false, true, false, false, true},
       temp::failed,
       way::refused},
      {"descriptor on another file, inside it",
       {kind::descriptor, false, false, false, false, true},
       temp::failed,
       way::stream},
      {"descriptor on the pipe the input comes from",
       {kind::descriptor, false, true, true},
       temp::failed,
       way::refused},
  };
  // A position before the end matters only together with the input's own file: there it is
  // refused, on another file it still streams.
  for (const way_case& c : cases) {
    EXPECT_EQ(choose_way(c.facts, c.made), c.expected) << c.name;
  }
}

TEST(OutputWay, WantsATemporaryFileOnlyToReplaceAFile) {
  EXPECT_TRUE(wants_temp({output_kind::missing}));
  EXPECT_TRUE(wants_temp({output_kind::regular}));
  // Replacing one name of a file with several hard links would leave the other names on the old
  // contents.
  EXPECT_FALSE(wants_temp({output_kind::regular, true}));
  EXPECT_FALSE(wants_temp({output_kind::other}));
  EXPECT_FALSE(wants_temp({output_kind::descriptor}));
}

}  // namespace
}  // namespace vorlamint::io
