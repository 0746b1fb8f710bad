// libFuzzer target: with every kernel the processor supports, the streaming
// conversion gives the same bytes as compact_text over the whole text, fed
// in one piece, fed in pieces whose sizes the input chooses, and with held
// bytes spilled past a small limit; the page-keeping conversion gives
// keep_page's bytes, whole and in pieces; and so does the library's C
// interface for each, in one shot, in place, and through input and output
// buffers of sizes the input chooses.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "convert/kernels.hpp"
#include "convert/page_stream.hpp"
#include "reference/keep_page.hpp"
#include "support/stream_check.hpp"
#include "vorlamint/vorlamint.h"

namespace {

// The C interface's result, or a note of its failure.
std::string through_api(std::string_view raw, vorlamint_kernel k,
                        vorlamint_conversion conversion, std::size_t piece,
                        std::size_t room) {
  vorlamint_options options;
  vorlamint_options_init(&options);
  options.kernel = k;
  options.conversion = conversion;
  std::string in_place(raw);
  std::size_t size = 0;
  if (vorlamint_compact(in_place.data(), in_place.size(), in_place.data(),
                        in_place.size(), &size, &options) != VORLAMINT_OK) {
    return "(one shot failed)";
  }
  in_place.resize(size);
  vorlamint_stream* stream = nullptr;
  if (vorlamint_stream_create(&options, &stream) != VORLAMINT_OK) {
    return "(no stream)";
  }
  std::string result;
  std::vector<char> out_bytes(room);
  std::size_t at = 0;
  std::size_t waiting = 0;
  vorlamint_status s = VORLAMINT_OK;
  do {
    const std::size_t n = std::min(piece, raw.size() - at);
    vorlamint_in_buffer in{raw.data() + at, n, 0};
    at += n;
    do {
      vorlamint_out_buffer out{out_bytes.data(), room, 0};
      s = vorlamint_stream_compact(
          stream, &out, &in,
          at == raw.size() ? VORLAMINT_END : VORLAMINT_CONTINUE, &waiting);
      result.append(out_bytes.data(), out.pos);
    } while (s == VORLAMINT_OK && (in.pos < in.size || waiting > 0));
  } while (s == VORLAMINT_OK && at < raw.size());
  vorlamint_stream_free(stream);
  if (s != VORLAMINT_OK) {
    return "(stream failed)";
  }
  return result == in_place ? result : "(one shot and stream differ)";
}

vorlamint::stream_status collect(void* context,
                                 std::string_view bytes) noexcept {
  static_cast<std::string*>(context)->append(bytes);
  return vorlamint::stream_status::ok;
}

// The page-keeping engine's result, fed in pieces of the sizes `next`
// gives.
template <typename Next>
std::string keep_in_pieces(std::string_view raw, vorlamint::kernel k,
                           Next next) {
  std::string out;
  vorlamint::page_stream stream({&out, collect}, k);
  for (std::size_t at = 0; at < raw.size();) {
    const std::size_t n = std::min(next(), raw.size() - at);
    if (stream.feed(raw.substr(at, n)) != vorlamint::stream_status::ok) {
      return "(feed failed)";
    }
    at += n;
  }
  return stream.finish() == vorlamint::stream_status::ok ? out
                                                         : "(finish failed)";
}

}  // namespace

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
  const std::string kept = vorlamint::keep_page(raw);
  for (const vorlamint::kernel k : vorlamint::supported_kernels()) {
    std::uint32_t state = data[0] | 1u;
    const auto random_piece = [&] {
      state = state * 1103515245u + 12345u;
      return 1 + (state >> 16) % largest;
    };
    if (keep_in_pieces(raw, k, [&] { return raw.size(); }) != kept ||
        keep_in_pieces(raw, k, random_piece) != kept) {
      std::fprintf(stderr, "kernel %s: the page kept differs from keep_page\n",
                   vorlamint::kernel_name(k).data());
      std::abort();
    }
  }
  std::vector<vorlamint_kernel> kernels(
      vorlamint_supported_kernels(nullptr, 0));
  vorlamint_supported_kernels(kernels.data(), kernels.size());
  for (const vorlamint_kernel k : kernels) {
    if (through_api(raw, k, VORLAMINT_COMPACT, largest, 1 + data[0] / 16) !=
            expected ||
        through_api(raw, k, VORLAMINT_KEEP_PAGE, largest, 1 + data[0] / 16) !=
            kept) {
      std::fprintf(stderr, "kernel %s: the C interface's result differs\n",
                   vorlamint_kernel_name(k));
      std::abort();
    }
  }
  return 0;
}
