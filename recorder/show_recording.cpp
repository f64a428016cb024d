#include "recorder/show_recording.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "frame/program_frame.h"
#include "platform/sim/sim_pc.h"

namespace recorder {

Recording recordShow(const ShowSettings& settings) {
  pc::sim::SimOptions options;
  options.startHundredths = settings.startHundredths;
  options.startBiosMode = settings.startBiosMode;
  if (settings.replay) {
    options.startMicroseconds = settings.replay->startMicroseconds;
    options.startBiosMode = settings.replay->startBiosMode;
  }
  // On the heap: the simulated PC is some 80 KB.
  const auto simOnHeap = std::make_unique<pc::sim::SimPc>(options);
  pc::sim::SimPc& sim = *simOnHeap;

  Recording recording;
  recording.frames.push_back(sim.video().latestFrame());
  sim.onFrame = [&recording](const pc::VideoFrame& f) { recording.frames.push_back(f); };

  constexpr pc::Keystroke kEnter{0x1C, 0x0D};
  if (settings.replay) {
    for (const front::LoggedKey& k : settings.replay->keys) sim.scriptKey(k.at, k.key);
  } else if (settings.typeAhead) {
    sim.scriptKey(settings.typeAheadAt, kEnter);
  } else {
    sim.scriptKeyAfterWait(settings.keyAfterPrompt, kEnter);
  }

  frame::ProgramFrame program(sim.pc());
  try {
    program.run();
  } catch (const pc::ProcessEnded& ended) {
    recording.exitStatus = ended.status;
  } catch (const pc::sim::Stalled& stalled) {
    throw std::runtime_error(std::string("the show did not end: ") + stalled.what());
  }
  recording.end = sim.now();
  recording.portWrites = sim.portWrites();
  return recording;
}

}  // namespace recorder
