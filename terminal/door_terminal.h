#pragma once
// The door terminal: the one object between the caller's line, the local console and the
// sysop. Every character shown goes to both sides, every key is taken from whichever side
// typed it, and every wait watches carrier, time limit and inactivity and carries out the
// sysop's hot keys.

#include <bitset>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bbs/capture_journal.h"
#include "bbs/door_info.h"
#include "bbs/shared_text_file.h"
#include "comm/tick_timer.h"
#include "platform/base/wait_set.h"
#include "platform/screen/local_console.h"
#include "terminal/ansi_interpreter.h"
#include "terminal/caller_keys.h"
#include "terminal/remote_line.h"

namespace polldor::terminal {

// TerminalFlags bits.
inline constexpr std::uint16_t kLocalOutput = 0x0001;
inline constexpr std::uint16_t kRemoteOutput = 0x0002;
inline constexpr std::uint16_t kLocalInput = 0x0004;
inline constexpr std::uint16_t kRemoteInput = 0x0008;
inline constexpr std::uint16_t kWatchCarrier = 0x0020;
inline constexpr std::uint16_t kNonStop = 0x0100;
inline constexpr std::uint16_t kChatActive = 0x0200;
inline constexpr std::uint16_t kStopAllowed = 0x1000;
inline constexpr std::uint16_t kCaptureOpen = 0x2000;
inline constexpr std::uint16_t kNumberAnswers = 0x4000;

// InputMode bits.
inline constexpr std::uint16_t kModeEchoStar = 0x01;      // line editor echoes '*'
inline constexpr std::uint16_t kModeCapitals = 0x02;      // a..z classified as capitals
inline constexpr std::uint16_t kModeEchoAccepted = 0x04;  // WaitForKey echoes the key
inline constexpr std::uint16_t kModeWordWrap = 0x08;      // line ends when the field is full
inline constexpr std::uint16_t kModeKeepText = 0x10;      // start from the text given
inline constexpr std::uint16_t kModeShowOldValue = 0x20;  // number entry shows [value]
inline constexpr std::uint16_t kModeCtrlZEnds = 0x40;     // Ctrl-Z also ends a line

// KeyClass values.
inline constexpr std::uint16_t kClassNone = 0;
inline constexpr std::uint16_t kClassNoChoice = 1;
inline constexpr std::uint16_t kClassDigit = 4;
inline constexpr std::uint16_t kClassLetter = 5;
inline constexpr std::uint16_t kClassEnter = 6;
inline constexpr std::uint16_t kClassEscape = 7;
inline constexpr std::uint16_t kClassBackspace = 8;
inline constexpr std::uint16_t kClassTab = 9;
inline constexpr std::uint16_t kClassCtrlC = 10;
inline constexpr std::uint16_t kClassCtrlG = 11;
inline constexpr std::uint16_t kClassCtrlX = 12;
inline constexpr std::uint16_t kClassOther = 13;
inline constexpr std::uint16_t kClassCtrlZ = 26;

// EndReason values.
inline constexpr std::uint16_t kEndNone = 0;
inline constexpr std::uint16_t kEndCarrierLost = 1;
inline constexpr std::uint16_t kEndInactivity = 2;
inline constexpr std::uint16_t kEndTimeUp = 3;
inline constexpr std::uint16_t kEndSysopHangUp = 5;
inline constexpr std::uint16_t kEndLineError = 6;
inline constexpr std::uint16_t kEndDuplicateHotKey = 10;

// Whether the call is over: the reasons that stop the run. A line error does not.
inline constexpr bool CallEnded(std::uint16_t end_reason) {
  return end_reason == kEndCarrierLost || end_reason == kEndInactivity ||
         end_reason == kEndTimeUp || end_reason == kEndSysopHangUp;
}

// No key: a word neither side can send (a caller's FFh is the key 00FFh).
inline constexpr std::uint16_t kNoKey = 0xFFFF;

using CharSet = std::bitset<256>;

// What the main flow hands to OpenTerminal.
struct OpenParams {
  bool pace = true;
  std::uint16_t idleMinutes = 3;
  bool useFossil = false;
  // Typed answers take only ASCII 32 to 126, as the door's first versions did.
  bool asciiInput = false;
  bool sysopShell = false;  // the sysop's shell key works (SHELL=Yes)
  bool sysopKeys = true;    // the sysop's hot keys work at all (SYSOPKEYS)
};

class DoorTerminal {
 public:
  // Opening (the door's open steps): a remote call takes over the caller's line on `line`,
  // the port the start-up wired for it. nullptr when there is none or it cannot be opened.
  static std::unique_ptr<DoorTerminal> OpenTerminal(const OpenParams& params, bbs::DoorInfo& info,
                                                    platform::LocalConsole& console,
                                                    std::unique_ptr<WiredPort> line = nullptr);
  // For tests: a terminal on the given console, with an optional fake remote line, routed
  // as open routes it (a remote line makes it a remote call) and with the call timer
  // started from `info` (so give the record some timeAllowed). No frame is drawn.
  DoorTerminal(bbs::DoorInfo& info, platform::LocalConsole& console,
               std::unique_ptr<RemoteLine> remote = nullptr);
  virtual ~DoorTerminal();
  DoorTerminal(const DoorTerminal&) = delete;
  DoorTerminal& operator=(const DoorTerminal&) = delete;

  // Releases the line (drains or purges it first while the carrier is there).
  void CloseTerminal();

  // --- Output ---------------------------------------------------------------------------
  void WriteChar(std::uint8_t c);
  void WriteText(std::string_view text);
  // Text, CR, LF, counted for the page pause; the text is cut to 253 characters so that
  // its line end always goes out.
  void WriteLine(std::string_view text);
  void Beep();
  void ResetLineCount() { LineCount = 1; }
  // The page pause; called when the page is full.
  virtual void PageFull();

  // --- Input ----------------------------------------------------------------------------
  std::uint16_t ReadKey();
  // Waits for one key of any class, carrying out sysop keys; true if the call has ended.
  bool GetKey();
  // Waits until LastKey is in `keys` or the call has ended.
  void WaitForKey(const CharSet& keys, std::uint16_t mode);
  // One key from either side without waiting or classifying; kNoKey if none or call ended.
  std::uint16_t ReadRawKey();
  void ClassifyKey(std::uint16_t& key);
  // The periodic check of carrier, limits and line errors; true when the call has ended.
  bool PollState();
  // For a script that runs on without waiting for anyone: carries out the sysop's hot keys
  // waiting on the local keyboard (other keys stay for the next question), then makes the
  // checks of PollState. True when the call has ended.
  bool ServeSysopKeys();
  bool CarrierPresent();
  // Asked while a text waits for room on the caller's line: a hang-up signal, the carrier
  // gone or the sysop's hang-up key end the wait. Other local keys wait for the next read.
  bool OutputWaitGivesWay();
  void MarkActivity();
  void AddFlags(std::uint32_t flags);
  void ClearFlags(std::uint16_t flags) { TerminalFlags &= static_cast<std::uint16_t>(~flags); }

  // --- Capture file ---------------------------------------------------------------------
  void OpenCapture(std::string_view name);
  // One numbered line. Once the call has ended an empty text is not written: "N/A" would
  // be an answer nobody gave.
  void LogAnswer(std::string_view text);
  // Ends the block: the block of a call that has ended gets the "Ended early" line last.
  // WhenBlockComplete runs once a complete block is in the file.
  void CloseCapture();

  // --- Time -----------------------------------------------------------------------------
  void StartCallTimer();
  // Gives (positive) or takes (negative) minutes; the record learns of it in extraSeconds.
  void AddMinutes(std::int32_t minutes);
  std::string MinutesLeftText() const;
  std::int32_t ElapsedSeconds() const { return comm::ElapsedSeconds(CallTimer); }

  // --- Status frame ---------------------------------------------------------------------
  void SetStatusInfo(std::string_view title, std::string_view name, std::string_view version);
  void DrawStatus();
  void UpdateClock();

  // --- Sysop ----------------------------------------------------------------------------
  void SysopAction(std::uint16_t key_class);
  void EditSecurityLevel();
  void StartChat();
  void SysopShell();
  // Whether the shell key opens the shell; off unless the sysop turned it on.
  void AllowSysopShell(bool on) { shell_allowed_ = on; }
  void HangUp(bool pause_first, std::uint8_t seconds);
  void PauseSeconds(double seconds);

  // --- Line input and display files -----------------------------------------------------
  void LineInput(std::string& text, std::uint8_t length);
  // A character the line editor puts into the text.
  bool IsTypedCharacter(std::uint8_t c) const;
  // True when no variant of the name exists.
  bool DisplayFile(std::string_view name);

  // --- Fields other parts read and change ------------------------------------------------
  std::uint16_t InputMode = kModeShowOldValue;
  std::uint16_t KeyClass = 0;
  std::uint16_t EndReason = 0;
  std::int32_t LastResult = 0;
  std::uint8_t LastKey = 255;
  std::uint8_t LineCount = 1;
  std::int32_t LastActivity = 0;
  comm::TickTimer CallTimer;
  bbs::CaptureJournal CaptureFile;
  std::uint8_t AnswerNumber = 1;
  std::function<void()> WhenBlockComplete;
  std::uint32_t AnswersCaptured = 0;  // this call's answer lines, for the call log
  std::string StatusTitle;
  std::string ProgramName;
  std::string ProgramVersion;
  bbs::DoorInfo& Info;

  // Terminal-wide settings (one terminal per program).
  std::uint16_t TerminalFlags = kWatchCarrier;
  bool StatusHidden = false;
  std::uint16_t LastLineError = 0;
  std::int32_t IdleLimit = 180;
  std::uint16_t CharDelay = 0;
  bool LocalAnsi = false;
  std::uint8_t PageLength = 23;
  std::uint8_t ScreenColumns = 80;
  bool UseFossil = false;
  // The line editor takes only ASCII 32 to 126 (else code page 437 letters too).
  bool AsciiInput = false;

  platform::LocalConsole& console() { return console_; }
  RemoteLine* remote() { return remote_.get(); }

 private:
  enum class InputRoute : std::uint8_t { kNone, kKeyboard, kCombined };
  enum class OutputRoute : std::uint8_t { kNone, kConsole, kCombined };

  void SelectRoutes();
  bool IsRemote() const { return remote_ != nullptr; }
  platform::Screen& screen() { return console_.screen(); }

  // The console writers: through the ANSI interpreter when LocalAnsi, teed first.
  void ConsoleChar(std::uint8_t c);
  void ConsoleText(std::string_view text);
  // A display's lines, gathered into texts of up to 255 bytes: the driver's cost is per
  // text, not per byte. What is gathered goes out before a page pause, a wait for a key and
  // the end of the display, so the caller sees what a line at a time would show.
  void GatherDisplayLine(std::string_view line);
  void SendGatheredLines();
  // Counts a line written for the page pause.
  void LineWritten();
  void PortChar(std::uint8_t c);
  void PortText(std::string_view text);
  std::uint16_t KeyboardKey();
  std::uint16_t PortKey();
  // How long the caller's line may be silent inside a key's sequence.
  int SequenceGapMs() const;
  // A display's stop or pause key read while its text is paced out; true to stop.
  bool DisplayKeyStops();
  // "P" during a display: waits for "P" again (true, the display goes on) or a stop key.
  bool PauseDisplay();
  void HangUpKeyFromWait();
  std::string gathered_lines_;
  CallerKeys caller_keys_;
  // A display runs: the paced console copy looks for its stop keys between characters.
  bool display_running_ = false;
  bool display_stopped_ = false;

  // Blocks until a key, a received byte, a hang-up signal or the next second of the clock.
  // `with_remote` false leaves the caller's line out (its bytes are not being read).
  void WaitForEvent(bool with_remote = true);
  // Whether a display's next line looks at the keyboard.
  bool KeyboardLookDue();

  // The clock's refresh with the carrier's state and the time already known.
  void RefreshClock(bool carrier, std::int64_t now_ms, std::int32_t ticks);
  void ShowHelpLines();
  void ToggleStatusFrame();
  // Chat's handling of one character of either side.
  void ChatCharacter(std::uint8_t c, std::string& line);

  platform::LocalConsole& console_;
  std::unique_ptr<RemoteLine> remote_;
  AnsiInterpreter ansi_;
  bool frame_drawn_ = false;  // the clock has no fields to refresh before the first frame
  // The status clock's text, and the monotonic span in which it is the wall clock's.
  char clock_text_[8] = {};
  std::int64_t clock_text_asked_ms_ = 0;
  std::int64_t clock_text_until_ms_ = 0;
  // What the frame's row 3 showed after the last refresh of its fields.
  struct ShownClock {
    std::uint64_t row_generation = 0;
    std::int64_t text_until_ms = 0;
    std::int32_t security_level = 0;
    std::int32_t minutes = 0;
    bool carrier = false;
    friend bool operator==(const ShownClock&, const ShownClock&) = default;
  };
  ShownClock shown_clock_{~std::uint64_t{0}};
  // The monotonic time of the last poll.
  std::int64_t last_poll_ms_ = 0;
  // Ticks the caller's keys that arrived before the carrier went are still read for.
  static constexpr std::int32_t kCarrierLossGrace = 36;
  bool carrier_loss_seen_ = false;
  // Enough for what a sysop types ahead; beyond it ordinary keys are dropped, so sysop
  // keys are still read.
  static constexpr std::size_t kMostHeldKeys = 64;
  // Alt-F2 came while a text waited for room; carried out once the writer returns.
  bool hang_up_key_ = false;
  bool shell_allowed_ = false;
  // Off: the sysop's keys are taken and dropped (the console may be a board's caller's
  // terminal); the console says so the first time.
  bool sysop_keys_allowed_ = true;
  bool sysop_keys_noted_ = false;
  // Written to the caller's line since the last wait flushed it.
  bool port_unflushed_ = false;
  comm::TickTimer carrier_grace_;
  // The last wait found nothing on the keyboard's descriptor; the next key read after it
  // need not look again.
  bool keyboard_quiet_ = false;
  // What WaitForEvent waits on, registered once.
  platform::WaitSet wait_set_;
  static constexpr int kMostLinesUnlooked = 64;
  std::int64_t next_keyboard_look_ms_ = 0;
  int lines_since_keyboard_look_ = 0;
  // Local keys ServeSysopKeys read past that were no sysop keys, oldest first.
  std::deque<std::uint16_t> held_keys_;
  InputRoute input_route_ = InputRoute::kNone;
  OutputRoute output_route_ = OutputRoute::kNone;
};

// The highlighted input field for ANSI callers: bright yellow on blue, n blanks, back n.
std::string AnsiFieldText(std::uint8_t width);

}  // namespace polldor::terminal
