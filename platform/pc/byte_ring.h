#pragma once
// A fixed-capacity ring of bytes: the receive FIFO of a UART and the FOSSIL buffers.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace polldor::platform::pc {

class ByteRing {
 public:
  explicit ByteRing(std::size_t capacity) : data_(capacity) {}

  std::size_t capacity() const { return data_.size(); }
  std::size_t size() const { return count_; }
  std::size_t room() const { return data_.size() - count_; }
  bool empty() const { return count_ == 0; }
  bool full() const { return count_ == data_.size(); }

  // False when the ring is full; the byte is then not stored.
  bool Push(std::uint8_t b) {
    if (full()) return false;
    data_[(head_ + count_) % data_.size()] = b;
    ++count_;
    return true;
  }
  // The oldest byte; only when not empty.
  std::uint8_t Front() const { return data_[head_]; }
  std::uint8_t Pop() {
    std::uint8_t b = data_[head_];
    head_ = (head_ + 1) % data_.size();
    --count_;
    return b;
  }
  // Copies out up to `max` of the oldest bytes and removes them.
  std::size_t PopInto(std::uint8_t* out, std::size_t max) {
    std::size_t n = 0;
    while (n < max && !empty())
      out[n++] = Pop();
    return n;
  }
  void Clear() {
    head_ = 0;
    count_ = 0;
  }

 private:
  std::vector<std::uint8_t> data_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace polldor::platform::pc
