// SPDX-License-Identifier: GPL-3.0-or-later
#include "RawBridge/ParallelRows.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace vt {

namespace {

constexpr int kMinRowsPerBand = 32;
constexpr unsigned kMaxThreads = 16;

}  // namespace

void parallelRows(int rows, const std::function<void(int begin, int end)>& body) {
    if (rows <= 0) {
        return;
    }
    const unsigned hardware = std::max(1u, std::min(std::thread::hardware_concurrency(), kMaxThreads));
    const int bands = std::max(1, std::min(int(hardware), rows / kMinRowsPerBand));
    if (bands == 1) {
        body(0, rows);
        return;
    }

    std::vector<std::exception_ptr> failures(static_cast<size_t>(bands));
    auto runBand = [&](int band) {
        const int begin = int(int64_t(rows) * band / bands);
        const int end = int(int64_t(rows) * (band + 1) / bands);
        try {
            body(begin, end);
        } catch (...) {
            failures[size_t(band)] = std::current_exception();
        }
    };

    std::vector<std::thread> threads;
    threads.reserve(size_t(bands - 1));
    try {
        for (int band = 1; band < bands; ++band) {
            threads.emplace_back(runBand, band);
        }
    } catch (...) {
        for (std::thread& t : threads) t.join();
        throw;
    }
    runBand(0);
    for (std::thread& t : threads) {
        t.join();
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
}

}  // namespace vt
