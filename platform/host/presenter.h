// Shows the video board's frames on the session's terminal.
//
// A thread samples the last published frame at the VGA text refresh rate
// (70 Hz) and hands it to the ScreenRenderer, which writes only what
// changed, in one write() per refresh. A resize or a resume repaints at
// once; the blink phase follows the refresh count. Nothing is written while
// the session does not hold the terminal (before enter, while suspended,
// after restore), and nothing at all without a terminal.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "front/terminal/screen_renderer.h"
#include "platform/host/terminal_session.h"
#include "platform/video_board.h"

namespace pc::host {

class Presenter {
 public:
  // The colour depth from the environment (TERM, COLORTERM).
  Presenter(const VideoBoard& board, TerminalSession& session);
  Presenter(const VideoBoard& board, TerminalSession& session, ColourDepth depth);
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // Starts the refresh thread (not without a terminal). Idempotent.
  void start();
  // Stops and joins it. Idempotent.
  void stop();
  // One refresh now, on the calling thread: the terminal shows the last
  // published frame when it returns.
  void refreshNow();

  ColourDepth depth() const { return depth_; }
  // Bytes written to the terminal so far.
  std::uint64_t bytesWritten() const { return bytesWritten_.load(); }

 private:
  void run();
  void refresh();

  const VideoBoard& board_;
  TerminalSession& session_;
  ColourDepth depth_;

  std::mutex mutex_;  // one refresh at a time
  ScreenRenderer renderer_;
  VideoFrame frame_;
  std::string out_;
  std::uint64_t lastSerial_ = 0;
  bool lastBlink_ = true;
  TerminalSize lastSize_{};
  TerminalSize size_{};
  bool sizeKnown_ = false;
  bool fresh_ = false;   // the renderer matches lastSerial_/lastBlink_/lastSize_
  bool broken_ = false;  // the terminal refused a write
  std::int64_t epochNs_ = 0;

  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> bytesWritten_{0};
  std::thread thread_;
};

}  // namespace pc::host
