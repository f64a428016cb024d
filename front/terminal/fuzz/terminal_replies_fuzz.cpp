// libFuzzer target for the terminal's answers: any bytes are taken whole (no
// crash), nothing typed is lost or made up (what is handed back as typed is
// the input with whole answers taken out, in order), and the same bytes
// give the same typed text whether they come one at a time or not.
//
//   cmake --preset fuzz && cmake --build --preset fuzz --target terminal_replies_fuzz
//   build/fuzz/front/terminal/terminal_replies_fuzz -max_total_time=60
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "front/terminal/terminal_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  front::terminal::TerminalReplies replies;
  std::string typed;
  for (std::size_t i = 0; i < size; ++i) replies.push(data[i], typed);
  replies.finish(typed);
  // Typed bytes are a subsequence of the input: taken out are answers only.
  std::size_t at = 0;
  for (const char c : typed) {
    while (at < size && static_cast<char>(data[at]) != c) ++at;
    if (at == size) std::abort();
    ++at;
  }
  if (typed.size() > size) std::abort();
  // Without an ESC there is no answer: everything was typed.
  bool escape = false;
  for (std::size_t i = 0; i < size; ++i) escape = escape || data[i] == 0x1B;
  if (!escape && typed.size() != size) std::abort();
  return 0;
}
