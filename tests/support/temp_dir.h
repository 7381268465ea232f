#pragma once
// A temporary directory for one test, with writers for fixture files; removed afterwards.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace polldor::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The host path of a name inside the directory.
  std::string File(std::string_view name) const;

  // Writes the bytes as they are (make the directories first with MakeDir).
  void Write(std::string_view name, std::string_view bytes) const;
  // Writes the lines, each ended by CR LF, as DOS programs write them.
  void WriteDosLines(std::string_view name, std::initializer_list<std::string_view> lines) const;
  void MakeDir(std::string_view name) const;
  [[nodiscard]] std::string Read(std::string_view name) const;
  [[nodiscard]] bool Exists(std::string_view name) const;
  // Copies a file from tests/fixtures (path relative to that directory).
  void CopyFixture(std::string_view fixture, std::string_view name) const;

 private:
  std::string path_;
};

// Runs the current directory inside a TempDir for the test's duration.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir);
  ~ScopedChdir();
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;

 private:
  std::string old_;
};

// A test with its own temporary directory as current directory.
class TempDirTest : public ::testing::Test {
 protected:
  TempDirTest() : cwd_(dir.path()) {}
  TempDir dir;

 private:
  ScopedChdir cwd_;
};

// The lines of a DOS text, split at CR LF (a last line without an end counts too).
std::vector<std::string> DosLines(std::string_view text);

}  // namespace polldor::test
