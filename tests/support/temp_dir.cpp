/*
 * Gives a test its own directory under the system's temporary path and a way to make it the
 * current one. TempDir creates it on construction, finds its files through File and deletes the
 * whole tree on destruction. ScopedChdir goes back to the directory it left, so it should end
 * before the TempDir it entered.
 */
#include "tests/support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace polldor::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "polldor-test-XXXXXX").string();
  // mkdtemp puts the real name over the X's in tmpl itself, so path_ can be taken only after the
  // call.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string TempDir::File(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void TempDir::Write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + File(name));
}

void TempDir::WriteDosLines(std::string_view name,
                            std::initializer_list<std::string_view> lines) const {
  std::string text;
  for (auto line : lines) {
    text += line;
    text += "\r\n";
  }
  Write(name, text);
}

void TempDir::MakeDir(std::string_view name) const {
  fs::create_directories(File(name));
}

std::string TempDir::Read(std::string_view name) const {
  // A missing file reads as an empty string, just like an empty one; Exists tells them apart.
  std::ifstream in(File(name), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempDir::Exists(std::string_view name) const {
  return fs::exists(File(name));
}

void TempDir::CopyFixture(std::string_view fixture, std::string_view name) const {
  fs::copy_file(fs::path(POLLDOR_SOURCE_DIR) / "tests/fixtures" / fixture, File(name),
                fs::copy_options::overwrite_existing);
}

ScopedChdir::ScopedChdir(const std::string& dir) : old_(fs::current_path().string()) {
  fs::current_path(dir);
}

ScopedChdir::~ScopedChdir() {
  std::error_code ec;
  fs::current_path(old_, ec);
}

std::vector<std::string> DosLines(std::string_view text) {
  std::vector<std::string> lines;
  // A CR LF at the very end adds no empty line: "a\r\n" gives one line, "a\r\n\r\n" gives "a" and
  // "".
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    if (end == std::string_view::npos) {
      lines.emplace_back(text);
      break;
    }
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 2);
  }
  return lines;
}

}  // namespace polldor::test
