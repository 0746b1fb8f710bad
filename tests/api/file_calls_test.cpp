// The library's file calls: a file compacted into every kind of output, and
// a list of files, each output written once; the conversion the options
// choose, through each of them.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif
// Where a system call can be made to fail on demand (seccomp), the file
// calls are tested with failures that come too late to arrange otherwise.
#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
#define FAILING_CALLS 1
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reference/keep_page.hpp"
#include "support/conversions.hpp"
#include "support/files.hpp"
#include "support/stream_check.hpp"
#include "vorlamint/vorlamint.h"

namespace {

namespace fs = std::filesystem;
using vorlamint::check::first_options;
using vorlamint::check::names_in;
using vorlamint::check::new_folder;
using vorlamint::check::page_sample;
using vorlamint::check::page_samples;
using vorlamint::check::read_file;
using vorlamint::check::same_bytes;
using vorlamint::check::write_file;

TEST(ApiFile, CompactsIntoEveryKindOfOutputAndSaysWhatFailed) {
  const fs::path folder = new_folder("vorlamint-api-");
  const std::string page = "  <p>a</p>\r\n  <!-- c -->\n\t<b>x</b>\n";
  const std::string want = "<p>a</p><b>x</b>";
  write_file(folder / "in.htm", page);
  write_file(folder / "old.htm", "old content");
  write_file(folder / "self.htm", page);
  fs::create_directories(folder / "sub");
  struct file_case {
    const char* name;
    std::string input;
    std::string output;  // empty: in place
    vorlamint_status status;
    std::string written;  // the output's content afterwards, if any
  };
  const std::string in = (folder / "in.htm").string();
  const std::vector<file_case> cases = {
      {"new", in, (folder / "new.htm").string(), VORLAMINT_OK, want},
      {"replace", in, (folder / "old.htm").string(), VORLAMINT_OK, want},
      {"in place", (folder / "self.htm").string(), "", VORLAMINT_OK, want},
      {"missing input", (folder / "none.htm").string(),
       (folder / "x.htm").string(), VORLAMINT_CANNOT_OPEN_INPUT, ""},
      {"folder as input", (folder / "sub").string(),
       (folder / "x.htm").string(), VORLAMINT_CANNOT_OPEN_INPUT, ""},
      {"missing folder", in, (folder / "none" / "x.htm").string(),
       VORLAMINT_CANNOT_OPEN_OUTPUT, ""},
      {"folder as output", in, (folder / "sub").string(),
       VORLAMINT_CANNOT_OPEN_OUTPUT, ""},
  };
  for (const file_case& c : cases) {
    char kept[512] = "not emptied";
    EXPECT_EQ(
        vorlamint_compact_file(c.input.c_str(),
                               c.output.empty() ? nullptr : c.output.c_str(),
                               nullptr, kept, sizeof kept),
        c.status)
        << c.name;
    EXPECT_STREQ(kept, "") << c.name;
    const fs::path written = c.output.empty() ? c.input : c.output;
    if (!c.written.empty()) {
      EXPECT_EQ(read_file(written), c.written) << c.name;
    } else if (!fs::is_directory(written)) {
      EXPECT_FALSE(fs::exists(written)) << c.name;
    }
  }
  // Nothing left beside the outputs but what was there and what was made.
  EXPECT_EQ(names_in(folder),
            (std::vector<std::string>{"in.htm", "new.htm", "old.htm",
                                      "self.htm", "sub"}));
  EXPECT_EQ(vorlamint_compact_file(nullptr, nullptr, nullptr, nullptr, 0),
            VORLAMINT_BAD_ARGUMENT);
  fs::remove_all(folder);
}

// The three file calls with `options` on the sample pages, each in place
// and into another file; `check` is given each page, what became of it and
// where.
template <typename Check>
void through_every_file_call(const vorlamint_options* options, Check check) {
  const fs::path folder = new_folder("vorlamint-choice-");
  const std::vector<page_sample>& samples = page_samples();
  const char* const calls[] = {"file", "files", "jobs"};
  std::vector<std::string> paths;  // in place, input, output, for each
  for (const char* call : calls) {
    fs::create_directories(folder / call / "out");
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const fs::path named = folder / call / (std::to_string(i) + ".htm");
      paths.push_back(named.string() + ".self");
      paths.push_back(named.string());
      paths.push_back((folder / call / "out" / named.filename()).string());
      write_file(paths[paths.size() - 3], samples[i].page);
      write_file(paths[paths.size() - 2], samples[i].page);
    }
  }
  const std::size_t per_call = 3 * samples.size();
  std::vector<vorlamint_file_pair> pairs;
  std::vector<vorlamint_file_job> jobs;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::string* file = &paths[3 * i];
    EXPECT_EQ(
        vorlamint_compact_file(file[0].c_str(), nullptr, options, nullptr, 0),
        VORLAMINT_OK);
    EXPECT_EQ(vorlamint_compact_file(file[1].c_str(), file[2].c_str(), options,
                                     nullptr, 0),
              VORLAMINT_OK);
    const std::string* list = &paths[per_call + 3 * i];
    pairs.push_back({list[0].c_str(), nullptr});
    pairs.push_back({list[1].c_str(), list[2].c_str()});
    const std::string* job = &paths[2 * per_call + 3 * i];
    jobs.push_back({});
    jobs.back().input = job[0].c_str();
    jobs.push_back({});
    jobs.back().input = job[1].c_str();
    jobs.back().output = job[2].c_str();
  }
  std::vector<vorlamint_status> statuses(pairs.size(), VORLAMINT_NO_ROOM);
  EXPECT_EQ(vorlamint_compact_files(pairs.data(), pairs.size(), options,
                                    statuses.data()),
            VORLAMINT_OK);
  EXPECT_EQ(vorlamint_compact_file_jobs(jobs.data(), jobs.size(), options),
            VORLAMINT_OK);
  for (std::size_t c = 0; c < std::size(calls); ++c) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const std::string* file = &paths[c * per_call + 3 * i];
      const std::string name = std::string(calls[c]) + ", " + samples[i].name;
      check(samples[i].page, read_file(file[0]), name + ", in place");
      check(samples[i].page, read_file(file[2]), name + ", into another");
      EXPECT_TRUE(same_bytes(read_file(file[1]), samples[i].page)) << name;
    }
  }
  fs::remove_all(folder);
}

// The page-keeping conversion, chosen, through every file call; the blind
// one where the options are null or of the first version's size, whatever
// follows them.
TEST(ApiFile, EveryFileCallMakesTheConversionTheOptionsChoose) {
  vorlamint_options keep;
  vorlamint_options_init(&keep);
  keep.conversion = VORLAMINT_KEEP_PAGE;
  vorlamint_options first_size = keep;
  first_size.size = sizeof(first_options);
  first_size.reserved = 1;
  struct choice_case {
    const char* name;
    const vorlamint_options* options;
    std::string (*convert)(std::string_view);
  };
  const choice_case cases[] = {
      {"keep page", &keep, vorlamint::keep_page},
      {"null options", nullptr, vorlamint::check::compact_whole},
      {"the first version's size", &first_size,
       vorlamint::check::compact_whole},
  };
  for (const choice_case& c : cases) {
    through_every_file_call(
        c.options, [&](const std::string& page, const std::string& written,
                       const std::string& name) {
          EXPECT_TRUE(same_bytes(written, c.convert(page)))
              << c.name << ", " << name;
        });
  }
}

// Options refused touch no file and set no status.
TEST(ApiFile, UnknownConversionsAndReservedBitsAreRefused) {
  const fs::path folder = new_folder("vorlamint-refused-");
  const std::string page = page_samples().front().page;
  const std::string in = (folder / "in.htm").string();
  const std::string out = (folder / "out.htm").string();
  write_file(in, page);
  vorlamint_options unknown;
  vorlamint_options_init(&unknown);
  const int two = 2;
  std::memcpy(&unknown.conversion, &two, sizeof two);
  vorlamint_options reserved;
  vorlamint_options_init(&reserved);
  reserved.conversion = VORLAMINT_KEEP_PAGE;
  reserved.reserved = 1;
  for (const vorlamint_options* options : {&unknown, &reserved}) {
    const std::string name =
        options == &unknown ? "conversion 2" : "reserved 1";
    EXPECT_EQ(vorlamint_compact_file(in.c_str(), nullptr, options, nullptr, 0),
              VORLAMINT_BAD_ARGUMENT)
        << name;
    EXPECT_EQ(
        vorlamint_compact_file(in.c_str(), out.c_str(), options, nullptr, 0),
        VORLAMINT_BAD_ARGUMENT)
        << name;
    const vorlamint_file_pair pairs[] = {{in.c_str(), nullptr},
                                         {in.c_str(), out.c_str()}};
    vorlamint_status statuses[] = {VORLAMINT_NO_ROOM, VORLAMINT_NO_ROOM};
    EXPECT_EQ(vorlamint_compact_files(pairs, 2, options, statuses),
              VORLAMINT_BAD_ARGUMENT)
        << name;
    EXPECT_EQ(statuses[0], VORLAMINT_NO_ROOM) << name;
    EXPECT_EQ(statuses[1], VORLAMINT_NO_ROOM) << name;
    vorlamint_file_job job{};
    job.input = in.c_str();
    job.status = VORLAMINT_NO_ROOM;
    EXPECT_EQ(vorlamint_compact_file_jobs(&job, 1, options),
              VORLAMINT_BAD_ARGUMENT)
        << name;
    EXPECT_EQ(job.status, VORLAMINT_NO_ROOM) << name;
    EXPECT_EQ(read_file(in), page) << name;
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"in.htm"}) << name;
  }
  fs::remove_all(folder);
}

#if defined(FAILING_CALLS)
// A system call that fails with EIO: its number, and for one kind of it
// only, the value its third argument must have (-1: any).
struct failing_call {
  long number;
  long third = -1;
};

// What with_failing gives where the system offers no way to make the call
// fail.
constexpr int cannot_fail_here = 250;

// Runs `run` in a child process in which `call` fails, and gives the exit
// status it returns, or cannot_fail_here. `probe` shows the failure taking
// effect: it returns whether a call that must fail did.
template <typename Probe, typename Run>
int with_failing(failing_call call, Probe probe, Run run) {
  const pid_t child = fork();
  if (child == 0) {
#if defined(__x86_64__)
    constexpr std::uint32_t arch = AUDIT_ARCH_X86_64;
#else
    constexpr std::uint32_t arch = AUDIT_ARCH_AARCH64;
#endif
    const auto number = static_cast<std::uint32_t>(call.number);
    // Without a value to match, the third argument's check matches the
    // call's number again, which always holds.
    const bool any = call.third < 0;
    const auto third_at = static_cast<std::uint32_t>(
        any ? offsetof(seccomp_data, nr)
            : offsetof(seccomp_data, args) + 2 * sizeof(std::uint64_t));
    const std::uint32_t third =
        any ? number : static_cast<std::uint32_t>(call.third);
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 0, 5),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, third_at),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, third, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{
        static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0 || !probe()) {
      _exit(cannot_fail_here);
    }
    _exit(run());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

// The copy into an output that cannot be replaced (it has another hard
// link) fails at its last step, where the old content that goes past the
// result is cut off: the complete result is kept in a file beside it, whose
// path the caller must get, or be told it did not.
TEST(ApiFile, AKeptResultWhosePathDoesNotFitSaysSo) {
  const fs::path folder = new_folder("vorlamint-kept-");
  const std::string in = (folder / "in.htm").string();
  const std::string out = (folder / "out.htm").string();
  write_file(in, "  <p>a</p>\n");
  const struct {
    const char* name;
    size_t capacity;  // 0: kept null
    vorlamint_status want;
  } cases[] = {
      {"room for the path", 4096, VORLAMINT_CANNOT_WRITE_OUTPUT},
      {"too little room", 8, VORLAMINT_KEPT_PATH_TOO_LONG},
      {"no buffer", 0, VORLAMINT_KEPT_PATH_TOO_LONG},
  };
  constexpr int wrong_kept = 200;
  const auto truncate_fails = [&] {
    const int fd = ::open(in.c_str(), O_RDONLY);
    const bool failed = ftruncate(fd, 0) != 0 && errno == EIO;
    close(fd);
    return failed;
  };
  for (const auto& c : cases) {
    write_file(out, "old content, longer than the result");
    fs::remove(folder / "other.htm");
    fs::create_hard_link(out, folder / "other.htm");
    const int status = with_failing({SYS_ftruncate}, truncate_fails, [&] {
      std::vector<char> kept(c.capacity, 'x');
      const vorlamint_status s = vorlamint_compact_file(
          in.c_str(), out.c_str(), nullptr,
          c.capacity > 0 ? kept.data() : nullptr, c.capacity);
      // The kept file is the copy's journal, which holds the result.
      if (c.capacity > 0 &&
          (s == VORLAMINT_CANNOT_WRITE_OUTPUT
               ? read_file(kept.data()).find("<p>a</p>") == std::string::npos
               : kept[0] != '\0')) {
        return wrong_kept;
      }
      return static_cast<int>(s);
    });
    if (status == cannot_fail_here) {
      fs::remove_all(folder);
      GTEST_SKIP() << "no seccomp to make ftruncate fail";
    }
    EXPECT_EQ(status, c.want) << c.name;
    for (const std::string& name : names_in(folder)) {
      if (name.front() == '.') {
        fs::remove(folder / name);
      }
    }
  }
  fs::remove_all(folder);
}

// Held bytes beyond 4 MiB wait in a temporary file: where it cannot be read
// back, the call says that reading failed, not that memory ran out.
TEST(ApiFile, ATemporaryFileThatCannotBeReadBackIsAFailedRead) {
  const fs::path folder = new_folder("vorlamint-scratch-");
  const std::string in = (folder / "in.htm").string();
  const std::string out = (folder / "out.htm").string();
  write_file(in, "  " + std::string(std::size_t{5} << 20, 'x'));
  // Rewinding a file is the one move to its start the file calls make.
  const int status = with_failing(
      {SYS_lseek, SEEK_SET},
      [&] {
        const int fd = ::open(in.c_str(), O_RDONLY);
        const bool failed = lseek(fd, 0, SEEK_SET) < 0 && errno == EIO &&
                            lseek(fd, 0, SEEK_CUR) == 0;
        close(fd);
        return failed;
      },
      [&] {
        return static_cast<int>(vorlamint_compact_file(in.c_str(), out.c_str(),
                                                       nullptr, nullptr, 0));
      });
  if (status == cannot_fail_here) {
    fs::remove_all(folder);
    GTEST_SKIP() << "no seccomp to make lseek fail";
  }
  EXPECT_EQ(status, VORLAMINT_CANNOT_READ_INPUT);
  EXPECT_FALSE(fs::exists(out));
  fs::remove_all(folder);
}
#endif

TEST(ApiFiles, CompactsAListEachOutputOnceAndSaysWhatFailedForEach) {
  // "twice.htm" compacts to "<!-->", which compacts again to nothing: it
  // shows whether a file was compacted twice.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a.htm", "  <p>a</p>\n"},
      {"b.htm", "  <p>b</p>\n"},
      {"twice.htm", "<!-<!---->->"}};
  struct list_case {
    const char* name;
    // Input and output names in the folder; "" for a null output (in
    // place), "-" for a null input.
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<vorlamint_status> statuses;
    std::vector<std::pair<std::string, std::string>> contents;  // afterwards
  };
  const vorlamint_status ok = VORLAMINT_OK;
  const std::vector<list_case> cases = {
      {"empty", {}, {}, {{"a.htm", "  <p>a</p>\n"}}},
      {"one", {{"a.htm", ""}}, {ok}, {{"a.htm", "<p>a</p>"}}},
      {"a name twice",
       {{"twice.htm", ""}, {"twice.htm", ""}},
       {ok, ok},
       {{"twice.htm", "<!-->"}}},
      {"one file through three names",
       {{"twice.htm", ""}, {"./twice.htm", ""}, {"sub/../twice.htm", ""}},
       {ok, ok, ok},
       {{"twice.htm", "<!-->"}}},
      {"one file through two hard links",
       {{"twice.htm", ""}, {"link.htm", ""}},
       {ok, ok},
       {{"twice.htm", "<!-->"}, {"link.htm", "<!-->"}}},
      {"a missing input among good ones",
       {{"a.htm", ""}, {"none.htm", ""}, {"b.htm", ""}},
       {ok, VORLAMINT_CANNOT_OPEN_INPUT, ok},
       {{"a.htm", "<p>a</p>"}, {"b.htm", "<p>b</p>"}}},
      {"a folder in the middle",
       {{"a.htm", ""}, {"sub", ""}, {"b.htm", ""}},
       {ok, VORLAMINT_CANNOT_OPEN_INPUT, ok},
       {{"a.htm", "<p>a</p>"}, {"b.htm", "<p>b</p>"}}},
      {"an output folder that does not exist",
       {{"a.htm", "none/a.htm"}, {"b.htm", "sub/b.htm"}},
       {VORLAMINT_CANNOT_OPEN_OUTPUT, ok},
       {{"a.htm", "  <p>a</p>\n"}, {"sub/b.htm", "<p>b</p>"}}},
      {"two inputs, one output",
       {{"a.htm", "out.htm"}, {"b.htm", "out.htm"}},
       {ok, VORLAMINT_CANNOT_OPEN_OUTPUT},
       {{"out.htm", "<p>a</p>"}}},
      {"no input",
       {{"-", ""}, {"a.htm", ""}},
       {VORLAMINT_BAD_ARGUMENT, ok},
       {{"a.htm", "<p>a</p>"}}},
  };
  for (const list_case& c : cases) {
    const fs::path folder = new_folder("vorlamint-files-");
    fs::create_directories(folder / "sub");
    for (const auto& [name, content] : files) {
      write_file(folder / name, content);
    }
    fs::create_hard_link(folder / "twice.htm", folder / "link.htm");
    std::vector<std::string> paths;
    for (const auto& [input, output] : c.pairs) {
      paths.push_back((folder / input).string());
      paths.push_back((folder / output).string());
    }
    std::vector<vorlamint_file_pair> pairs;
    for (std::size_t i = 0; i < c.pairs.size(); ++i) {
      pairs.push_back(
          {c.pairs[i].first == "-" ? nullptr : paths[2 * i].c_str(),
           c.pairs[i].second.empty() ? nullptr : paths[2 * i + 1].c_str()});
    }
    std::vector<vorlamint_status> statuses(pairs.size(), VORLAMINT_NO_ROOM);
    const auto first_failure =
        std::find_if(c.statuses.begin(), c.statuses.end(),
                     [](vorlamint_status s) { return s != VORLAMINT_OK; });
    EXPECT_EQ(vorlamint_compact_files(pairs.data(), pairs.size(), nullptr,
                                      statuses.data()),
              first_failure == c.statuses.end() ? VORLAMINT_OK : *first_failure)
        << c.name;
    EXPECT_EQ(statuses, c.statuses) << c.name;
    for (const auto& [name, content] : c.contents) {
      EXPECT_EQ(read_file(folder / name), content) << c.name << ": " << name;
    }
    // No temporary file left, nothing made but the outputs.
    for (const std::string& name : names_in(folder)) {
      EXPECT_NE(name.front(), '.') << c.name << ": " << name;
    }
    fs::remove_all(folder);
  }
  vorlamint_status status = VORLAMINT_OK;
  EXPECT_EQ(vorlamint_compact_files(nullptr, 1, nullptr, &status),
            VORLAMINT_BAD_ARGUMENT);
  const vorlamint_file_pair pair = {"x", nullptr};
  EXPECT_EQ(vorlamint_compact_files(&pair, 1, nullptr, nullptr),
            VORLAMINT_BAD_ARGUMENT);
  EXPECT_EQ(vorlamint_compact_files(nullptr, 0, nullptr, nullptr),
            VORLAMINT_OK);
}

// A pair that reads what an earlier one writes reads it written, as if the
// list were done one pair after the other, whether or not a batch ends
// between the two: right after the first, or with more files between them
// than any batch holds.
TEST(ApiFiles, APairReadsWhatAnEarlierOneWroteWhereverItsBatchEnds) {
  // Compacts to "<b><!-- y --></b>", which compacts again to "<b></b>".
  const std::string page = "<b><!<!-- x -->-- y --></b>";
  const std::string once = "<b><!-- y --></b>";
  struct order_case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> pairs;     // "": in place
    std::vector<std::pair<std::string, std::string>> contents;  // afterwards
  };
  const std::vector<order_case> cases = {
      {"in place, then into another file",
       {{"x.htm", ""}, {"x.htm", "y.htm"}},
       {{"x.htm", once}, {"y.htm", "<b></b>"}}},
      // The second reads the output the first wrote: done already.
      {"into another file, then that file in place",
       {{"x.htm", "y.htm"}, {"y.htm", ""}},
       {{"x.htm", page}, {"y.htm", once}}},
  };
  // Enough pages between the two for a batch to end there: a batch holds at
  // most 1,024 files, and 64 on Windows.
#ifdef _WIN32
  constexpr int past_a_batch = 100;
#else
  constexpr int past_a_batch = 1100;
#endif
  for (const order_case& c : cases) {
    for (const int between : {0, past_a_batch}) {
      const fs::path folder = new_folder("vorlamint-order-");
      write_file(folder / "x.htm", page);
      std::vector<std::string> paths;
      for (int i = 0; i < between; ++i) {
        paths.push_back((folder / (std::to_string(i) + ".htm")).string());
        write_file(paths.back(), " <p></p>");
      }
      const std::size_t first = paths.size();
      for (const auto& [input, output] : c.pairs) {
        paths.push_back((folder / input).string());
        paths.push_back(output.empty() ? "" : (folder / output).string());
      }
      auto path = [](const std::string& p) {
        return p.empty() ? nullptr : p.c_str();
      };
      std::vector<vorlamint_file_pair> pairs;
      pairs.push_back({path(paths[first]), path(paths[first + 1])});
      for (int i = 0; i < between; ++i) {
        pairs.push_back({paths[static_cast<std::size_t>(i)].c_str(), nullptr});
      }
      pairs.push_back({path(paths[first + 2]), path(paths[first + 3])});
      std::vector<vorlamint_status> statuses(pairs.size(), VORLAMINT_NO_ROOM);
      EXPECT_EQ(vorlamint_compact_files(pairs.data(), pairs.size(), nullptr,
                                        statuses.data()),
                VORLAMINT_OK)
          << c.name << ", " << between << " between";
      for (const auto& [name, content] : c.contents) {
        EXPECT_EQ(read_file(folder / name), content)
            << c.name << ", " << between << " between: " << name;
      }
      fs::remove_all(folder);
    }
  }
}

#ifndef _WIN32
// More files than the descriptors the process may open, and than one batch
// holds: every one done, no descriptor left open.
TEST(ApiFiles, AListLongerThanTheDescriptorLimit) {
  const fs::path folder = new_folder("vorlamint-long-");
  constexpr int count = 600;
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    paths.push_back((folder / (std::to_string(i) + ".htm")).string());
    write_file(paths.back(), "  <p>" + std::to_string(i) + "</p>\n");
  }
  std::vector<vorlamint_file_pair> pairs;
  pairs.reserve(paths.size());
  for (const std::string& path : paths) {
    pairs.push_back({path.c_str(), nullptr});
  }
  struct rlimit before;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  struct rlimit low = before;
  low.rlim_cur = 48;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<vorlamint_status> statuses(pairs.size(), VORLAMINT_NO_ROOM);
  const vorlamint_status status = vorlamint_compact_files(
      pairs.data(), pairs.size(), nullptr, statuses.data());
  // Every descriptor the call opened is closed again: a new one takes the
  // lowest free number, which stays below the limit.
  const int probe = open(paths[0].c_str(), O_RDONLY);
  EXPECT_GE(probe, 0);
  EXPECT_LT(probe, 16);
  close(probe);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
  EXPECT_EQ(status, VORLAMINT_OK);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), VORLAMINT_OK), count);
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(read_file(paths[static_cast<std::size_t>(i)]),
              "<p>" + std::to_string(i) + "</p>");
  }
  EXPECT_EQ(names_in(folder).size(), std::size_t{count});
  fs::remove_all(folder);
}
#endif

}  // namespace
