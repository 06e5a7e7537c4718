// SPDX-License-Identifier: GPL-3.0-or-later
// The main of every benchmark program: the library's own, except that a row that could not be
// measured (a peer tool missing, a fixture that failed) makes the program fail. A run that
// prints an error row and exits 0 reads as measured to whoever looks only at the result.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

class UnmeasuredRowsReporter final : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) ++unmeasured_;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    int unmeasured() const { return unmeasured_; }

private:
    int unmeasured_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const bool terminal = ::isatty(STDOUT_FILENO) != 0;
    UnmeasuredRowsReporter reporter(terminal ? benchmark::ConsoleReporter::OO_Defaults
                                             : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.unmeasured() > 0) {
        std::fprintf(stderr, "%d row(s) could not be measured: see the errors above\n", reporter.unmeasured());
        return 1;
    }
    return 0;
}
