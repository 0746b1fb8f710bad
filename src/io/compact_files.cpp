#include "io/compact_files.hpp"

#include <map>
#include <memory>
#include <new>
#include <vector>

#include "convert/kernels.hpp"
#include "io/compact_steps.hpp"

namespace vorlamint::io {
namespace {

// An output as one file, whatever name it was given by: the file where it
// exists, else its folder and its name there.
struct output_id {
  file_id file;
  os_string name;  // empty for an existing file
  friend bool operator<(const output_id& a, const output_id& b) {
    return a.file == b.file ? a.name < b.name : a.file < b.file;
  }
};

// An output written or waiting: the input it came from, and the batch it
// was claimed in.
struct claimed_output {
  file_id from;
  std::size_t batch = 0;
};

// A file converted and waiting for its batch to be committed.
struct pending {
  std::size_t index = 0;
  output_target output;
};

class batch_run {
 public:
  batch_run(kernel k, vorlamint_conversion c, interrupts how,
            files_report report)
      : k_(k),
        conversion_(c),
        how_(how),
        report_(report),
        at_once_(files_at_once()) {
    waiting_.reserve(at_once_);
    targets_.reserve(at_once_);
    results_.reserve(at_once_);
  }

  void compact(std::size_t index, const file_pair& pair) noexcept;
  void commit() noexcept;

 private:
  vorlamint_status open(const file_pair& pair, file& input,
                        output_target& output) noexcept;
  bool reads_waiting(const file& input) const noexcept;
  vorlamint_status claim(const file& input, const output_target& output,
                         bool& done_before) noexcept;
  void report(std::size_t index, file_outcome&& outcome) const noexcept {
    report_.report(report_.context, index, std::move(outcome));
  }

  kernel k_;
  vorlamint_conversion conversion_;
  interrupts how_;
  files_report report_;
  std::size_t at_once_;
  std::vector<std::unique_ptr<pending>> waiting_;
  std::vector<output_target*> targets_;
  std::vector<commit_status> results_;
  // Every output written or waiting.
  std::map<output_id, claimed_output> claimed_;
  std::size_t batch_ = 0;  // how many batches were committed
  walk_memos memos_;
};

// Opens the pair's input and prepares its output, having committed the
// waiting batch first where that input is, or may be, a waiting output:
// a pair then reads what an earlier one wrote, as written, wherever the
// batches end. An input that cannot be opened may be such an output, not
// there until its batch is committed.
vorlamint_status batch_run::open(const file_pair& pair, file& input,
                                 output_target& output) noexcept {
  // A list never waits for a writer: the other files are to be done.
  const auto open_now = [&] {
    return open_input(pair.input, input, &memos_.input, false);
  };
  bool opened = open_now();
  if (!waiting_.empty() && (!opened || reads_waiting(input))) {
    input.reset();
    commit();
    opened = open_now();
  }
  if (!opened) {
    return VORLAMINT_CANNOT_OPEN_INPUT;
  }
  return open_target(pair.output, input, output, &memos_.output)
             ? VORLAMINT_OK
             : VORLAMINT_CANNOT_OPEN_OUTPUT;
}

// Whether `input` is the output, or the temporary file, of a pair claimed
// in the waiting batch.
bool batch_run::reads_waiting(const file& input) const noexcept {
  output_id id;
  if (!identify(input, id.file)) {
    return false;
  }
  const auto found = claimed_.find(id);
  return found != claimed_.end() && found->second.batch == batch_;
}

// Takes the output for this pair, unless an earlier pair had it:
// `done_before` where that pair's input was this one's too, or this pair
// reads the output that pair wrote.
vorlamint_status batch_run::claim(const file& input,
                                  const output_target& output,
                                  bool& done_before) noexcept {
  done_before = false;
  if (output.way != output_way::temporary &&
      output.way != output_way::in_place && !output.earlier_stands) {
    return VORLAMINT_OK;  // a device or a descriptor: taken as often as given
  }
  try {
    output_id id;
    file_id from;
    if (!identify_output(output, id.file, id.name) || !identify(input, from)) {
      return VORLAMINT_CANNOT_OPEN_OUTPUT;
    }
    if (const auto found = claimed_.find(id); found != claimed_.end()) {
      done_before =
          found->second.from == from || (id.name.empty() && id.file == from);
      return done_before ? VORLAMINT_OK : VORLAMINT_CANNOT_OPEN_OUTPUT;
    }
    // Once replaced, the output is the temporary file: a later pair may
    // name it as that file.
    output_id replaced;
    if (output.temp && identify(output.temp, replaced.file)) {
      claimed_.emplace(std::move(replaced), claimed_output{from, batch_});
    }
    claimed_.emplace(std::move(id), claimed_output{from, batch_});
    return VORLAMINT_OK;
  } catch (...) {  // out of memory for the list
    return VORLAMINT_NO_MEMORY;
  }
}

void batch_run::compact(std::size_t index, const file_pair& pair) noexcept {
  if (waiting_.size() == at_once_) {
    commit();
  }
  std::unique_ptr<pending> p(new (std::nothrow) pending);
  if (!p) {
    report(index, {VORLAMINT_NO_MEMORY, {}});
    return;
  }
  p->index = index;
  p->output.how = how_;
  file input;
  bool done_before = false;
  vorlamint_status status = open(pair, input, p->output);
  int error = error_behind(status);
  if (status == VORLAMINT_OK) {
    status = check_expected(input, pair.expected);
  }
  if (status == VORLAMINT_OK) {
    status = claim(input, p->output, done_before);
  }
  const bool nothing_to_do = done_before || p->output.earlier_stands;
  if (status == VORLAMINT_OK && !nothing_to_do) {
    status = convert_file(input, p->output, k_, conversion_);
    error = error_behind(status);
  }
  if (status != VORLAMINT_OK || nothing_to_do) {
    file_outcome outcome = outcome_of(status, p->output);
    outcome.error = error;
    report(index, std::move(outcome));
    return;
  }
  // A temporary file waits for the batch where nothing need remove it
  // should a signal end the process meanwhile: the handlers remove one
  // named file only.
  if (p->output.way == output_way::temporary &&
      (temp_unnamed(p->output) || how_ == interrupts::left_alone)) {
    waiting_.push_back(std::move(p));  // room reserved
    return;
  }
  file_outcome outcome = outcome_of(commit_target(p->output), p->output);
  outcome.error = error_behind(outcome.status);
  report(index, std::move(outcome));
}

void batch_run::commit() noexcept {
  targets_.clear();
  results_.clear();
  for (const std::unique_ptr<pending>& p : waiting_) {
    targets_.push_back(&p->output);
    results_.push_back(commit_status::failed);
  }
  commit_together(targets_, results_);
  for (std::size_t i = 0; i < waiting_.size(); ++i) {
    report(waiting_[i]->index, outcome_of(results_[i], waiting_[i]->output));
  }
  waiting_.clear();
  ++batch_;
}

}  // namespace

void compact_files(std::span<const file_pair> pairs, kernel k,
                   vorlamint_conversion c, interrupts how,
                   files_report report) noexcept {
  std::unique_ptr<batch_run> run;
  try {
    run = std::make_unique<batch_run>(k, c, how, report);
  } catch (...) {  // out of memory for the batch
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      report.report(report.context, i, {VORLAMINT_NO_MEMORY, {}});
    }
    return;
  }
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    run->compact(i, pairs[i]);
  }
  run->commit();
}

void compact_files(std::span<const file_pair> pairs, vorlamint_conversion c,
                   interrupts how, files_report report) noexcept {
  compact_files(pairs, fastest_kernel(), c, how, report);
}

}  // namespace vorlamint::io
