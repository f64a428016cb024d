// The exit statuses the programs give besides the show's own 0 and the
// signals' 128 + N.
#pragma once

namespace programs {

// The show played, but its input log could not be written in full (a full
// disk): the log is lost, and the status says so.
inline constexpr int kInputLogLost = 1;

}  // namespace programs
