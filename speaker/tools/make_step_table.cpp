// Writes step_table_values.h, the speaker's band-limited step, to the file
// named (or to standard output).
//
//   make_step_table [FILE]
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "speaker/step_table_maker.h"

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: make_step_table [FILE]\n");
    return 2;
  }
  const std::string header = speaker::step_table::valuesHeader(speaker::step_table::makeTable());
  if (argc == 1) {
    std::cout << header;
    return std::cout.good() ? 0 : 1;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << header;
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_step_table: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
