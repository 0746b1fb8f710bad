#include "reference/translate_read.hpp"

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace vorlamint {
namespace {

// Moves the bytes of [p, end) other than carriage returns down to `kept`
// (kept <= p) and returns the end of what was kept. No store reaches past
// the block being read, so nothing is overwritten before it is read.
char* drop_carriage_returns(char* kept, const char* p,
                            const char* end) noexcept {
#if defined(__SSE2__) || defined(_M_X64)
  const __m128i cr = _mm_set1_epi8('\r');
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr)) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(kept), bytes);
      kept += 16;
    } else {
      // From a copy: the stores below may land on bytes of this block.
      alignas(16) char block[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(block), bytes);
      char* out = kept;
      for (const char c : block) {
        *out = c;
        out += c != '\r';
      }
      kept = out;
    }
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    if (*p != '\r') {
      *kept++ = *p;
    }
  }
  return kept;
}

}  // namespace

read_chunk translate_read(std::span<char> bytes) noexcept {
  char* const begin = bytes.data();
  char* end = begin + bytes.size();
  bool ended = false;
  if (!bytes.empty()) {
    if (void* stop = std::memchr(begin, end_of_text, bytes.size())) {
      end = static_cast<char*>(stop);
      ended = true;
    }
  }
  if (begin == end) {
    return {0, ended};
  }
  // Nothing moves before the first carriage return.
  auto* first = static_cast<char*>(
      std::memchr(begin, '\r', static_cast<std::size_t>(end - begin)));
  if (first == nullptr) {
    return {static_cast<std::size_t>(end - begin), ended};
  }
  char* const kept = drop_carriage_returns(first, first + 1, end);
  return {static_cast<std::size_t>(kept - begin), ended};
}

}  // namespace vorlamint
