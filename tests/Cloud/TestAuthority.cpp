// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestAuthority.h"

#include "support/TestEnvironment.h"

#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace vt::cloud::test {

namespace {

// Runs the program with the arguments as given (no shell); true when it exits with 0.
bool run(const std::vector<std::string>& arguments) {
    // The child leaves only through execvp or _exit, so it never returns into the test program's
    // code.
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        // The pointers borrow the caller's strings, which stay valid in the child until execvp
        // replaces it.
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // openssl reports progress on standard error: keep the test output clean.
        if (FILE* null = std::fopen("/dev/null", "w")) ::dup2(::fileno(null), STDERR_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    // A failed fork is caught first, since waitpid with -1 would wait for any child.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
    // Death by a signal counts as failure, as does the 127 of a program that could not be started.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TestAuthority TestAuthority::make(const std::filesystem::path& folder) {
    TestAuthority made;
    const auto path = [&](const char* name) { return (folder / name).string(); };
    vt::test::writeFile(folder / "server.ext", "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    // The order matters: the last step signs server.csr from the second with ca.pem and ca.key
    // from the first, adding the names in server.ext.
    const std::vector<std::vector<std::string>> steps = {
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
         "-subj", "/CN=Vantrel test authority", "-keyout", path("ca.key"), "-out", path("ca.pem")},
        {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj",
         "/CN=localhost", "-keyout", path("server.key"), "-out", path("server.csr")},
        {"openssl", "x509", "-req", "-in", path("server.csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
         "-CAcreateserial", "-days", "2", "-extfile", path("server.ext"), "-out", path("server.pem")},
    };
    for (const auto& step : steps) {
        if (!run(step)) {
            // step[1] is the subcommand, so either of the first two steps gives "openssl req
            // failed" and the last "openssl x509 failed".
            made.failure = "openssl " + step[1] + " failed";
            return made;
        }
    }
    // Only the path is kept here, so the folder must outlast its use; the server's certificate and
    // key are read into memory.
    made.authorityFile = folder / "ca.pem";
    made.serverCertificate = vt::test::readFile(folder / "server.pem");
    made.serverKey = vt::test::readFile(folder / "server.key");
    return made;
}

}  // namespace vt::cloud::test
