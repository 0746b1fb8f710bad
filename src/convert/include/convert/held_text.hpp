// Bytes that must wait (a line whose leading blanks may yet go, a comment
// that may never close, a result that may overwrite its own input): kept in
// memory up to a limit and beyond it in spill space the caller provides, an
// unnamed temporary file, so that memory stays bounded however much waits.
// The conversion makes no system calls; the caller's spill space does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "convert/byte_buffer.hpp"

namespace vorlamint {

// Where held bytes go beyond memory: a file that only this holder uses.
class spill_space {
 public:
  virtual ~spill_space() = default;
  // Creates the file, or empties it; false when there is no room for one.
  virtual bool open() noexcept = 0;
  // Appends `bytes`; false when there is no room for them.
  virtual bool write(std::string_view bytes) noexcept = 0;
  // Moves back to the first byte, for reading.
  virtual bool rewind() noexcept = 0;
  // Reads on: the count of bytes read, 0 at the end, -1 on an error.
  virtual std::ptrdiff_t read(std::span<char> buffer) noexcept = 0;
};

class held_text {
 public:
  static constexpr std::size_t default_memory_limit = std::size_t{4} << 20;

  // What made a call fail: memory ran out, the spill space took no more
  // (it would not open or write), or it did not give back what it took (a
  // rewind or read failed, or it gave back fewer or more bytes).
  enum class failure { memory, spill_full, spill_read };

  // Without spill space, everything is held in memory. Memory comes from
  // `memory`, or the C library where it is null.
  explicit held_text(spill_space* spill = nullptr,
                     std::size_t memory_limit = default_memory_limit,
                     const allocator* memory = nullptr) noexcept
      : spill_(spill),
        memory_limit_(memory_limit > 0 ? memory_limit : 1),
        memory_(memory) {}

  // Adds `bytes` after those held; false when neither memory nor spill
  // space can take them.
  bool append(std::string_view bytes) noexcept;

  // Hands every byte held, in order and in pieces, to `take`, a callable
  // taking a std::string_view and returning false to stop; the bytes stay
  // held, so they can be handed out again. False when `take` stopped or the
  // spill space failed.
  template <typename Take>
  bool hand_out(Take take) noexcept;

  // Hands out every byte held, then empties the holder.
  template <typename Take>
  bool drain(Take take) noexcept {
    const bool ok = hand_out(take);
    clear();
    return ok;
  }

  // Once anything has spilled, moves what memory holds to the spill space
  // too, so that handing out needs no more room: false when there is none.
  bool settle() noexcept { return !spilled_ || spill_memory(); }

  // Hands out the bytes held in order, a piece a call, as a file is read:
  // the count of bytes put in `into`, 0 once every byte was handed out, -1
  // where the spill space failed. Nothing may be added meanwhile; clear()
  // starts afresh.
  std::ptrdiff_t read(std::span<char> into) noexcept;

  // Empties the holder. Out of line: the kernels call it, and an inline
  // copy built for one kernel's instruction set could be the one the linker
  // keeps for every caller.
  void clear() noexcept;
  bool empty() const noexcept { return size_ == 0; }
  // The count of bytes held.
  std::uint64_t size() const noexcept { return size_; }
  // The count of bytes held that read() has yet to hand out.
  std::uint64_t unread() const noexcept { return size_ - read_; }
  // Why the last call that failed did, where the spill space or memory
  // failed it (not `take`).
  failure why() const noexcept { return why_; }

 private:
  bool spill_memory() noexcept;
  bool rewind() noexcept;
  bool fail(failure f) noexcept {
    why_ = f;
    return false;
  }

  spill_space* spill_;
  std::size_t memory_limit_;
  byte_buffer memory_;    // the bytes held, or the last of them once spilled
  bool spilled_ = false;  // the spill space holds the bytes before them
  std::uint64_t size_ = 0;
  std::uint64_t read_ = 0;  // the bytes handed out by read()
  failure why_ = failure::memory;
};

template <typename Take>
bool held_text::hand_out(Take take) noexcept {
  if (!spilled_) {
    return memory_.empty() || take(memory_.view());
  }
  // Memory, once emptied into the spill space, is the buffer to read into.
  constexpr std::size_t least = std::size_t{64} * 1024;
  if (!spill_memory()) {
    return false;
  }
  if (!memory_.reserve(least)) {
    return fail(failure::memory);
  }
  if (!rewind()) {
    return false;
  }
  // Every byte held is in the spill space: it must give back that many, no
  // fewer and no more, or the result would be wrong.
  const std::size_t size = memory_.capacity();
  std::uint64_t left = size_;
  for (;;) {
    const std::ptrdiff_t n = spill_->read({memory_.data(), size});
    if (n <= 0 || static_cast<std::uint64_t>(n) > left) {
      return n == 0 && left == 0 ? true : fail(failure::spill_read);
    }
    left -= static_cast<std::uint64_t>(n);
    if (!take(std::string_view(memory_.data(), static_cast<std::size_t>(n)))) {
      return false;
    }
  }
}

}  // namespace vorlamint
