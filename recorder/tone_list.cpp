#include "recorder/tone_list.h"

#include <cstdio>

namespace recorder {

std::string toneList(const std::vector<pc::PlayedTone>& tones) {
  std::string csv = kToneListHeader;
  csv += '\n';
  for (const pc::PlayedTone& t : tones) {
    char line[96];
    std::snprintf(line, sizeof line, "%lld,%d,%u,%lld\n", static_cast<long long>(t.start),
                  t.frequency, static_cast<unsigned>(t.divisor), static_cast<long long>(t.periods));
    csv += line;
  }
  return csv;
}

}  // namespace recorder
