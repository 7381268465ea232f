/*
 * Reads the capture files in passes and feeds each accepted block to whoever needs it. RunReport
 * loads the script labels, then lets Run make a pass to find the latest blocks if asked, a pass to
 * fill the tally, and one more if a CSV is wanted; blocks are read again instead of being stored.
 * Run holds what the passes share: the filters, the current file, the failure flag and the
 * SegmentTracker. The tracker works from the order of blocks, so it sees each one before the
 * filters do. Problems are printed as they occur, and the remaining work goes on.
 */
#include "report/report_run.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_map>

#include "bbs/capture_reader.h"
#include "platform/base/cp437.h"
#include "platform/dos/dos.h"
#include "report/csv_writer.h"
#include "report/html_writer.h"
#include "report/script_labels.h"

namespace polldor::report {

namespace {

// Closes without looking at the result. CloseOutput takes the pointer out first, so that it can
// report a failed close.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::int64_t When(const bbs::CaptureBlock& b) {
  // Builds a sortable number: 14:05:09 on 6 December 1993 gives 19931206140509. That needs 64
  // bits. It serves for comparing, since differences are not durations; Minutes is there for
  // those.
  return static_cast<std::int64_t>(DateKey(b)) * 1000000 + b.hour * 10000 + b.minute * 100 +
         b.second;
}

// Minutes on a clock that only needs to rise with time: every month counted as 31 days.
std::int64_t Minutes(const bbs::CaptureBlock& b) {
  // Within a month, differences are true minutes: from 23:50 on the 5th to 00:10 on the 6th is
  // 1440 + 10 - 1430 = 20.
  return ((static_cast<std::int64_t>(b.year) * 12 + b.month) * 31 + b.day) * 1440 + b.hour * 60 +
         b.minute;
}

// Which capture segment of the script a block was written by. A script that opens the
// capture more than once writes one block per segment and call, in the script's order:
// a caller's block continues the caller's last one when that call went on (it did not end
// early and is less than a day older); otherwise it starts a call.
class SegmentTracker {
 public:
  // Keeps the pointer, so the labels must be complete before the first file and outlive the
  // tracker. Null means no script, and every block then belongs to segment 0.
  explicit SegmentTracker(const ScriptLabels* labels) : labels_(labels) {}

  void StartFile(const std::string& path) {
    eligible_.clear();
    // Callers are forgotten between files, so a call is not continued from one capture file into
    // the next.
    callers_.clear();
    if (labels_ == nullptr) return;
    // Segment file names are stored in upper case without a folder, so the path is brought to the
    // same form.
    const std::string base = platform::UpperCase(
        path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1));
    for (std::size_t s = 0; s < labels_->segments.size(); ++s) {
      const std::string& file = labels_->segments[s].file;
      // A segment without a file name fits any capture file. It is the one the label walk starts
      // with, before a CAPTURE names a file.
      if (file.empty() || file == base) eligible_.push_back(s);
    }
    // A capture file renamed since: every segment may have written it.
    if (eligible_.empty()) {
      for (std::size_t s = 0; s < labels_->segments.size(); ++s)
        eligible_.push_back(s);
    }
  }

  // Changes the caller's record, so call it once for each block and in file order.
  std::size_t SegmentOf(const bbs::CaptureBlock& b) {
    if (eligible_.size() < 2) return eligible_.empty() ? 0 : eligible_.front();
    Last& last = callers_[NameKey(b.name)];
    const std::int64_t now = Minutes(b);
    std::size_t at = 0;
    // The next segment is taken if one is left, the last block did not end early, and time has
    // moved on by 0 to 1440 minutes. With two eligible segments a caller's blocks ten minutes
    // apart go to positions 0, 1 and then 0 again, the third one starting a new call.
    if (last.known && !last.ended && last.at + 1 < eligible_.size() && now >= last.minutes &&
        now - last.minutes <= 24 * 60) {
      at = last.at + 1;
    }
    last = {true, !b.endedEarly.empty(), at, now};
    // The position counts within eligible_, so it is translated to an index into the script's
    // segments.
    return eligible_[at];
  }

 private:
  struct Last {
    bool known = false;
    bool ended = false;
    std::size_t at = 0;
    std::int64_t minutes = 0;
  };
  const ScriptLabels* labels_;
  std::vector<std::size_t> eligible_;
  std::unordered_map<std::uint64_t, Last> callers_;
};

class Run {
 public:
  Run(const ReportOptions& options, const ScriptLabels* labels, std::FILE* err)
      : options_(options), err_(err), segments_(labels) {
    // Block names are in code page 437, so the typed name is converted before the upper-casing
    // that Accepted also applies to the block's name.
    if (!options.caller.empty()) {
      caller_ = platform::UpperCase(platform::Utf8ToCp437(options.caller));
    }
  }

  // Reads every capture file; `use` gets each block that passes the filters. Problems of
  // the files are reported on the first pass only.
  void Pass(const std::function<void(const bbs::CaptureBlock&, std::size_t segment)>& use) {
    const bool report = passes_++ == 0;
    // Starts again in each pass; otherwise blocks read twice would count twice.
    filtered_ = 0;
    for (std::size_t f = 0; f < options_.captures.size(); ++f) {
      const std::string& name = options_.captures[f];
      bbs::CaptureReader reader([&](std::int64_t line, std::string_view what) {
        if (report) {
          std::fprintf(err_, "%s:%lld: warning: %.*s\n", name.c_str(), static_cast<long long>(line),
                       static_cast<int>(what.size()), what.data());
        }
      });
      if (const int e = reader.Open(name); e != 0) {
        if (report) Fail(name + ": error: cannot read: " + platform::DosErrorText(e));
        continue;
      }
      // FindLatest and Accepted identify a block by this index and its line, so it must be set
      // before the first block is read.
      file_ = f;
      segments_.StartFile(name);
      // A read error ends this file only. Blocks handed out before it stay counted, and the next
      // file follows.
      try {
        while (reader.Next(block_)) {
          // Every block counts for the order of segments, also one the filters leave out.
          const std::size_t segment = segments_.SegmentOf(block_);
          if (Accepted(block_)) {
            use(block_, segment);
          } else {
            ++filtered_;
          }
        }
      } catch (const platform::FatalIoError& e) {
        if (report) Fail(name + ": error: " + e.what());
      }
      if (report) skipped_ += static_cast<std::uint64_t>(reader.blocksSkipped());
    }
  }

  // Runs while filter_latest_ is still false, so the latest block is chosen among those that pass
  // the date and caller filters.
  void FindLatest() {
    Pass([&](const bbs::CaptureBlock& b, std::size_t) {
      Latest& l = latest_[NameKey(b.name)];
      const std::int64_t when = When(b);
      // Equal times: the block later in the files is the later one.
      if (when >= l.when) l = {when, file_, b.line};
    });
    // Set after the pass: with the filter on and latest_ still empty, Accepted would refuse every
    // block.
    filter_latest_ = true;
  }

  // Makes the exit code 1. Warnings about blocks are printed directly and do not come through
  // here.
  void Fail(const std::string& message) {
    std::fprintf(err_, "%s\n", message.c_str());
    failed_ = true;
  }

  bool failed() const { return failed_; }
  std::uint64_t skipped() const { return skipped_; }
  // Blocks the filters left out in the latest pass.
  std::uint64_t filtered() const { return filtered_; }

 private:
  struct Latest {
    std::int64_t when = -1;
    std::size_t file = 0;
    std::int64_t line = 0;
  };

  bool Accepted(const bbs::CaptureBlock& b) const {
    const int date = DateKey(b);
    // Both limits are inclusive, and 0 switches a limit off.
    if (options_.fromDate != 0 && date < options_.fromDate) return false;
    if (options_.toDate != 0 && date > options_.toDate) return false;
    if (!caller_.empty() && platform::UpperCase(b.name) != caller_) return false;
    if (filter_latest_) {
      const auto it = latest_.find(NameKey(b.name));
      // Compares the place and not the time, as two blocks of a caller can carry the same time and
      // one of them has to win.
      if (it == latest_.end() || it->second.file != file_ || it->second.line != b.line) {
        return false;
      }
    }
    return true;
  }

  // Held by reference, so the options must outlive the Run.
  const ReportOptions& options_;
  std::FILE* err_;
  std::string caller_;
  int passes_ = 0;
  std::size_t file_ = 0;
  // Reused for every read. A callback gets a reference to it and must copy what it wants to keep.
  bbs::CaptureBlock block_;
  std::unordered_map<std::uint64_t, Latest> latest_;
  bool filter_latest_ = false;
  bool failed_ = false;
  std::uint64_t skipped_ = 0;
  std::uint64_t filtered_ = 0;
  SegmentTracker segments_;
};

std::string FilterText(const ReportOptions& o) {
  std::string s;
  auto add = [&](const std::string& part) { s += (s.empty() ? "" : ", ") + part; };
  if (o.fromDate != 0) add("from " + IsoDate(o.fromDate));
  if (o.toDate != 0) add("to " + IsoDate(o.toDate));
  if (!o.caller.empty()) add("caller " + o.caller);
  if (o.latest) add("latest block per caller");
  return s;
}

// Opens an output file; null for "-" (standard output) and, reported, when it cannot be.
FilePtr OpenOutput(const std::string& path, Run& run) {
  // Null here is no failure; the caller tells it from a failed open by looking at the path again.
  if (path == "-") return FilePtr(nullptr);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) run.Fail(path + ": error: cannot write: " + std::strerror(errno));
  return FilePtr(f);
}

bool CloseOutput(FilePtr file, const std::string& path, Run& run) {
  if (!file) return true;
  std::FILE* f = file.release();
  // The error flag has to be read before the close, after which the stream may not be touched.
  const bool ok = std::ferror(f) == 0;
  // The close comes first in the condition, so the file is closed even when an earlier write
  // failed. Closing flushes the buffer, so a full disk may show up only now.
  if (std::fclose(f) != 0 || !ok) {
    run.Fail(path + ": error: cannot write: " + std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

int ParseIsoDate(std::string_view t) {
  // The form must match exactly: "1993-2-6" is too short and gives 0.
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return 0;
  int v[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8}, sizes[3] = {4, 2, 2};
  for (int i = 0; i < 3; ++i) {
    for (std::size_t k = 0; k < sizes[i]; ++k) {
      const char c = t[starts[i] + k];
      if (c < '0' || c > '9') return 0;
      v[i] = v[i] * 10 + (c - '0');
    }
  }
  if (v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31) return 0;
  // 1993, 12 and 6 become 19930000 + 1200 + 6 = 19931206. The month is at least 1, so a valid date
  // cannot come out as 0.
  return v[0] * 10000 + v[1] * 100 + v[2];
}

int RunReport(const ReportOptions& options, std::FILE* out, std::FILE* err) {
  ScriptLabels labels;
  const bool labelled = !options.scriptPath.empty();
  int script_error = 0;
  if (labelled) script_error = ReadScriptLabels(options.scriptPath, labels);
  // An unreadable script is not the end: the report goes on without labels, and the failure is
  // kept for the exit code.
  Run run(options, labelled && script_error == 0 ? &labels : nullptr, err);
  if (script_error != 0) {
    run.Fail(options.scriptPath + ": error: cannot read: " + platform::DosErrorText(script_error));
  }
  // Must come before the tally pass, which relies on the filter this switches on.
  if (options.latest) run.FindLatest();

  ReportTally tally(labelled && script_error == 0 ? &labels : nullptr);
  run.Pass([&](const bbs::CaptureBlock& b, std::size_t segment) { tally.Add(b, segment); });

  // Refers to the tally instead of copying it. The skipped and filtered counts below are taken
  // after the tally pass, when they are complete.
  ReportData data{tally, nullptr, options.personal, {}, {}, 0, 0, {}};
  data.labels = labelled && script_error == 0 ? &labels : nullptr;
  data.scriptName = options.scriptPath;
  data.files = options.captures;
  data.skippedBlocks = run.skipped();
  data.filteredBlocks = run.filtered();
  data.filters = FilterText(options);

  if (options.text) WriteTextReport(out, data, options.style);
  if (!options.htmlPath.empty()) {
    FilePtr file = OpenOutput(options.htmlPath, run);
    // Writes to the opened file, or to `out` for "-". After a failed open neither holds and the
    // page is skipped.
    if (file || options.htmlPath == "-") {
      WriteHtmlReport(file ? file.get() : out, data);
      CloseOutput(std::move(file), options.htmlPath, run);
    }
  }
  if (!options.csvPath.empty()) {
    FilePtr file = OpenOutput(options.csvPath, run);
    if (file || options.csvPath == "-") {
      CsvWriter csv(file ? file.get() : out, tally, data.labels);
      csv.WriteHeader();
      // The tally keeps no single blocks, so the rows need another pass. StartFile resets the
      // tracker for each file, which gives every block the same segment as before.
      run.Pass([&](const bbs::CaptureBlock& b, std::size_t segment) { csv.WriteRow(b, segment); });
      CloseOutput(std::move(file), options.csvPath, run);
    }
  }
  return run.failed() ? 1 : 0;
}

}  // namespace polldor::report
