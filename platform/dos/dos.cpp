/*
 * Serves DOS calls by passing them on to the video board, the keyboard, the BIOS tick count or the
 * StandardHandles. Which path console calls take depends on what the handles say at that moment.
 * Memory comes from one arena, whose block list allocate and release keep between them.
 */
#include "platform/dos/dos.h"

#include <algorithm>

#include "platform/bios/timer_tick.h"
#include "platform/video_board.h"

namespace pc {

std::uint8_t* DosMemory::allocate(std::size_t bytes) {
  if (bytes == 0 || bytes > arena_.size()) return nullptr;
  const std::size_t size = (bytes + 15) / 16 * 16;
  std::size_t at = 0;
  auto place = blocks_.begin();
  for (; place != blocks_.end(); ++place) {
    // The gap before this block is large enough. With blocks at 0-31 and 64-79, a request for 20
    // bytes is rounded to 32 and takes the gap at 32.
    if (place->offset - at >= size) break;
    at = place->offset + place->size;
  }
  if (arena_.size() < at || arena_.size() - at < size) return nullptr;
  // Inserting at the gap keeps the list in address order, which the unsigned gap subtraction above
  // relies on.
  blocks_.insert(place, Block{at, size});
  std::fill_n(arena_.begin() + static_cast<std::ptrdiff_t>(at), size, std::uint8_t{0});
  return arena_.data() + at;
}

void DosMemory::release(std::uint8_t* block) {
  // A pointer that is not the start of a block in use matches nothing and is ignored.
  std::erase_if(blocks_,
                [this, block](const Block& b) { return arena_.data() + b.offset == block; });
}

std::size_t DosMemory::blocksInUse() const {
  return blocks_.size();
}

SystemTime timeOfDayForTicks(std::uint32_t ticks) {
  // The product needs 64 bits. The modulo keeps the hour below 24: the last tick, 1573039, gives
  // 8639994 hundredths, or 23:59:59.94.
  const std::int64_t hundredths =
      std::int64_t{ticks % bios::kTicksPerDay} * kClockTickClocks * 100 / kTimerInputHz;
  return SystemTime{static_cast<std::uint8_t>(hundredths / 360000),
                    static_cast<std::uint8_t>(hundredths / 6000 % 60),
                    static_cast<std::uint8_t>(hundredths / 100 % 60),
                    static_cast<std::uint8_t>(hundredths % 100)};
}

MachineDos::MachineDos(DosVersion version, std::size_t memoryBytes, Memory& memory,
                       VideoBoard& video, KeyboardBios& keyboard, StandardHandles& handles)
    : version_(version),
      memoryBlocks_(memoryBytes),
      memory_(memory),
      video_(video),
      keyboard_(keyboard),
      handles_(handles) {}

std::uint16_t MachineDos::deviceInformation(std::uint16_t handle) {
  return handles_.isConsole(handle) ? 0x80D3 : 0x0002;
}

std::size_t MachineDos::read(std::uint16_t handle, std::uint8_t* buffer, std::size_t count) {
  return handles_.read(handle, buffer, count);
}

void MachineDos::write(std::uint16_t handle, const std::uint8_t* bytes, std::size_t count) {
  if (handle == kStdout && handles_.isConsole(kStdout) && handles_.consoleOnScreen()) {
    for (std::size_t i = 0; i < count; ++i) video_.teletype(bytes[i]);
  }
  handles_.write(handle, bytes, count);
}

void MachineDos::directConsoleOutput(std::uint8_t character) {
  if (handles_.isConsole(kStdout) && handles_.consoleOnScreen()) video_.teletype(character);
  handles_.directOutput(character);
}

void MachineDos::flushAndWaitForKey() {
  if (handles_.isConsole(kStdin)) {
    // Flushing comes first so that a key typed earlier cannot end the wait.
    keyboard_.flushTypeAhead();
    keyboard_.takeKeystroke(true);
    return;
  }
  handles_.flushInput();
  std::uint8_t byte = 0;
  // The byte is discarded, and so is the count, so the end of the file also ends the wait.
  handles_.read(kStdin, &byte, 1);
}

SystemTime MachineDos::systemTime() {
  return timeOfDayForTicks(bios::tickCount(memory_));
}

void MachineDos::terminate(std::uint8_t status) {
  throw ProcessEnded{status};
}

}  // namespace pc
