#pragma once
// Shared by every fuzz target: the fuzzer's input read piece by piece, and the check
// that turns a broken promise of the door into a crash that the fuzzer reports and
// keeps. Holds no state beyond one input's read position.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

// Reads the input from its front; past its end every byte is 0 and every text empty.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
  // A number from 0 to `count` - 1 (`count` > 0), from one byte.
  int Below(int count) { return Byte() % count; }
  // The next `count` bytes, fewer when the input ends first.
  std::string Bytes(std::size_t count) {
    const std::size_t n = count < Left() ? count : Left();
    std::string bytes(reinterpret_cast<const char*>(data_ + position_), n);
    position_ += n;
    return bytes;
  }
  std::string Rest() { return Bytes(Left()); }
  std::size_t Left() const { return size_ - position_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// Reports a broken check with its place and aborts, so that the fuzzer keeps the input.
[[noreturn]] inline void CheckFailed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: the door broke a promise: %s\n", file, line, what);
  std::abort();
}

}  // namespace fuzz

// Aborts, so that the fuzzer reports the input, when `condition` does not hold.
#define FUZZ_CHECK(condition) ((condition) ? (void)0 : ::fuzz::CheckFailed(#condition, __FILE__, __LINE__))
