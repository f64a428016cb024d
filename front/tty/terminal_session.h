// The user's terminal while the show runs.
//
// The session finds the terminal (standard output when it is one, else the
// controlling terminal /dev/tty; keys from standard input when it is a
// terminal, else from /dev/tty), and while it is entered keeps it in raw
// mode on the alternate screen with the cursor hidden and autowrap off.
//
// One restore routine puts everything back: the terminal's modes (with
// TCSADRAIN, so type-ahead stays for the shell), the normal screen, the
// cursor and the colours. It is idempotent and async-signal-safe, and every
// way out runs it: the destructor, exit(), and the signal handlers the
// session installs:
//   SIGTERM, SIGHUP, SIGQUIT   restore, then end as the signal does;
//   SIGSEGV, SIGBUS, SIGFPE,   restore, then the disposition that was
//   SIGILL, SIGABRT            there before (the default: a core dump);
//   SIGINT                     ignored: there is no user break;
//   SIGTSTP, SIGTTIN, SIGTTOU  restore, then stop; SIGCONT in the
//                              foreground takes the terminal back and asks
//                              for a full repaint (so does the show's own
//                              look at the foreground, for a shell's `fg`
//                              of a job already running sends no SIGCONT);
//   SIGWINCH                   asks for a full repaint;
//   SIGPIPE                    ignored (a closed pipe is a write error).
// No handler runs inside another on one thread: each blocks the others, and
// so does the session's own code while it holds the terminal's lock.
//
// Once the terminal is taken, it is asked, once, whether it has synchronized
// output (see TerminalReplies); the answers are read as they come, for at
// most 150 ms from the question, and dropped, and what the user typed
// meanwhile is kept for the keyboard. An update drawn before they are in
// does not wait for them: it is drawn as for a terminal without
// synchronized output. Asked for it (askForGraphics), the same burst also
// asks what pictures the terminal draws, where it is safe to ask (see
// terminal_graphics.h) and both standard input and output are the terminal.
// A picture the show drew is taken away by every restore, the signals'
// too: the bytes that do it are given to the session beforehand.
// Only one session can be entered at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "front/terminal/terminal_replies.h"

namespace front::tty {

struct TerminalSize {
  int columns = 80;
  int rows = 25;
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

class TerminalSession {
 public:
  // The process's own terminal, if it has one.
  TerminalSession();
  // A given terminal for both the screen and the keys (not closed here).
  explicit TerminalSession(int terminalFd);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  bool hasTerminal() const { return terminalFd_ >= 0; }
  int screenFd() const { return screenFd_; }      // -1: no display
  int keyboardFd() const { return keyboardFd_; }  // -1: no keyboard

  // Saves the terminal's modes and takes the terminal: raw mode (TCSANOW),
  // alternate screen, cursor hidden. Nothing happens without a terminal.
  void enter();
  // Gives the terminal back, for good (see above).
  void restore();
  // The terminal is taken right now (entered, and not suspended).
  bool active() const;
  // The terminal said it has synchronized output (mode 2026). Reads the
  // answers that have come, without waiting for the rest: false until the
  // terminal's say is in.
  bool synchronizedOutput() const;
  // What was typed while the terminal was asked, before any key was read.
  // The first call (or restore's) waits for the rest of the answers, for
  // what is left of the 150 ms, so that no answer is taken for a key.
  const std::string& typedWhileAsking() const;

  // Given back for a while (stopped, continued in the background, or left
  // behind by a shell that took its terminal back) and not for good: the
  // show looks now and then whether it has the foreground again.
  bool waitingForForeground() const;
  // Takes the terminal again when the show has the foreground: true then.
  bool retakeIfForeground();
  // Before enter(): the terminal is asked what pictures it draws too.
  void askForGraphics() { graphicsWanted_ = true; }
  // What it said of them; waits for the answers (what is left of the
  // 150 ms). All false and 0 when it was not asked.
  terminal::TerminalReplies::Graphics graphics() const;
  // The window's size in pixels as the kernel has it (0 x 0: not told).
  int pixelWidth() const;
  int pixelHeight() const;
  // What takes the show's pictures off the terminal (up to 128 bytes;
  // more is a logic_error): written by every restore before the terminal
  // is left, and by none once cleared with an empty one.
  void setPictureRemoval(std::string_view bytes);

  // TERM is unset or "dumb": the terminal takes no escape sequence, so the
  // session only sets its modes (keys one at a time, no echo) and the show
  // writes its texts as lines, as it does with output redirected.
  static bool plain();
  // Plain whatever TERM says (--plain, the show for a screen reader); before
  // enter().
  static void setPlain(bool on);

  // ISIG while the terminal is taken: whether Ctrl-C, Ctrl-Z and Ctrl-backslash
  // raise signals. It starts as the terminal had it before.
  bool signalKeys() const;
  void setSignalKeys(bool on);

  TerminalSize size() const;

  // Brackets a write to screenFd() by another thread than the signals'
  // (the presenter's): begin returns false when the terminal is not taken,
  // and then nothing may be written; after true, a restore from any thread
  // or signal handler waits (up to 200 ms) until end is called. So nothing
  // drawn reaches the terminal after it has been given back.
  bool beginScreenWrite();
  void endScreenWrite();

  // Readable when the screen needs another look (a resize, a resume, wake()).
  int wakeFd() const { return wakeFd_; }
  void wake() const;
  // A full repaint was asked for since the last call.
  bool takeRepaintRequest();
  // One is asked for and not yet taken.
  bool repaintPending() const;

  // Console output the show wrote on this terminal while it was taken: it
  // is also written to the normal screen whenever the terminal is given
  // back, so that it stays in the user's scrollback (up to 8 KB).
  void keepForNormalScreen(const std::uint8_t* bytes, std::size_t count);

 private:
  void openDevices();
  void askTerminal();
  // Reads the answers that have come; with `wait`, until all are in or
  // their time is over.
  void collectAnswers(bool wait) const;

  int terminalFd_ = -1;  // for modes
  int screenFd_ = -1;
  int keyboardFd_ = -1;
  int ownedFds_[2] = {-1, -1};
  int wakeFd_ = -1;
  bool entered_ = false;
  int signalKeysChoice_ = -1;  // set before enter(): 0 or 1
  bool graphicsWanted_ = false;
  bool bothStandard_ = true;  // keys and screen are standard input and output
  bool graphicsAsked_ = false;
  mutable terminal::TerminalReplies::Graphics graphics_;
  // The question is asked in enter() and its answers read when first
  // needed, which a const look may be.
  mutable std::string typedWhileAsking_;
};

}  // namespace front::tty
