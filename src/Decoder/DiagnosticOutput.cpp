// SPDX-License-Identifier: GPL-3.0-or-later
#include "Decoder/DiagnosticOutput.h"

#include <cerrno>
#include <unistd.h>

namespace vt {

// Appends the newline before writing, resumes after a partial or interrupted write, and gives up
// silently on other errors, so callers never see a failure.
void printDiagnosticLine(const std::string& line) {
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += std::size_t(n);
    }
}

}  // namespace vt
