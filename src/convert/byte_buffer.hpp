// A growable run of bytes whose growth reports failure instead of throwing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace vorlamint {

class byte_buffer {
 public:
  byte_buffer() noexcept = default;
  byte_buffer(const byte_buffer&) = delete;
  byte_buffer& operator=(const byte_buffer&) = delete;
  ~byte_buffer() { std::free(data_); }

  // Makes room for at least `capacity` bytes, keeping the content; on false
  // the buffer is as it was.
  bool reserve(std::size_t capacity) noexcept {
    if (capacity <= capacity_) {
      return true;
    }
    void* grown = std::realloc(data_, capacity);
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
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace vorlamint
