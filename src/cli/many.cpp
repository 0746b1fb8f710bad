/*
 * Turns the command line, and a name list from standard input if asked for, into pairs of input
 * and output paths, and has them all compacted in one call. The pairs hold bare pointers into the
 * strings of `line.inputs` and `outputs`, so both vectors must be complete before the first pair
 * is made and must outlive that call. Each outcome reported to report_file() is folded into the
 * exit status kept in run_state.
 */
#include "cli/many.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "cli/report.hpp"
#include "io/compact_files.hpp"

namespace vorlamint::cli {

using namespace vorlamint::io;

namespace {

int print_usage() noexcept {
  print_error(
      "Usage: vorlamint-many [--keep-page] [-o folder] file...\n"
      "       vorlamint-many [--keep-page] [-o folder] -0 <list\n");
  return 1;
}

#ifdef _WIN32
#define OS(text) L##text
#else
#define OS(text) text
#endif

struct command_line {
  std::vector<os_string> inputs;
  const os_char* folder = nullptr;  // where the results go; null: in place
  bool list_on_input = false;       // -0: NUL-separated names on stdin
  vorlamint_conversion conversion = VORLAMINT_COMPACT;
};

// False where the command line is wrong.
bool parse(int argc, const os_char* const* argv, command_line& line) {
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::basic_string_view<os_char> arg = argv[i];
    // A lone "-" is too short to be an option and counts as a file name. After "--" everything
    // does, so "-- -o" names a file called -o.
    if (options_done || arg.size() < 2 || arg[0] != OS('-')) {
      line.inputs.emplace_back(arg);
    } else if (arg == OS("--")) {
      options_done = true;
    } else if (arg == OS("-0")) {
      line.list_on_input = true;
    } else if (arg == OS("--keep-page")) {
      line.conversion = VORLAMINT_KEEP_PAGE;
    } else if (arg == OS("-o") && i + 1 < argc) {
      // Takes the next argument whatever it looks like, and a later -o replaces an earlier one. An
      // -o with nothing after it ends in the branch below.
      line.folder = argv[++i];
    } else {
      return false;
    }
  }
  return !line.inputs.empty() || line.list_on_input;
}

// Adds the NUL-separated names on the standard input to `inputs`; a last
// name may end without a NUL. False where the list cannot be read.
bool read_list(std::vector<os_string>& inputs) {
  file in;
  if (!open_standard_input(in)) {
    return false;
  }
  // The list is gathered whole before it is split, so a name that straddles two reads stays in one
  // piece.
  std::string list;
  char buffer[64 * 1024];
  for (;;) {
    const std::ptrdiff_t n = read_some(in, buffer);
    if (n < 0) {
      return false;
    }
    if (n == 0) {
      break;
    }
    list.append(buffer, static_cast<std::size_t>(n));
  }
  for (std::size_t at = 0; at < list.size();) {
    std::size_t end = list.find('\0', at);
    if (end == std::string::npos) {
      end = list.size();
    }
    // Skips empty names: "a", NUL, NUL, "b" gives just a and b.
    if (end > at) {
      const std::string name = list.substr(at, end - at);
      inputs.push_back(path_from_utf8(name.c_str()));
    }
    at = end + 1;
  }
  return true;
}

// `folder`/ and the last name of `input`.
os_string output_in(const os_char* folder, const os_string& input) {
#ifdef _WIN32
  const std::size_t slash = input.find_last_of(L"/\\:");
#else
  const std::size_t slash = input.find_last_of('/');
#endif
  os_string output = folder;
  // An empty folder gets no separator, since a leading slash would turn the result into a path
  // from the root.
  if (!output.empty() && output.back() != OS('/')
#ifdef _WIN32
      && output.back() != L'\\'
#endif
  ) {
    output += OS('/');
  }
  // Folder "out" and input "a/b.html" give "out/b.html"; an input without a separator is used
  // whole.
  output += slash == os_string::npos ? input : input.substr(slash + 1);
  return output;
}

struct run_state {
  const std::vector<file_pair>* pairs;
  int status = 0;
};

void report_file(void* context, std::size_t index,
                 file_outcome&& outcome) noexcept {
  auto& run = *static_cast<run_state*>(context);
  const file_pair& pair = (*run.pairs)[index];
  // Names from a list may hold line breaks: one failure, one line.
  const int status = report(outcome, pair.input, pair.output, shown::escaped);
  // A failed write outweighs a file not written.
  if (status == -1 || (status != 0 && run.status == 0)) {
    // Outcomes 1, -1, 1 leave -1, because a 1 is stored only while the status is still 0.
    run.status = status;
  }
}

}  // namespace

int run_many(int argc, const os_char* const* argv) noexcept {
  prepare_process();
  allow_open_files();
  try {
    command_line line;
    if (!parse(argc, argv, line)) {
      return print_usage();
    }
    if (line.list_on_input && !read_list(line.inputs)) {
      print_error("can't read ", OS("standard input"));
      return 1;
    }
    std::vector<os_string> outputs;
    if (line.folder != nullptr) {
      outputs.reserve(line.inputs.size());
      for (const os_string& input : line.inputs) {
        outputs.push_back(output_in(line.folder, input));
      }
    }
    std::vector<file_pair> pairs;
    pairs.reserve(line.inputs.size());
    for (std::size_t i = 0; i < line.inputs.size(); ++i) {
      const os_string& input = line.inputs[i];
      // Without a folder both pointers name the same string, which makes the run work in place.
      pairs.push_back({input.c_str(),
                       outputs.empty() ? input.c_str() : outputs[i].c_str()});
    }
    run_state run{&pairs};
    compact_files(pairs, line.conversion, interrupts::handled,
                  {&run, report_file});
    // The handler below is needed because the function is noexcept: an exception leaving it would
    // end the process without a message.
    return run.status;
  } catch (...) {  // out of memory for the list
    print_error("not enough memory for ", OS("the list of files"));
    return 1;
  }
}

}  // namespace vorlamint::cli
