// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <benchmark/benchmark.h>

#include <string>

// The sqlite3 shell as the peer of a benchmark that writes a store: it reads the same rows
// as a script of SQL.
namespace vt::bench {

// `text` as an SQL string literal.
std::string sqlLiteral(const std::string& text);

// One timed run of the shell reading `script` into a new database (the script is written
// outside the timing). False, with the benchmark skipped, when the shell is not installed;
// a failed run fails the benchmark.
bool timeSqlite3Script(benchmark::State& state, const std::string& script);

}  // namespace vt::bench
