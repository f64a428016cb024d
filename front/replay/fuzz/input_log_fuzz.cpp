// libFuzzer target for the input log reader: any bytes give a log or one
// short line of error, never a crash or a hang. A log read is within the
// reader's bounds (its keys in order, none later than a replay reaches, no
// more than the most keys), and written out it reads back the same; an
// error is printable ASCII (nothing of the bytes reaches a terminal as a
// control) and quotes only a few dozen bytes of them.
//
//   cmake --preset fuzz && cmake --build --preset fuzz --target input_log_fuzz
//   build/fuzz/front/replay/input_log_fuzz -max_total_time=60
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "front/replay/input_log.h"

namespace {

void checkLog(const front::replay::InputLog& log) {
  if (log.startMicroseconds < 0 || log.startMicroseconds >= std::int64_t{86'400'000'000}) {
    __builtin_trap();
  }
  if (log.startBiosMode != 2 && log.startBiosMode != 3 && log.startBiosMode != 7) __builtin_trap();
  if (log.keys.size() > front::replay::kMostKeys) __builtin_trap();
  pc::Clocks last = 0;
  for (const front::replay::LoggedKey& k : log.keys) {
    if (k.at < last || k.at > front::replay::kLatestKeyClock) __builtin_trap();
    last = k.at;
  }
  if (front::replay::parseInputLog(front::replay::formatInputLog(log), "again") != log)
    __builtin_trap();
}

void checkError(const std::string& message) {
  // The name, a line number of at most 20 digits, the reason and a quote of
  // at most 40 bytes, each at most 4 characters.
  if (message.size() > 320) __builtin_trap();
  for (const char c : message) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
      __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    checkLog(front::replay::parseInputLog(text, "fuzz.log"));
  } catch (const std::runtime_error& e) {
    checkError(e.what());
  }
  return 0;
}
