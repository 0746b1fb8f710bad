// In-memory throughput of each kernel, fed as the tool feeds it (128 KiB
// pieces, the result handed to a sink that drops it), against memcpy of the
// same bytes into another buffer. Prints one line per shape and kernel:
// shape, kernel, GB/s (best of 11 runs).
//   kernels PAGE [SHAPE [KERNEL]]   PAGE: a generated page (make_page), CR LF
//                                   lines; SHAPE, KERNEL: only those
#include "convert/kernels.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "convert/compact_stream.hpp"
#include "reference/compact_text.hpp"

namespace {

using namespace vorlamint;

constexpr std::size_t piece_size = std::size_t{128} * 1024;
constexpr int runs = 11;

std::size_t dropped = 0;

stream_status drop(void* /*context*/, std::string_view bytes) noexcept {
  dropped += bytes.size();
  return stream_status::ok;
}

template <typename Run>
double best_seconds(Run run) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double> took =
        std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

double convert_seconds(const std::string& text, kernel k) {
  return best_seconds([&] {
    compact_stream stream({nullptr, drop}, k);
    for (std::size_t at = 0; at < text.size(); at += piece_size) {
      stream.feed(std::string_view(text).substr(at, piece_size));
    }
    stream.finish();
  });
}

double memcpy_seconds(const std::string& text) {
  std::vector<char> copy(text.size());
  return best_seconds([&] {
    std::memcpy(copy.data(), text.data(), text.size());
    asm volatile("" : : "r"(copy.data()) : "memory");
  });
}

std::string without_carriage_returns(std::string text) {
  std::erase(text, '\r');
  return text;
}

std::string minified(const std::string& text) {
  std::vector<char> result(text.size() + 1);
  const std::ptrdiff_t n = compact_text(result, text);
  return {result.data(), static_cast<std::size_t>(n < 0 ? 0 : n)};
}

// Indented lines of 20 bytes with a line feed, of about `size` bytes.
std::string short_lines(std::size_t size) {
  std::string text;
  for (unsigned i = 0; text.size() < size; ++i) {
    std::string line(i % 4 * 2, ' ');
    line += "<b>" + std::to_string(i % 1000) + "</b>";
    line.resize(19, 'x');
    text += line + "\n";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kernels PAGE [SHAPE [KERNEL]]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string crlf{std::istreambuf_iterator<char>(in), {}};
  const std::string page = without_carriage_returns(crlf);
  const struct {
    const char* name;
    std::string text;
  } shapes[] = {
      {"page", page},
      {"minified", minified(page)},
      {"20-byte-lines", short_lines(page.size())},
      {"crlf-page", crlf},
  };
  for (const auto& shape : shapes) {
    if (argc > 2 && std::strcmp(argv[2], shape.name) != 0) {
      continue;
    }
    const auto bytes = static_cast<double>(shape.text.size());
    if (argc <= 3) {
      std::printf("%s\tmemcpy\t%.2f\n", shape.name,
                  bytes / memcpy_seconds(shape.text) / 1e9);
    }
    for (const kernel k : supported_kernels()) {
      if (argc > 3 && argv[3] != kernel_name(k)) {
        continue;
      }
      std::printf("%s\t%s\t%.2f\n", shape.name, kernel_name(k).data(),
                  bytes / convert_seconds(shape.text, k) / 1e9);
    }
    std::fflush(stdout);
  }
  return 0;
}
