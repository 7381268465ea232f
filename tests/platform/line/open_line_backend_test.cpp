#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/line/line_backend.h"

namespace polldor::platform {
namespace {

TEST(OpenLineBackend, RefusesWhatItCannotOpen) {
  struct Row {
    const char* spec;
    const char* error_has;
  };
  const Row rows[] = {
      {"", "unknown line"},          {"COM1", "unknown line"},
      {"dev/ttyS0", "unknown line"}, {"fd:", "bad descriptor"},
      {"fd:x", "bad descriptor"},    {"fd:-1", "bad descriptor"},
      {"fd:999", "descriptor 999"},  {"listen:", "bad port"},
      {"listen:99999", "bad port"},  {"/nonexistent/tty", "cannot open"},
  };
  for (const Row& row : rows) {
    std::string error;
    EXPECT_EQ(OpenLineBackend(row.spec, std::nullopt, &error), nullptr) << row.spec;
    EXPECT_NE(error.find(row.error_has), std::string::npos) << row.spec << ": " << error;
  }
}

TEST(OpenLineBackend, NoneIsAQuietLineWithoutCarrier) {
  for (const char* spec : {"none", "NONE", " None "}) {
    std::string error;
    auto line = OpenLineBackend(spec, std::nullopt, &error);
    ASSERT_TRUE(line) << spec << ": " << error;
    EXPECT_EQ(line->Describe(), "none");
    EXPECT_EQ(line->PollFd(), -1);
    EXPECT_FALSE(line->Connected());
    EXPECT_EQ(line->Get(ModemLine::kDcd), false);
    std::uint8_t b;
    EXPECT_EQ(line->Read(&b, 1), 0);
  }
}

TEST(OpenLineBackend, DescriptorFormsAndCase) {
  // "fd:N", "FD:N" and a bare number as the /H option gives it.
  for (const std::string prefix : {"fd:", "FD:", ""}) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    std::string error;
    auto line = OpenLineBackend(prefix + std::to_string(sv[0]), std::nullopt, &error);
    ASSERT_TRUE(line) << prefix << ": " << error;
    EXPECT_TRUE(line->Connected());
    line.reset();  // the line owns the descriptor it was handed
    EXPECT_EQ(::send(sv[1], "x", 1, MSG_NOSIGNAL), -1);
    ::close(sv[1]);
  }
}

TEST(OpenLineBackend, PipeDescriptorIsRefused) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  std::string error;
  EXPECT_EQ(OpenLineBackend("fd:" + std::to_string(p[0]), std::nullopt, &error), nullptr);
  EXPECT_NE(error.find("neither a socket nor a terminal"), std::string::npos) << error;
  ::close(p[0]);
  ::close(p[1]);
}

}  // namespace
}  // namespace polldor::platform
