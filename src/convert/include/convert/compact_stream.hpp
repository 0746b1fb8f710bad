// The conversion of a text that arrives in pieces, in bounded memory.
#pragma once

#include <cstddef>
#include <string_view>

#include "convert/byte_buffer.hpp"
#include "convert/held_text.hpp"
#include "convert/kernels.hpp"
#include "convert/scan.hpp"

namespace vorlamint {

// How a conversion ends: ok, or what failed it: memory; the sink; the spill
// space, which took no more bytes (spill_full: it would not open or write)
// or did not give back what it took (spill_failed: a rewind or read failed,
// or it gave back fewer or more bytes than it was given).
enum class stream_status {
  ok,
  no_memory,
  write_failed,
  spill_full,
  spill_failed
};

// What a held_text's failure makes of the conversion.
stream_status status_of(held_text::failure failure) noexcept;

// Where the converted bytes go. `write` takes every byte in order, in
// batches, and reports ok or the failure that stops the conversion.
struct output_sink {
  void* context;
  stream_status (*write)(void* context, std::string_view bytes) noexcept;
};

// Converts the raw bytes of a file as they arrive, piece by piece, under the
// text-reading rules (carriage returns dropped, the first Ctrl-Z ends the
// text), with the result compact_text gives for the whole text read under
// those rules, whatever the pieces. What the rules make wait (a line that
// starts with blanks, until its line feed or the end shows whether the
// blanks go, and an opened comment, until its closing marker or the end
// shows whether it goes) is held in memory up to a limit and beyond it in
// the caller's spill spaces, so memory stays bounded for every input.
// Where held bytes go beyond `memory_limit`: one spill space for the held
// line and one for the held comment, which can be held at the same time.
// Without them, everything held stays in memory.
struct spill_spaces {
  spill_space* line = nullptr;
  spill_space* comment = nullptr;
  std::size_t memory_limit = held_text::default_memory_limit;
  // Where the stream's buffers get memory; the C library's where null.
  const allocator* memory = nullptr;
};

class compact_stream {
 public:
  // Converts with `k`, which must be one of supported_kernels().
  explicit compact_stream(output_sink sink, kernel k = fastest_kernel(),
                          spill_spaces spill = {}) noexcept;

  // Converts the next piece. Once a call has failed, the stream is spent.
  stream_status feed(std::string_view raw) noexcept;

  // Ends the text: converts what waited and hands everything to the sink.
  stream_status finish() noexcept;

  // Whether a Ctrl-Z has ended the text: what is fed after it is ignored.
  bool ended() const noexcept { return ended_; }

 private:
  bool take(const char* p, const char* end) noexcept;
  bool take_text(const char* p, const char* end,
                 scan_function scan_with) noexcept;
  bool hold_line(const char* p, const char* end) noexcept;
  bool release_line(bool ended) noexcept;
  bool scan(const char* p, const char* end, scan_function scan_with) noexcept;
  bool make_room(std::size_t wanted) noexcept;
  bool hand_on(std::string_view bytes) noexcept;
  bool flush() noexcept;
  bool fail(stream_status status) noexcept;
  bool held_failed(const held_text& held) noexcept;
  std::size_t batched() const noexcept;
  std::size_t room() const noexcept;

  output_sink sink_;
  kernel_functions kernel_;
  stream_status status_ = stream_status::ok;
  bool ended_ = false;

  scan_state state_;
  held_text line_;     // the line under way, while it starts with blanks
  held_text comment_;  // the open comment's bytes that left the batch
  byte_buffer out_;    // converted bytes on their way to the sink
};

}  // namespace vorlamint
