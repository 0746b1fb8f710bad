// A growable run of bytes whose growth reports failure instead of throwing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace vorlamint {

// Where buffers get memory from, where not from the C library.
struct allocator {
  void* (*allocate)(void* context, std::size_t size) noexcept;
  void (*release)(void* context, void* block) noexcept;
  void* context;
};

class byte_buffer {
 public:
  // With `memory` null, the C library's allocation functions.
  explicit byte_buffer(const allocator* memory = nullptr) noexcept
      : memory_(memory) {}
  byte_buffer(const byte_buffer&) = delete;
  byte_buffer& operator=(const byte_buffer&) = delete;
  ~byte_buffer() { release(data_); }

  // Makes room for at least `capacity` bytes, keeping the content; on false
  // the buffer is as it was.
  bool reserve(std::size_t capacity) noexcept {
    if (capacity <= capacity_) {
      return true;
    }
    void* grown = nullptr;
    if (memory_ == nullptr) {
      grown = std::realloc(data_, capacity);
    } else if ((grown = memory_->allocate(memory_->context, capacity)) !=
               nullptr) {
      // All of the old block, as realloc keeps it: a user may keep bytes
      // past the size.
      if (capacity_ > 0) {
        std::memcpy(grown, data_, capacity_);
      }
      release(data_);
    }
    if (grown == nullptr) {
      return false;
    }
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
    return true;
  }

  // Appends `bytes`, growing by doubling; on false nothing was appended.
  bool append(std::string_view bytes) noexcept {
    if (bytes.size() > capacity_ - size_) {
      const std::size_t needed = size_ + bytes.size();
      if (needed < size_) {
        return false;
      }
      std::size_t capacity = capacity_ < 64 ? 64 : capacity_;
      while (capacity < needed) {
        capacity = capacity > SIZE_MAX / 2 ? needed : capacity * 2;
      }
      if (!reserve(capacity)) {
        return false;
      }
    }
    if (!bytes.empty()) {
      std::memcpy(data_ + size_, bytes.data(), bytes.size());
    }
    size_ += bytes.size();
    return true;
  }

  void clear() noexcept { size_ = 0; }
  // Sets the content's length, at most the capacity.
  void set_size(std::size_t size) noexcept { size_ = size; }

  char* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }
  std::string_view view() const noexcept { return {data_, size_}; }

 private:
  void release(void* block) noexcept {
    if (memory_ == nullptr) {
      std::free(block);
    } else if (block != nullptr) {
      memory_->release(memory_->context, block);
    }
  }

  const allocator* memory_;
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace vorlamint
