// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vt::cloud::test {

// The cloud test helper started as a child with pipes on its standard input and output,
// and with environment variables replaced as given. With `errorsToOutput` its standard error
// goes to the same pipe as its output (for a program whose refusals are read, like psql's).
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                 bool errorsToOutput = false);
    ~ChildProcess();
    bool started() const { return pid_ > 0; }
    // One line of its output without the newline; empty at the end of its output.
    std::string readLine();
    void writeLine(const std::string& line);
    void kill9();
    // The exit status, or -signal when a signal ended it.
    int wait();

private:
    int pid_ = -1;
    int input_ = -1;
    std::FILE* output_ = nullptr;
    bool reaped_ = false;
    int status_ = 0;
};

}  // namespace vt::cloud::test
