/*
 * Checks how control characters and backslashes in names are escaped, and what report() prints and
 * returns for a file's outcome. One test hands names straight to escaped(). The other goes through
 * run_report, which captures standard error around a single report() call, and compares the text
 * and exit status with a table. Each row runs twice, with paths as given and escaped, and both
 * runs must return the same exit status.
 */
#include "cli/report.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace vorlamint::cli {
namespace {

using io::file_outcome;
using io::os_string;

#ifdef _WIN32
// Pastes the prefix onto the token to make a wide literal, so the argument must be a string
// literal, not a variable.
#define OS(text) L##text
const std::string backslash = "\\";  // it separates folders there
#else
#define OS(text) text
// Two characters: here an escaped backslash is doubled, so a tab shown as \t differs from a real
// backslash followed by t, shown as \\t.
const std::string backslash = "\\\\";
#endif

TEST(Escaped, GivesEveryNameOneLineThatReadsBack) {
  struct name_case {
    os_string name;
    os_string shown;
  };
  // Tab, line feed and carriage return get short forms; other control characters get two lowercase
  // hex digits, so byte 0x1b becomes \x1b. Bytes 0x07, 0x08, 0x0b and 0x0c take hex too, though C
  // has short forms for them. Printable and non-ASCII characters stay as they are.
  const std::vector<name_case> cases = {
      {OS("page.htm"), OS("page.htm")},
      {OS(""), OS("")},
      {OS("a\tb\nc\rd"), OS("a\\tb\\nc\\rd")},
      {OS("\x01\x1b[0m\x1f\x7f"), OS("\\x01\\x1b[0m\\x1f\\x7f")},
      {OS("\x0b\x0c\x08\x07"), OS("\\x0b\\x0c\\x08\\x07")},
      {OS(" ~\u00e9\u00a0"), OS(" ~\u00e9\u00a0")},
#ifdef _WIN32
      {OS("sub\\n.htm"), OS("sub\\n.htm")},
#else
      {OS("sub\\n.htm"), OS("sub\\\\n.htm")},
      {"\xc3\xa9\xff\x80", "\xc3\xa9\xff\x80"},  // not UTF-8: as given
#endif
  };
  for (const name_case& c : cases) {
    EXPECT_EQ(escaped(c.name.c_str()), c.shown);
  }
}

// What report() prints on the standard error stream, lines ending in a line
// feed alone, and the exit status it returns.
std::pair<std::string, int> run_report(const file_outcome& outcome,
                                       shown paths) {
  testing::internal::CaptureStderr();
  // The two names differ, so the printed text also shows which of them a message chose.
  const int status =
      report(outcome, OS("in\tput.htm"), OS("out\\put.htm"), paths);
  std::string printed = testing::internal::GetCapturedStderr();
  // Lets one table serve platforms whose text streams end lines with a carriage return and line
  // feed. None of the names used here holds a carriage return, so nothing else is lost.
  std::erase(printed, '\r');
  return {printed, status};
}

TEST(Report, SaysWhatCameOfAFileAndGivesItsExitStatus) {
  struct report_case {
    vorlamint_status status;
    bool kept;
    bool finished_earlier;
    std::string as_given;
    std::string escaped;
    // 0 for success, -1 when the output can't be written, 1 for the other failures. An earlier
    // finished copy adds a first line but leaves this value alone.
    int exit_status;
  };
  const std::string in = "in\tput.htm";
  const std::string in_shown = "in\\tput.htm";
  const std::string out = "out\\put.htm";
  const std::string out_shown = "out" + backslash + "put.htm";
  const std::string kept = "kept\n.htm";
  const std::string kept_shown = "kept\\n.htm";
  const std::vector<report_case> cases = {
      {VORLAMINT_OK, false, false, "", "", 0},
      {VORLAMINT_CANNOT_OPEN_INPUT, false, false, "can't open " + in + "\n",
       "can't open " + in_shown + "\n", 1},
      {VORLAMINT_CANNOT_OPEN_OUTPUT, false, false, "can't open " + out + "\n",
       "can't open " + out_shown + "\n", 1},
      {VORLAMINT_NO_MEMORY, false, false, "not enough memory for " + in + "\n",
       "not enough memory for " + in_shown + "\n", 1},
      {VORLAMINT_CANNOT_READ_INPUT, false, false, "can't read " + in + "\n",
       "can't read " + in_shown + "\n", 1},
      {VORLAMINT_SPILL_FAILED, false, false, "can't read " + in + "\n",
       "can't read " + in_shown + "\n", 1},
      {VORLAMINT_CHANGED_WHILE_READ, false, false,
       "changed while read " + in + "\n",
       "changed while read " + in_shown + "\n", 1},
      {VORLAMINT_ALREADY_CHANGED, false, false, "already changed " + in + "\n",
       "already changed " + in_shown + "\n", 1},
      {VORLAMINT_CANNOT_WRITE_OUTPUT, false, false, "can't write " + out + "\n",
       "can't write " + out_shown + "\n", -1},
      {VORLAMINT_CANNOT_WRITE_OUTPUT, true, false,
       "can't write " + out + "\nresult kept in " + kept + "\n",
       "can't write " + out_shown + "\nresult kept in " + kept_shown + "\n",
       -1},
      {VORLAMINT_OK, false, true,
       "finished an interrupted copy into " + out + "\n",
       "finished an interrupted copy into " + out_shown + "\n", 0},
      {VORLAMINT_CANNOT_READ_INPUT, false, true,
       "finished an interrupted copy into " + out + "\ncan't read " + in + "\n",
       "finished an interrupted copy into " + out_shown + "\ncan't read " +
           in_shown + "\n",
       1},
  };
  for (const report_case& c : cases) {
    file_outcome outcome;
    outcome.status = c.status;
    outcome.finished_earlier = c.finished_earlier;
    if (c.kept) {
      // Set only for rows that expect the "result kept in" line; otherwise the field keeps its
      // default.
      outcome.kept = OS("kept\n.htm");
    }
    const int name = c.status;
    EXPECT_EQ(run_report(outcome, shown::as_given),
              std::make_pair(c.as_given, c.exit_status))
        << "status " << name;
    EXPECT_EQ(run_report(outcome, shown::escaped),
              std::make_pair(c.escaped, c.exit_status))
        << "status " << name;
  }
}

}  // namespace
}  // namespace vorlamint::cli
