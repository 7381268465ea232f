// The HTML page in a real browser: headless Chromium takes screenshots at a desktop's and a
// phone's width, and every bar of every chart must be on them. Skipped where Chromium is
// not installed.

#include <png.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "report/report_run.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace polldor::report {
namespace {

const std::string kFixtures = std::string(POLLDOR_SOURCE_DIR) + "/tests/fixtures/report/";

std::string FindChromium() {
  const std::string path = platform::EnvironmentValue("PATH");
  for (const char* name : {"chromium", "chromium-browser"}) {
    std::size_t start = 0;
    while (start <= path.size()) {
      const std::size_t end = path.find(':', start);
      const std::string dir = path.substr(start, end == std::string::npos ? end : end - start);
      const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return {};
}

struct Image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
};

bool ReadPng(const std::string& path, Image& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) return false;
  png.format = PNG_FORMAT_RGB;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.rgb.resize(PNG_IMAGE_SIZE(png));
  const bool ok = png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr) != 0;
  png_image_free(&png);
  return ok;
}

// Bars are the page's one blue (#2f6fde): count the bands of rows that hold a stretch of it.
int CountBars(const Image& image) {
  int bars = 0;
  bool in_bar = false;
  for (int y = 0; y < image.height; ++y) {
    int blue = 0;
    for (int x = 0; x < image.width; ++x) {
      const unsigned char* p = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
      if (std::abs(p[0] - 0x2f) < 12 && std::abs(p[1] - 0x6f) < 12 && std::abs(p[2] - 0xde) < 12) {
        ++blue;
      }
    }
    const bool bar_row = blue >= 8;
    if (bar_row && !in_bar) ++bars;
    in_bar = bar_row;
  }
  return bars;
}

class HtmlInBrowser : public test::TempDirTest {};

TEST_F(HtmlInBrowser, EveryChartIsDrawnOnDesktopAndPhone) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) GTEST_SKIP() << "Chromium is not installed";

  ReportOptions options;
  options.captures = {kFixtures + "ANSWERS.CAP"};
  options.scriptPath = kFixtures + "SURVEY.DAT";
  options.htmlPath = dir.File("answers.html");
  options.text = false;
  std::FILE* sink = std::fopen("/dev/null", "w");
  ASSERT_EQ(RunReport(options, sink, sink), 0);
  std::fclose(sink);

  // Blue bars of the fixture: 2 yes/no, 3 colours, 3 areas, 1 text, 1 for the phone numbers
  // and 1 for the dates given (the page shows no values of them), 3 ages (the "No answer"
  // bars are grey).
  constexpr int kBars = 14;
  struct Screen {
    const char* what;
    const char* size;
  };
  for (const Screen& screen : {Screen{"desktop", "1280,2600"}, Screen{"phone", "390,4200"}}) {
    SCOPED_TRACE(screen.what);
    const std::string shot = dir.File(std::string(screen.what) + ".png");
    test::RunOptions run;
    run.args = {"--headless",
                "--disable-gpu",
                "--disable-quic",
                "--no-first-run",
                "--disable-background-networking",
                "--disable-component-update",
                "--disable-sync",
                "--hide-scrollbars",
                "--user-data-dir=" + dir.File(std::string("profile-") + screen.what),
                std::string("--window-size=") + screen.size,
                "--screenshot=" + shot,
                "file://" + options.htmlPath};
    // Chromium's sandbox refuses to start as root.
    if (::geteuid() == 0) run.args.insert(run.args.begin(), "--no-sandbox");
    run.timeout = std::chrono::seconds(120);
    const test::RunResult r = test::RunProgram(chromium, run);
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Image image;
    ASSERT_TRUE(ReadPng(shot, image));
    EXPECT_EQ(CountBars(image), kBars);
  }
}

}  // namespace
}  // namespace polldor::report
