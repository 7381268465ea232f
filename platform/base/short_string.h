#pragma once
// Length-limited texts: a value longer than the limit is cut on assignment, as the door's
// record fields and lines have always been.

#include <cstddef>
#include <string>
#include <string_view>

namespace polldor::platform {

template <std::size_t N>
class ShortString {
 public:
  static constexpr std::size_t kMax = N;

  ShortString() = default;
  ShortString(std::string_view s) : s_(s.substr(0, N)) {}           // NOLINT: implicit by design
  ShortString(const char* s) : ShortString(std::string_view(s)) {}  // NOLINT
  ShortString(const std::string& s) : ShortString(std::string_view(s)) {}  // NOLINT

  ShortString& operator=(std::string_view s) {
    s_.assign(s.substr(0, N));
    return *this;
  }
  ShortString& operator=(const std::string& s) { return *this = std::string_view(s); }
  ShortString& operator=(const char* s) { return *this = std::string_view(s); }
  ShortString& operator+=(std::string_view s) {
    s_.append(s.substr(0, N - s_.size()));
    return *this;
  }
  ShortString& operator+=(char c) {
    if (s_.size() < N) s_ += c;
    return *this;
  }

  operator std::string_view() const { return s_; }  // NOLINT
  const std::string& str() const { return s_; }
  const char* c_str() const { return s_.c_str(); }
  std::size_t size() const { return s_.size(); }
  bool empty() const { return s_.empty(); }
  char operator[](std::size_t i) const { return s_[i]; }
  void clear() { s_.clear(); }
  void resize(std::size_t n, char fill = ' ') { s_.resize(n < N ? n : N, fill); }

  friend bool operator==(const ShortString& a, const ShortString& b) { return a.s_ == b.s_; }
  friend bool operator==(const ShortString& a, std::string_view b) { return a.s_ == b; }
  friend bool operator==(const ShortString& a, const std::string& b) { return a.s_ == b; }
  friend bool operator==(const ShortString& a, const char* b) { return a.s_ == b; }

 private:
  std::string s_;
};

// Cuts a text to n characters.
inline std::string Cut(std::string_view s, std::size_t n) {
  return std::string(s.substr(0, n));
}

}  // namespace polldor::platform
