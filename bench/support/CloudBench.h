// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/CloudBackend.h"

#include <benchmark/benchmark.h>

#include <vector>

// What the cloud benchmarks share: the photo records they save, and saving them in requests
// of the largest size.
namespace vt::bench {

// A photo record in the library zone with a field of each common kind (text, number, date,
// list, bytes), records differing by `index`.
cloud::Record photoRecord(int index);
// Records 0 to count - 1.
std::vector<cloud::Record> photoRecords(int count);

// Saves the records in modify requests of the largest size the store takes (items and asset
// bytes); a failed request fails the benchmark.
void saveInBatches(benchmark::State& state, cloud::CloudBackend& backend, const std::vector<cloud::Record>& records,
                   bool atomically = true);

// The whole benchmark of saveInBatches on the embedded back end: each iteration saves the
// records into a new store with the library zone made; opening and removing it are not timed.
void timeEmbeddedSaves(benchmark::State& state, const std::vector<cloud::Record>& records, bool atomically = true);

}  // namespace vt::bench
