#pragma once
// DOS services on Linux: DOS file names, DOS error numbers, directories, upper case.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace polldor::platform {

// DOS error numbers the callers look at.
inline constexpr int kDosFileNotFound = 2;
inline constexpr int kDosPathNotFound = 3;
inline constexpr int kDosTooManyFiles = 4;
inline constexpr int kDosAccessDenied = 5;
inline constexpr int kDosInvalidHandle = 6;
inline constexpr int kDosOutOfMemory = 8;
inline constexpr int kDosWriteFault = 29;
inline constexpr int kDosReadFault = 30;
inline constexpr int kDosGeneralFailure = 31;
inline constexpr int kDosSharingViolation = 32;
inline constexpr int kDosLockViolation = 33;
inline constexpr int kDosDiskFull = 39;
inline constexpr int kDosFileExists = 80;

// An I/O error on a file that is already open: the program ends with `code` as exit code.
// Thrown, and caught in main, so that destructors restore the console and release the line.
class FatalIoError : public std::runtime_error {
 public:
  FatalIoError(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// The DOS error number for an errno value (ENOENT 2, ENOTDIR 3, EMFILE 4, EACCES 5, ...).
int DosErrorFromErrno(int err);
// The same for a failed open of `host_path`: a missing directory on the way is 3, not 2.
int DosOpenError(const std::string& host_path, int err);

// What a DOS error number means, in a few words for a message.
std::string DosErrorText(int err);

// A DOS name (maybe with '\' separators and a drive letter, in any case) as a host path:
// each component is found case-insensitively among the real directory entries; a
// component that does not exist keeps the name as given.
std::string ResolveDosName(std::string_view name);

// True when the name is an existing regular file (a directory does not count).
bool FileExists(std::string_view name);

// Whether a file of this name could be appended to, or created where it does not exist yet,
// without writing anything: 0, or the DOS error number the open would give (3 when its
// directory is missing, 5 when it may not be written).
[[nodiscard]] int CheckWritable(std::string_view name);

// Removes a file by its host path; returns 0 or the DOS error number.
int RemoveFile(const std::string& host_path);
// The names in the host directory `dir` that begin with `prefix` and end with `suffix`.
std::vector<std::string> FilesMatching(const std::string& dir, std::string_view prefix,
                                       std::string_view suffix);
// The host directory a host path lies in ("." for a bare name) and its last component.
std::string DirectoryOf(const std::string& host_path);
std::string BaseNameOf(const std::string& host_path);

// The full path of a name: absolute, from the root, with the file name as given.
std::string FullPath(std::string_view name);

std::string CurrentDirectory();
// Changes the current directory; returns 0 or the DOS error number.
[[nodiscard]] int ChangeDirectory(std::string_view dir);

// The value of an environment variable; empty when it is not set.
std::string EnvironmentValue(std::string_view name);

// Upper case with the country table of code page 437 (a-z and the accented letters).
char UpperChar(char c);
std::string UpperCase(std::string_view s);

}  // namespace polldor::platform
