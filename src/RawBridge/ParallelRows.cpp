// SPDX-License-Identifier: GPL-3.0-or-later
#include "RawBridge/ParallelRows.h"

#include "Platform/Dispatch/BandThreadPool.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace vt {

namespace {

constexpr int kMinRowsPerBand = 32;
constexpr int kMaxThreads = 16;
// Bands per thread: a thread that another process holds up leaves its later bands to the
// others instead of making everyone wait for its one share.
constexpr int kBandsPerThread = 4;

}  // namespace

void parallelRows(int rows, const std::function<void(int begin, int end)>& body) {
    if (rows <= 0) {
        return;
    }
    platform::BandThreadPool& pool = platform::BandThreadPool::shared();
    const int threads = std::min(pool.threadCount(), kMaxThreads);
    const int bands = std::max(1, std::min(threads * kBandsPerThread, rows / kMinRowsPerBand));
    if (bands == 1) {
        body(0, rows);
        return;
    }

    std::vector<std::exception_ptr> failures(static_cast<size_t>(bands));
    pool.parallelFor(bands, threads, [&](int band) {
        const int begin = int(int64_t(rows) * band / bands);
        const int end = int(int64_t(rows) * (band + 1) / bands);
        try {
            body(begin, end);
        } catch (...) {
            failures[size_t(band)] = std::current_exception();
        }
    });
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
}

}  // namespace vt
