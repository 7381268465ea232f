#include "bbs/door_file_reader.h"

#include <string>

#include "bbs/door_info_crc.h"
#include "bbs/shared_text_file.h"
#include "bbs/user_record.h"
#include "platform/base/console_output.h"
#include "platform/dos/dos.h"

namespace polldor::bbs {
namespace {

// Reads the door file's lines by their kinds; after the first error the rest are passed
// over, as the run-time library ignores I/O until its error has been looked at.
class LineReader {
 public:
  explicit LineReader(SharedTextFile& file) : file_(file) {}

  // Takes the integer, then drops the rest of its line so that the next read starts on a new one.
  // After an error the result is 0, even if a value had been read before the line could be
  // finished.
  std::int32_t Number() {
    std::int32_t value = 0;
    if (error_ != 0) return 0;
    Guard([&] {
      error_ = file_.ReadInteger(value);
      if (error_ == 0) file_.SkipLine();
    });
    return error_ == 0 ? value : 0;
  }
  std::string Text(std::size_t max) {
    std::string text;
    if (error_ == 0) Guard([&] { text = file_.ReadLine(max); });
    return text;
  }
  // Only the first character counts: "TRUE", "true" and "T" all give true. An empty line, or one
  // passed over after an error, gives false.
  bool Flag() {
    const std::string line = Text(1);
    return !line.empty() && platform::UpperChar(line[0]) == 'T';
  }
  void Skip(int lines = 1) {
    for (int i = 0; i < lines && error_ == 0; ++i)
      Guard([&] { file_.SkipLine(); });
  }
  // Answers true after an error, so the caller does not go on to the optional lines.
  bool AtEnd() {
    bool end = true;
    if (error_ == 0) Guard([&] { end = file_.Eof(); });
    return end;
  }
  int error() const { return error_; }

 private:
  // Turns a thrown I/O error into the stored code, so that it is handled like the codes
  // ReadInteger returns.
  template <typename F>
  void Guard(F&& f) {
    try {
      f();
    } catch (const platform::FatalIoError& e) {
      error_ = e.code();
    }
  }

  SharedTextFile& file_;
  int error_ = 0;
};

std::uint8_t Low8(std::int32_t v) {
  return static_cast<std::uint8_t>(v & 0xFF);
}
// Keeps the low 16 bits and reads them as signed: 40000 becomes -25536.
std::int16_t Low16(std::int32_t v) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF));
}

}  // namespace

int DoorFileReader(DoorInfo& info, std::string_view path) {
  // Zero until the very end: DoorFileWriteBack leaves a record with 0 alone, so an early return
  // here can never lead to a write.
  info.savedCrc = 0;
  const std::string full = platform::FullPath(path);
  platform::ConsoleWriteLine("\xFE Loading " + full);
  info = DoorInfo{};
  info.doorFilePath = std::string_view(full);

  // A path cut to fit the record would send the write-back to another file.
  if (full.size() > decltype(info.doorFilePath)::kMax) return platform::kDosPathNotFound;

  SharedTextFile file;
  file.Assign(full);
  if (const int rc = file.Reset(); rc != 0) return rc;

  // The order of the calls below is the file format: each takes one line, so leaving one out or
  // swapping two shifts the fields after it.
  LineReader in(file);
  info.userRecordNumber = in.Number();             // 1
  info.userName = std::string_view(in.Text(30));   // 2
  info.line3Text = std::string_view(in.Text(30));  // 3
  info.line4Text = std::string_view(in.Text(20));  // 4
  info.baudRate = in.Number();                     // 5
  info.comPort = Low8(in.Number());                // 6
  info.line7Count = Low16(in.Number());            // 7
  info.line8Seconds = in.Number();                 // 8
  info.line9Text = std::string_view(in.Text(40));  // 9
  info.ansi = in.Flag();                           // 10
  info.securityLevel = in.Number();                // 11
  info.uploads = in.Number();                      // 12
  info.downloads = in.Number();                    // 13
  info.timeAllowed = Low16(in.Number());           // 14
  info.timeReference = in.Number();                // 15
  info.extraSeconds = in.Number();                 // 16
  in.Skip(2);                                      // 17, 18
  info.xonXoff = in.Flag();                        // 19
  info.line20Value = in.Number();                  // 20
  info.line21Flag = in.Flag();                     // 21
  in.Skip(2);                                      // 22, 23
  info.nodeNumber = Low8(in.Number());             // 24
  in.Skip(4);                                      // 25 to 28

  if (in.AtEnd()) {
    info.formatMark = '(';
  } else {
    info.formatMark = '0';
    info.uploadK = in.Number();                       // 29
    info.downloadK = in.Number();                     // 30
    info.line31Text = std::string_view(in.Text(14));  // 31
    info.line32Text = std::string_view(in.Text(30));  // 32
    if (!in.AtEnd()) {
      info.formatMark = '2';
      info.line33Value = Low16(in.Number());  // 33
    }
  }
  file.Close();
  int result = in.error();

  // The mark is '(' after a read error too, so the error has to be tested as well before the user
  // number is relied on.
  if (result == 0 && info.formatMark == '(') {
    // Keeps the slash: "/bbs/SFMAIN.DAT" gives "/bbs/". Without a slash, npos + 1 wraps to 0 and
    // the directory is empty.
    const std::string dir = full.substr(0, full.rfind('/') + 1);
    UserRecord user;
    result = ReadUserRecord(dir + "SFUSERS.DAT", info.userRecordNumber, user);
    if (result == 0) {
      info.userFileText = std::string_view(user.TextAt(105, 8));
      info.line31Text = std::string_view(user.TextAt(92, 12));
      info.line32Text = std::string_view(user.TextAt(31, 30));
    }
  }
  // Taken after the user record's texts are in; a field filled later would look like a change made
  // during the run.
  info.savedCrc = DoorInfoCrc(info);
  return result;
}

}  // namespace polldor::bbs
