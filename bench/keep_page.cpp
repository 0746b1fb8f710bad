// The page-keeping conversion against the default one, through the public C
// interface only (vorlamint_compact, one shot, the page in memory), for
// bench/keep_page.sh:
//
//   keep_page_bench speed PAGE        MB/s of each conversion: rounds taking
//                                     turns, each turn repeating the call
//                                     for 200 ms; the median of 11 rounds
//   keep_page_bench processor PAGE    processor time of one call of each,
//                                     median of 7 rounds taking turns, and
//                                     their ratio
//   keep_page_bench files keep|compact FILE...
//                                     compacts each file in place
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorlamint/vorlamint.h"

namespace {

constexpr std::chrono::milliseconds turn_length{200};

struct mode {
  const char* name;
  vorlamint_conversion conversion;
};
constexpr mode modes[] = {{"keep", VORLAMINT_KEEP_PAGE},
                          {"compact", VORLAMINT_COMPACT}};

bool read_file(const char* name, std::string& text) {
  std::ifstream in(name, std::ios::binary);
  text.assign(std::istreambuf_iterator<char>(in), {});
  return in.eof() || !in.fail();
}

// Compacts text into out (sized to it) and returns the result's length, or
// -1 on failure.
long long compact(const std::string& text, std::vector<char>& out,
                  vorlamint_conversion conversion) {
  vorlamint_options options;
  vorlamint_options_init(&options);
  options.conversion = conversion;
  out.resize(std::max<std::size_t>(text.size(), 1));
  std::size_t size = 0;
  const vorlamint_status status = vorlamint_compact(
      out.data(), out.size(), text.data(), text.size(), &size, &options);
  if (status != VORLAMINT_OK) {
    std::fprintf(stderr, "%s\n", vorlamint_status_message(status));
    return -1;
  }
  return static_cast<long long>(size);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Bytes of input a second over one turn: calls until the turn is over.
double turn_bytes_per_second(const std::string& page, std::vector<char>& out,
                             vorlamint_conversion conversion) {
  const auto start = std::chrono::steady_clock::now();
  std::chrono::duration<double> took{};
  std::size_t bytes = 0;
  do {
    if (compact(page, out, conversion) < 0) {
      return 0;
    }
    bytes += page.size();
    took = std::chrono::steady_clock::now() - start;
  } while (took < turn_length);
  return static_cast<double>(bytes) / took.count();
}

// Each round every mode takes its turn, the first mode alternating.
int speed(const std::string& page) {
  constexpr int rounds = 11;
  std::vector<char> out;
  std::vector<double> rates[std::size(modes)];
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < std::size(modes); ++i) {
      const std::size_t m =
          (i + static_cast<std::size_t>(round)) % std::size(modes);
      rates[m].push_back(turn_bytes_per_second(page, out, modes[m].conversion));
    }
  }
  for (std::size_t m = 0; m < std::size(modes); ++m) {
    std::printf("%s\t%.1f\n", modes[m].name, median(rates[m]) / 1e6);
  }
  return 0;
}

double processor_seconds() {
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

int processor(const std::string& page) {
  constexpr int rounds = 7;
  std::vector<char> out;
  std::vector<double> times[std::size(modes)];
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < std::size(modes); ++i) {
      const std::size_t m =
          (i + static_cast<std::size_t>(round)) % std::size(modes);
      const double start = processor_seconds();
      if (compact(page, out, modes[m].conversion) < 0) {
        return 1;
      }
      times[m].push_back(processor_seconds() - start);
    }
  }
  const double keep = median(times[0]);
  const double plain = median(times[1]);
  std::printf("keep\t%.4f\ncompact\t%.4f\nratio\t%.2f\n", keep, plain,
              keep / plain);
  return 0;
}

int files(vorlamint_conversion conversion, std::span<char*> names) {
  int status = 0;
  std::string text;
  std::vector<char> out;
  for (const char* name : names) {
    const long long size =
        read_file(name, text) ? compact(text, out, conversion) : -1;
    std::ofstream file;
    if (size >= 0) {
      file.open(name, std::ios::binary | std::ios::trunc);
      file.write(out.data(), size);
      file.close();
    }
    if (size < 0 || !file) {
      std::fprintf(stderr, "%s: not compacted\n", name);
      status = 1;
    }
  }
  return status;
}

int usage() {
  std::fprintf(stderr,
               "usage: keep_page_bench speed|processor PAGE\n"
               "       keep_page_bench files keep|compact FILE...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::span<char*> args(argv, static_cast<std::size_t>(argc));
  if (args.size() < 3) {
    return usage();
  }
  const std::string_view command = args[1];
  if (command == "files") {
    for (const mode& m : modes) {
      if (args[2] == std::string_view(m.name)) {
        return files(m.conversion, args.subspan(3));
      }
    }
    return usage();
  }
  std::string page;
  if (args.size() != 3 || !read_file(args[2], page)) {
    return usage();
  }
  if (command == "speed") {
    return speed(page);
  }
  return command == "processor" ? processor(page) : usage();
}
