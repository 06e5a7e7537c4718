// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/Sqlite3Shell.h"

#include "support/BenchFiles.h"
#include "support/PeerTool.h"

#include <filesystem>
#include <fstream>

namespace vt::bench {

// Quotes text for SQL and times the sqlite3 shell over a script file. Folder, script and command
// are prepared with the clock paused, so the measured part is the shell's run. Doubling each quote
// turns it's into 'it''s'.
std::string sqlLiteral(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

bool timeSqlite3Script(benchmark::State& state, const std::string& script) {
    state.PauseTiming();
    const std::filesystem::path folder = freshFolder("sqlite3");
    { std::ofstream(folder / "rows.sql") << script; }
    // The temporary stream above closes at the end of its statement, so the script is flushed
    // before the shell opens it.
    PeerTool shell({"sqlite3", (folder / "shell.sqlite").string(), ".read " + (folder / "rows.sql").string()});
    shell.discardOutput();  // the shell prints the journal mode
    state.ResumeTiming();
    const PeerRun run = shell.run();
    if (!run.started) {
        state.SkipWithError("sqlite3 is not installed");
        return false;
    }
    state.PauseTiming();
    if (!run.succeeded()) state.SkipWithError("sqlite3 failed");
    std::filesystem::remove_all(folder);
    state.ResumeTiming();
    return true;
}

}  // namespace vt::bench
