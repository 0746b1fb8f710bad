// libFuzzer target: the streaming conversion, fed in pieces whose sizes the
// input chooses, gives the same bytes as compact_text over the whole text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../stream_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) {
    return 0;
  }
  // The first byte chooses the piece sizes; the rest is the file.
  std::uint32_t state = data[0] | 1u;
  const std::string_view raw(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t largest = 1 + data[0] % 16;
  const std::string streamed = vorlamint::check::compact_chunked(raw, [&] {
    state = state * 1103515245u + 12345u;
    return 1 + (state >> 16) % largest;
  });
  if (streamed != vorlamint::check::compact_whole(raw)) {
    std::fprintf(stderr, "streamed result differs from compact_text\n");
    std::abort();
  }
  return 0;
}
