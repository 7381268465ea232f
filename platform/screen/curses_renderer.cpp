#include "platform/screen/curses_renderer.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/signals.h"

namespace polldor::platform {
namespace {

// What a fatal signal needs to put the terminal back. Filled before the terminal is
// changed; the handler only writes and calls tcsetattr.
struct EmergencyState {
  int fd = -1;
  termios saved{};
  char reset[256] = {};
  std::size_t reset_len = 0;
};
EmergencyState g_emergency;

void EmergencyRestoreTerminal() {
  const EmergencyState& e = g_emergency;
  if (e.fd < 0) return;
  std::size_t done = 0;
  while (done < e.reset_len) {
    const ssize_t n = ::write(e.fd, e.reset + done, e.reset_len - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::tcsetattr(e.fd, TCSANOW, &e.saved);
}

// Appends a terminfo string without its padding ("$<5>"), which only delays output.
void AppendCapability(EmergencyState& e, const char* name) {
  const char* cap = tigetstr(name);
  if (cap == nullptr || cap == reinterpret_cast<const char*>(-1)) return;
  for (const char* p = cap; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    if (e.reset_len + 1 < sizeof e.reset) e.reset[e.reset_len++] = *p;
  }
}

// Set by SIGWINCH: the terminal's size is asked again only after it said it changed.
volatile std::sig_atomic_t g_resized = 0;
struct sigaction g_old_winch {};

void OnWindowChange(int) {
  g_resized = 1;
}

bool LocaleIsUtf8() {
  const char* cs = nl_langinfo(CODESET);
  return cs != nullptr && std::strcmp(cs, "UTF-8") == 0;
}

// Set by SIGTSTP. Curses' own handler would have it set the signal aside and back around
// every refresh, two system calls each second the status clock turns; this one only notes
// the request, and the next draw gives the terminal back and stops the door.
volatile std::sig_atomic_t g_stop_asked = 0;
struct sigaction g_old_tstp {};
bool g_tstp_taken = false;

void OnTerminalStop(int) {
  g_stop_asked = 1;
}

SCREEN* Term(void* p) {
  return static_cast<SCREEN*>(p);
}

}  // namespace

bool CursesRenderer::Start(int in_fd, std::string* error) {
  if (active_) return true;
  out_fd_ = STDOUT_FILENO;
  termios saved{};
  if (::tcgetattr(out_fd_, &saved) != 0) {
    if (error) *error = "standard output is not a terminal";
    return false;
  }
  std::setlocale(LC_CTYPE, "");
  utf8_ = LocaleIsUtf8();

  // Taken before curses starts, which then leaves SIGTSTP alone; a disposition the door
  // was started with (ignored) stays as it was.
  struct sigaction tstp {};
  if (::sigaction(SIGTSTP, nullptr, &tstp) == 0 && tstp.sa_handler == SIG_DFL) {
    tstp.sa_handler = OnTerminalStop;
    sigemptyset(&tstp.sa_mask);
    tstp.sa_flags = SA_RESTART;
    g_stop_asked = 0;
    g_tstp_taken = ::sigaction(SIGTSTP, &tstp, &g_old_tstp) == 0;
  }

  FILE* in = nullptr;
  if (in_fd >= 0) in = ::fdopen(::dup(in_fd), "r");
  if (in == nullptr) in = ::fopen("/dev/null", "r");
  SCREEN* term = newterm(nullptr, stdout, in);
  if (term == nullptr) {
    GiveBackStopSignal();
    if (in) std::fclose(in);
    const char* t = std::getenv("TERM");
    if (error) *error = std::string("cannot drive the terminal type ") + (t ? t : "(unset)");
    return false;
  }
  set_term(term);
  // A terminal that cannot place the cursor (TERM=dumb) cannot show a screen.
  const char* cup = tigetstr("cup");
  if (cup == nullptr || cup == reinterpret_cast<const char*>(-1)) {
    delscreen(term);
    GiveBackStopSignal();
    std::fclose(in);
    ::tcsetattr(out_fd_, TCSANOW, &saved);
    const char* t = std::getenv("TERM");
    if (error)
      *error = std::string("the terminal type ") + (t ? t : "(unset)") + " cannot place the cursor";
    return false;
  }
  screen_ = term;
  in_file_ = in;

  g_emergency = EmergencyState{};
  g_emergency.saved = saved;
  AppendCapability(g_emergency, "sgr0");
  AppendCapability(g_emergency, "cnorm");
  AppendCapability(g_emergency, "rmcup");
  g_emergency.fd = out_fd_;
  SetEmergencyRestore(&EmergencyRestoreTerminal);

  // In place of curses' own handler, which only tells its key reader. SA_RESTART, so a wait
  // for the sysop's shell is not cut short; the door's poll still wakes to redraw.
  struct sigaction winch {};
  winch.sa_handler = OnWindowChange;
  sigemptyset(&winch.sa_mask);
  winch.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &winch, &g_old_winch);

  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  // Curses must never look at the input: the keyboard reads it.
  typeahead(-1);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  curs_set(1);
  InitColors();
  // Until it has once been left and taken again, curses sends its output at every cursor
  // move, three or four writes for one turn of the status clock; after that, one. Nothing
  // is drawn yet, so the sysop's terminal shows no more than it did.
  endwin();
  refresh();

  active_ = true;
  suspended_ = false;
  full_redraw_ = true;
  getmaxyx(stdscr, rows_, cols_);
  shown_.assign(Screen::kWidth * Screen::kHeight, Cell{});
  return true;
}

void CursesRenderer::InitColors() {
  mode_ = ColorMode::kMono;
  if (!has_colors()) return;
  start_color();
  mode_ = ChooseColorMode(true, COLORS, COLOR_PAIRS);
  for (int pair = 1; pair < PairCount(mode_); ++pair) {
    const PairColors c = PairColorsOf(pair, mode_);
    init_pair(static_cast<short>(pair), static_cast<short>(CursesColor(c.fg)),
              static_cast<short>(CursesColor(c.bg)));
  }
}

bool CursesRenderer::CheckResize() {
  if (g_resized == 0 && !full_redraw_) return false;
  g_resized = 0;
  winsize ws{};
  if (::ioctl(out_fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  if (ws.ws_row == rows_ && ws.ws_col == cols_) return false;
  rows_ = ws.ws_row;
  cols_ = ws.ws_col;
  resizeterm(rows_, cols_);
  return true;
}

void CursesRenderer::PutCell(int col, int row, const Cell& cell) {
  const CellStyle style = StyleFor(cell.attr, mode_);
  attr_t attrs = A_NORMAL;
  if (style.bold) attrs |= A_BOLD;
  if (style.blink) attrs |= A_BLINK;
  if (style.reverse) attrs |= A_REVERSE;
  if (row > rows_ || col > cols_) return;
  if (utf8_) {
    wchar_t text[2] = {static_cast<wchar_t>(GlyphFor(cell.ch)), L'\0'};
    cchar_t cc{};
    setcchar(&cc, text, attrs, static_cast<short>(style.pair), nullptr);
    mvadd_wch(row - 1, col - 1, &cc);
  } else {
    const AsciiGlyph g = AsciiGlyphFor(cell.ch);
    chtype ch = g.acs ? NCURSES_ACS(g.ch) : static_cast<chtype>(static_cast<unsigned char>(g.ch));
    mvaddch(row - 1, col - 1, ch | attrs | static_cast<chtype>(COLOR_PAIR(style.pair)));
  }
}

void CursesRenderer::Draw(const Screen& screen) {
  if (!active()) return;
  if (g_stop_asked != 0) StopForJobControl();
  if (CheckResize()) full_redraw_ = true;
  if (!full_redraw_ && screen.Generation() == shown_generation_) return;
  bool changed = full_redraw_;
  for (int row = 1; row <= Screen::kHeight; ++row) {
    std::uint64_t& row_shown = shown_rows_[static_cast<std::size_t>(row - 1)];
    if (!full_redraw_ && screen.RowGeneration(row) == row_shown) continue;
    row_shown = screen.RowGeneration(row);
    for (int col = 1; col <= Screen::kWidth; ++col) {
      const Cell cell = screen.At(col, row);
      Cell& shown = shown_[static_cast<std::size_t>((row - 1) * Screen::kWidth + col - 1)];
      if (!full_redraw_ && cell == shown) continue;
      PutCell(col, row, cell);
      shown = cell;
      changed = true;
    }
  }
  const bool moved = screen.CursorColumn() != shown_col_ || screen.CursorRow() != shown_row_;
  if (full_redraw_) clearok(curscr, TRUE);
  full_redraw_ = false;
  shown_generation_ = screen.Generation();
  if (!changed && !moved) return;
  shown_col_ = screen.CursorColumn();
  shown_row_ = screen.CursorRow();
  if (shown_row_ <= rows_ && shown_col_ <= cols_) move(shown_row_ - 1, shown_col_ - 1);
  refresh();
}

void CursesRenderer::Beep() {
  if (active()) beep();
}

void CursesRenderer::Suspend() {
  if (!active()) return;
  endwin();
  std::fflush(stdout);
  suspended_ = true;
}

void CursesRenderer::Resume() {
  if (!active_ || !suspended_) return;
  suspended_ = false;
  reset_prog_mode();
  full_redraw_ = true;
  refresh();
}

void CursesRenderer::StopForJobControl() {
  g_stop_asked = 0;
  Suspend();
  // Stopped the way the signal would have stopped it: not at all in an orphaned group.
  struct sigaction ours {};
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTSTP, &stop, &ours);
  ::raise(SIGTSTP);
  ::sigaction(SIGTSTP, &ours, nullptr);
  Resume();
}

void CursesRenderer::GiveBackStopSignal() {
  if (!g_tstp_taken) return;
  ::sigaction(SIGTSTP, &g_old_tstp, nullptr);
  g_tstp_taken = false;
}

void CursesRenderer::Stop() {
  if (!active_) return;
  active_ = false;
  SetEmergencyRestore(nullptr);
  ::sigaction(SIGWINCH, &g_old_winch, nullptr);
  GiveBackStopSignal();
  if (!suspended_) endwin();
  suspended_ = false;
  std::fflush(stdout);
  ::tcsetattr(out_fd_, TCSANOW, &g_emergency.saved);
  delscreen(Term(screen_));
  screen_ = nullptr;
  if (in_file_) std::fclose(static_cast<FILE*>(in_file_));
  in_file_ = nullptr;
  g_emergency.fd = -1;
}

}  // namespace polldor::platform
