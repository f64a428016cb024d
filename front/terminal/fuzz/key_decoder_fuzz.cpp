// libFuzzer target for the key decoder: any bytes, at any pace, are taken
// whole (no crash, no hang, every byte consumed).
//
//   cmake --preset fuzz && cmake --build --preset fuzz --target key_decoder_fuzz
//   build/fuzz/front/terminal/key_decoder_fuzz -max_total_time=60
#include <cstddef>
#include <cstdint>
#include <span>

#include "front/terminal/key_decoder.h"

using pc::host::decodeKey;
using pc::host::DecodeStep;
using pc::host::KeyDecoder;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The bytes as they stand, the escape timeout passed: each step takes at
  // least one byte and no more than there are.
  std::span<const std::uint8_t> rest(data, size);
  while (!rest.empty()) {
    const DecodeStep step = decodeKey(rest, true);
    if (step.kind == DecodeStep::Kind::kNeedMore) __builtin_trap();
    if (step.length == 0 || step.length > rest.size()) __builtin_trap();
    if (step.length > KeyDecoder::kMaxSequence) __builtin_trap();
    rest = rest.subspan(step.length);
  }

  // The same bytes arriving one by one; a byte's low bits say how long the
  // terminal was silent before it (0 to 70 ms, across the timeout).
  KeyDecoder decoder;
  std::int64_t now = 0;
  std::size_t results = 0;
  for (std::size_t i = 0; i < size; ++i) {
    now += (data[i] & 7) * 10;
    while (decoder.next(now)) ++results;
    decoder.push(data[i], now);
    while (decoder.next(now)) ++results;
    if (const auto deadline = decoder.deadline(); deadline && *deadline <= now - 1) {
      // A deadline in the past must resolve at once.
      if (!decoder.next(now) && decoder.pending()) __builtin_trap();
      ++results;
    }
  }
  if (const auto deadline = decoder.deadline()) {
    while (decoder.next(*deadline)) ++results;
  }
  if (decoder.pending()) __builtin_trap();  // every byte consumed
  if (results > size) __builtin_trap();     // each result took a byte at least
  return 0;
}
