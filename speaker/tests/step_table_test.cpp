#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

#include "speaker/step_table_maker.h"
#include "speaker/step_table_values.h"

namespace speaker::step_table {
namespace {

// The kept table is exactly what the step's design makes: a change to the
// filter that was not written out (make the target speaker_step_table), or a
// hand edit, shows here.
TEST(StepTable, TheKeptTableIsWhatTheDesignMakes) {
  const Table made = makeTable();
  double largest = 0.0;
  std::size_t differing = 0;
  for (std::size_t phase = 0; phase < made.size(); ++phase) {
    for (std::size_t j = 0; j < made[phase].size(); ++j) {
      if (made[phase][j] == kTable[phase][j]) continue;
      ++differing;
      largest = std::max(largest, std::fabs(made[phase][j] - kTable[phase][j]));
    }
  }
  EXPECT_EQ(differing, 0u) << "largest difference " << largest;
}

// The literals read back as the very values they were written from: the
// header written for the kept table is the kept header's text.
TEST(StepTable, TheHeaderHoldsEveryValueExactly) {
  const std::string header = valuesHeader(kTable);
  const Table made = makeTable();
  EXPECT_EQ(header, valuesHeader(made));
  // A value that needs all 53 bits, a negative one and zero keep them.
  Table probe{};
  probe[0][0] = 0.1;
  probe[0][1] = -std::nextafter(0.5, 0.0);
  const std::string text = valuesHeader(probe);
  EXPECT_NE(text.find("0x1.999999999999ap-4,"), std::string::npos);
  EXPECT_NE(text.find("-0x1.fffffffffffffp-2,"), std::string::npos);
  EXPECT_NE(text.find("0x0p+0,"), std::string::npos);
}

}  // namespace
}  // namespace speaker::step_table
