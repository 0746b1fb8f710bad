// The library's file jobs: the system's error number behind a failure, and
// an expected identity that makes a job take effect once however often it
// runs.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "vorlamint/vorlamint.h"

namespace {

namespace fs = std::filesystem;
using vorlamint::check::new_folder;
using vorlamint::check::read_file;
using vorlamint::check::write_file;

// Runs file jobs against small pages in a fresh folder and reads both the job fields and the files
// afterwards. The jobs are built here from a path and, where one is wanted, an identity that
// vorlamint_identify_file gave earlier. A job borrows both: it holds the string's own characters
// and the identity's address, so the two must outlive the call that runs it, and a temporary
// string must not be passed. All other fields start zeroed, which leaves the output null and the
// compaction in place.
vorlamint_file_job job_for(const std::string& input,
                           const vorlamint_file_identity* expected = nullptr) {
  vorlamint_file_job job{};
  job.input = input.c_str();
  job.expected = expected;
  return job;
}

TEST(FileJobs, SayWhyAFileCouldNotBeOpened) {
  const fs::path folder = new_folder("vorlamint-jobs-");
  fs::create_directories(folder / "sub");
  write_file(folder / "page.htm", " <p>\n");
  struct error_case {
    const char* name;
    std::string input;
    std::string output;
    vorlamint_status status;
    int error;
  };
  // The good job comes last, so its result also shows that the failures before it do not stop the
  // list.
  const std::vector<error_case> cases = {
      {"missing input", (folder / "none.htm").string(), "",
       VORLAMINT_CANNOT_OPEN_INPUT, ENOENT},
      {"missing folder", (folder / "page.htm").string(),
       (folder / "none" / "x.htm").string(), VORLAMINT_CANNOT_OPEN_OUTPUT,
       ENOENT},
#ifndef _WIN32
      {"folder as input", (folder / "sub").string(), "",
       VORLAMINT_CANNOT_OPEN_INPUT, EISDIR},
#endif
      {"done", (folder / "page.htm").string(), "", VORLAMINT_OK, 0},
  };
  // The jobs point into the strings of `cases`, which stays unchanged until they have run.
  std::vector<vorlamint_file_job> jobs;
  for (const error_case& c : cases) {
    jobs.push_back(job_for(c.input));
    jobs.back().output = c.output.empty() ? nullptr : c.output.c_str();
    // A value no case expects, so that even the 0 of the job that succeeds must have been written
    // by the call.
    jobs.back().error_number = -1;
  }
  // The call returns the first failure in list order, here the missing input, though the last job
  // succeeds.
  EXPECT_EQ(vorlamint_compact_file_jobs(jobs.data(), jobs.size(), nullptr),
            cases[0].status);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(jobs[i].status, cases[i].status) << cases[i].name;
    EXPECT_EQ(jobs[i].error_number, cases[i].error) << cases[i].name;
  }
  EXPECT_EQ(read_file(folder / "page.htm"), "<p>");
  fs::remove_all(folder);
}

TEST(FileJobs, AJobWithAnExpectedIdentityTakesEffectOnce) {
  const fs::path folder = new_folder("vorlamint-jobs-");
  // Compacted once it is "<!-- y -->"; twice, nothing.
  const std::string page = "<!<!-- x -->-- y -->";
  const std::string path = (folder / "page.htm").string();
  write_file(path, page);
  vorlamint_file_identity seen{};
  int error = -1;
  // Taken before the first compaction. Everything below compares against it, so a failure here
  // ends the test.
  ASSERT_EQ(vorlamint_identify_file(path.c_str(), &seen, &error), VORLAMINT_OK);
  EXPECT_EQ(error, 0);
  // The size is in bytes: 20 for this page, against 10 once it is compacted.
  EXPECT_EQ(seen.size, page.size());
  vorlamint_file_job first = job_for(path, &seen);
  EXPECT_EQ(vorlamint_compact_file_jobs(&first, 1, nullptr), VORLAMINT_OK);
  EXPECT_EQ(read_file(path), "<!-- y -->");
  // A task run again, as a cluster retries one, finds the file replaced.
  vorlamint_file_job again = job_for(path, &seen);
  EXPECT_EQ(vorlamint_compact_file_jobs(&again, 1, nullptr),
            VORLAMINT_ALREADY_CHANGED);
  // The refusal is a status of its own with no system error behind it, so error_number is 0.
  EXPECT_EQ(again.status, VORLAMINT_ALREADY_CHANGED);
  EXPECT_EQ(again.error_number, 0);
  EXPECT_EQ(read_file(path), "<!-- y -->");
  // Any part of the identity that differs is another file.
  vorlamint_file_identity now{};
  ASSERT_EQ(vorlamint_identify_file(path.c_str(), &now, nullptr), VORLAMINT_OK);
  // Each entry changes one field and keeps the other four. The nanoseconds wrap, so 999999999
  // becomes 0 and stays below a full second.
  const std::vector<vorlamint_file_identity> others = {
      {now.device + 1, now.inode, now.size, now.change_seconds,
       now.change_nanoseconds},
      {now.device, now.inode + 1, now.size, now.change_seconds,
       now.change_nanoseconds},
      {now.device, now.inode, now.size + 1, now.change_seconds,
       now.change_nanoseconds},
      {now.device, now.inode, now.size, now.change_seconds - 1,
       now.change_nanoseconds},
      {now.device, now.inode, now.size, now.change_seconds,
       (now.change_nanoseconds + 1) % 1000000000},
  };
  for (const vorlamint_file_identity& other : others) {
    vorlamint_file_job job = job_for(path, &other);
    EXPECT_EQ(vorlamint_compact_file_jobs(&job, 1, nullptr),
              VORLAMINT_ALREADY_CHANGED);
  }
  // One job wrongly let through would have emptied the file.
  EXPECT_EQ(read_file(path), "<!-- y -->");
  // `now` still matches after five refusals, so a refused job leaves the identity as it was.
  vorlamint_file_job matching = job_for(path, &now);
  EXPECT_EQ(vorlamint_compact_file_jobs(&matching, 1, nullptr), VORLAMINT_OK);
  EXPECT_EQ(read_file(path), "");
  fs::remove_all(folder);
}

TEST(FileJobs, IdentifyAndMisuse) {
  vorlamint_file_identity identity{};
  int error = 0;
  EXPECT_EQ(vorlamint_identify_file("no such file.htm", &identity, &error),
            VORLAMINT_CANNOT_OPEN_INPUT);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(vorlamint_identify_file(nullptr, &identity, nullptr),
            VORLAMINT_BAD_ARGUMENT);
  // The null identity is reported ahead of whether "x" can be opened.
  EXPECT_EQ(vorlamint_identify_file("x", nullptr, nullptr),
            VORLAMINT_BAD_ARGUMENT);
  EXPECT_EQ(vorlamint_compact_file_jobs(nullptr, 1, nullptr),
            VORLAMINT_BAD_ARGUMENT);
  // A null list is accepted when the count is 0, and refused above with a count of 1.
  EXPECT_EQ(vorlamint_compact_file_jobs(nullptr, 0, nullptr), VORLAMINT_OK);
  vorlamint_file_job no_input{};
  EXPECT_EQ(vorlamint_compact_file_jobs(&no_input, 1, nullptr),
            VORLAMINT_BAD_ARGUMENT);
  EXPECT_EQ(no_input.status, VORLAMINT_BAD_ARGUMENT);
}

TEST(FileJobs, EveryStatusHasANameAndAMessage) {
  // Relies on the statuses being consecutive from the first to the last named here; one added
  // after the last is covered only once the bound moves.
  for (int s = VORLAMINT_OK; s <= VORLAMINT_KEPT_PATH_TOO_LONG; ++s) {
    const auto status = static_cast<vorlamint_status>(s);
    EXPECT_STRNE(vorlamint_status_name(status), "VORLAMINT_UNKNOWN") << s;
    EXPECT_STRNE(vorlamint_status_message(status), "unknown status") << s;
  }
  EXPECT_STREQ(vorlamint_status_message(VORLAMINT_CHANGED_WHILE_READ),
               "changed while read");
  EXPECT_STREQ(vorlamint_status_message(VORLAMINT_ALREADY_CHANGED),
               "already changed");
}

}  // namespace
