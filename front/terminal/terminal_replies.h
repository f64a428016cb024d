// The terminal's answers to what the session asks it when it takes the
// terminal, told apart from what the user types meanwhile.
//
// The session asks in one burst: whether the terminal has synchronized
// output (DEC private mode 2026, asked with DECRQM: CSI ? 2026 $ p, answered
// with DECRPM: CSI ? 2026 ; Ps $ y), and then for its primary device
// attributes (DA1: CSI c, answered with CSI ? ... c), which every terminal
// since the VT100 answers. A terminal answers in the order it was asked, so
// once the DA1 answer is in, every answer is: a terminal that does not know
// DECRQM says nothing to it, and its DA1 answer still ends the wait.
//
// Asked for pictures as well (kQueryWithGraphics), it also asks, before
// the DA1: whether the terminal draws pictures sent by the kitty graphics
// protocol (a query action for a 1 x 1 image, id 31, answered with
// ESC _ G i=31;OK ESC \ or an error), the largest sixel picture
// (XTSMGRAPHICS: CSI ? 2 ; 1 ; 0 S, answered CSI ? 2 ; 0 ; W ; H S), and the
// size of a character cell and of the text area in pixels (CSI 16 t and
// CSI 14 t, answered CSI 6 ; H ; W t and CSI 4 ; H ; W t). Sixel itself is
// told by the DA1 answer: attribute 4.
//
// Bytes that are not part of an answer are what the user typed: they are
// handed back in the order they came, for the show's keyboard.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace front::terminal {

class TerminalReplies {
 public:
  // What the session writes to the terminal.
  static constexpr std::string_view kQuery = "\x1b[?2026$p\x1b[c";
  static constexpr std::string_view kQueryWithGraphics =
      "\x1b[?2026$p\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[?2;1;0S\x1b[16t\x1b[14t\x1b[c";
  // The image id the kitty graphics query uses.
  static constexpr int kKittyQueryId = 31;

  // What the terminal said of pictures; 0 for a size it did not tell.
  struct Graphics {
    bool kitty = false;  // it answered the kitty graphics query with OK
    bool sixel = false;  // its DA1 answer has attribute 4
    int sixelMaxWidth = 0, sixelMaxHeight = 0;
    int cellWidth = 0, cellHeight = 0;
    int textAreaWidth = 0, textAreaHeight = 0;
    friend bool operator==(const Graphics&, const Graphics&) = default;
  };

  // The state of mode 2026 as DECRPM reports it.
  enum class Mode2026 : std::uint8_t {
    kNoAnswer,          // no DECRPM came (the terminal ignores DECRQM)
    kNotRecognised,     // Ps 0
    kSet,               // Ps 1
    kReset,             // Ps 2
    kPermanentlySet,    // Ps 3
    kPermanentlyReset,  // Ps 4 (or anything else)
  };

  // One byte read from the terminal; bytes found not to be an answer are
  // appended to `typed`.
  void push(std::uint8_t byte, std::string& typed);
  // The wait is over: a sequence begun and not finished was typed.
  void finish(std::string& typed);

  // The DA1 answer came: nothing more is to come.
  bool complete() const { return complete_; }
  Mode2026 mode2026() const { return mode2026_; }
  // The terminal can switch synchronized output on and off, so updates are
  // bracketed with it.
  bool synchronizedOutput() const {
    return mode2026_ == Mode2026::kSet || mode2026_ == Mode2026::kReset;
  }
  const Graphics& graphics() const { return graphics_; }

 private:
  void take(std::string_view answer);

  std::string pending_;  // from an ESC, while it may still be an answer
  bool complete_ = false;
  Mode2026 mode2026_ = Mode2026::kNoAnswer;
  Graphics graphics_;
};

}  // namespace front::terminal
