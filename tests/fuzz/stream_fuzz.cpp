// libFuzzer target: with every kernel the processor supports, the streaming
// conversion gives the same bytes as compact_text over the whole text, fed
// in one piece, fed in pieces whose sizes the input chooses, and with held
// bytes spilled past a small limit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../stream_check.hpp"
#include "convert/kernels.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) {
    return 0;
  }
  // The first byte chooses the piece sizes; the rest is the file.
  const std::string_view raw(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t largest = 1 + data[0] % 16;
  const std::string expected = vorlamint::check::compact_whole(raw);
  for (const vorlamint::kernel k : vorlamint::supported_kernels()) {
    const std::string whole =
        vorlamint::check::compact_chunked(raw, k, [&] { return raw.size(); });
    std::uint32_t state = data[0] | 1u;
    const std::string pieces = vorlamint::check::compact_chunked(raw, k, [&] {
      state = state * 1103515245u + 12345u;
      return 1 + (state >> 16) % largest;
    });
    // Held bytes past a few (1 to 8) go to spill space.
    const std::size_t spill_limit = 1 + data[0] / 32;
    const std::string spilled = vorlamint::check::compact_chunked(
        raw, k, [&] { return 1 + raw.size() / 3; }, spill_limit);
    if (whole != expected || pieces != expected || spilled != expected) {
      std::fprintf(stderr, "kernel %s: %s result differs from compact_text\n",
                   vorlamint::kernel_name(k).data(),
                   whole != expected    ? "whole"
                   : pieces != expected ? "pieced"
                                        : "spilled");
      std::abort();
    }
  }
  return 0;
}
