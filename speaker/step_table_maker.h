// The design of the speaker's band-limited step: the filter and its
// integration, from which step_table_values.h is written. Not part of the
// renderer: it runs when the table is made, and in the test that checks the
// kept table is still what the design makes.
#pragma once

#include <string>

#include "speaker/step_table.h"

namespace speaker::step_table {

// The table, integrated afresh (some milliseconds).
Table makeTable();

// step_table_values.h for that table: every value as an exact hexadecimal
// floating-point literal.
std::string valuesHeader(const Table& table);

}  // namespace speaker::step_table
