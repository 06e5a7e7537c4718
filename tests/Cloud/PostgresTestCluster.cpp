// SPDX-License-Identifier: GPL-3.0-or-later
#include "PostgresTestCluster.h"

#include "Cloud/Postgres/PgConnection.h"
#include "Cloud/Postgres/PostgresBackend.h"
#include "Cloud/Postgres/PostgresStore.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// Runs a private PostgreSQL server for tests, reached only through a Unix socket in a temporary
// folder, and hands out databases on it. The constructor finds the server programs, sets up a data
// folder, starts the server and, unless the README's logins were asked for, fills a template
// database with the cloud schema. Tests take copies of it with newDatabase, open users on them and
// return them to dropDatabase, which empties them for reuse. Setup errors stay in failure_, which
// newDatabase and ensureUser check first. A child process cleans up if the test process dies.
extern char** environ;

namespace vt::cloud::test {

namespace fs = std::filesystem;

namespace {

// Nothing may stay connected to this database: PostgreSQL refuses to copy a template that has
// other sessions.
constexpr const char* templateDatabase = "vt_template";
constexpr int port = 5432;  // alone in its private socket folder

// Debian keeps the server programs off PATH, under /usr/lib/postgresql/<major>/bin.
fs::path findServerPrograms() {
    // Majors are compared as numbers, so 10 beats 9. A folder name that is not a number counts as
    // 0 and loses to a real version. Without the parent folder the loop does not run, and the
    // empty path tells the constructor that nothing is installed.
    fs::path best;
    int bestMajor = -1;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        const std::string name = entry.path().filename().string();
        int major = std::atoi(name.c_str());
        if (major > bestMajor && fs::exists(entry.path() / "bin" / "initdb", ec) && fs::exists(entry.path() / "bin" / "pg_ctl", ec)) {
            bestMajor = major;
            best = entry.path() / "bin";
        }
    }
    return best;
}

std::string readText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// Built on the first call and destroyed at normal process exit. A failed setup is not tried again:
// each later call returns the same cluster with its failure_ set.
PostgresTestCluster& PostgresTestCluster::shared() {
    static PostgresTestCluster cluster(Logins::withoutPassword);
    return cluster;
}

// Each call starts a server of its own in a new folder. The result is not null even when the setup
// fails, so the caller has to look at failure().
std::unique_ptr<PostgresTestCluster> PostgresTestCluster::startedAsTheReadmeSays() {
    return std::unique_ptr<PostgresTestCluster>(new PostgresTestCluster(Logins::asTheReadmeSays));
}

PostgresTestCluster::PostgresTestCluster(Logins logins) : logins_(logins), superuser_(adminRole) {
    if (logins_ == Logins::asTheReadmeSays) {
        // Here the superuser is named after the account that runs the tests. initdb creates the
        // role under that name and adminExec logs in with it.
        const passwd* me = ::getpwuid(::geteuid());
        superuser_ = me ? me->pw_name : "";
    }
    binaries_ = findServerPrograms();
    if (binaries_.empty()) {
        failure_ = "the PostgreSQL server programs (initdb, pg_ctl) are not installed under /usr/lib/postgresql/<major>/bin; "
                   "install the postgresql package (scripts/install-deps does)";
        return;
    }
    if (!create()) return;
    if (!start()) return;
    // A cluster with the README's logins ends here, with neither the template nor serverRole, so
    // newDatabase and openUser are for the other kind only.
    if (logins_ == Logins::asTheReadmeSays) return;
    // The schema goes into a template once; each test copies it.
    std::string error = adminExec("postgres", std::string("CREATE DATABASE ") + templateDatabase);
    // Both environments get their schema in the same template. The search_path sends the
    // unqualified names of the SQL text into that schema, and it lasts only for this connection.
    // Stopping at the first error keeps its message.
    for (auto environment : {Environment::development, Environment::production}) {
        if (!error.empty()) break;
        const std::string schema = postgres::PostgresBackend::schemaName(environment);
        error = adminExec(templateDatabase, "CREATE SCHEMA " + schema + "; SET search_path TO " + schema + ";\n" + readText(VT_CLOUD_SCHEMA_SQL));
    }
    // Has to follow the schema: IN ROLE needs vantrel_server to exist, and a newly made cluster
    // does not have it. Roles belong to the whole cluster, so once is enough for all the copies.
    if (error.empty()) error = adminExec("postgres", std::string("CREATE ROLE ") + serverRole + " LOGIN IN ROLE vantrel_server");
    if (!error.empty()) failure_ = "cannot install the cloud schema: " + error;
}

PostgresTestCluster::~PostgresTestCluster() {
    if (running_) stop();
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
}

bool PostgresTestCluster::create() {
    // mkdtemp writes the real name over the X characters in this buffer. folder_ is set only after
    // that worked, so the destructor never removes a folder that was not created here.
    std::string pattern = (fs::temp_directory_path() / "vantrel-pg-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        failure_ = "cannot create a folder for the test cluster";
        return false;
    }
    folder_ = pattern;
    // The PostgreSQL server programs refuse to run as root, so runServerProgram switches to
    // postgres. mkdtemp lets only the owner in, hence the change of owner before initdb.
    if (::geteuid() == 0) {
        const passwd* user = ::getpwnam("postgres");
        if (!user || ::chown(folder_.c_str(), user->pw_uid, user->pw_gid) != 0) {
            failure_ = "running as root needs the postgres system user to own the test cluster";
            return false;
        }
    }
    // With trust every local connection gets in without a password. That stays so for the shared
    // cluster; for the README's logins pg_hba.conf is replaced below.
    if (int status = runServerProgram("initdb", {"-D", (folder_ / "data").string(), "-A", "trust", "-U", superuser_, "--no-sync",
                                                 "-E", "UTF8", "--locale=C"});
        status != 0) {
        failure_ = "initdb failed (status " + std::to_string(status) + "), see " + (folder_ / "server.log").string();
        return false;
    }
    // The README's server settings, as its text stands (copied: the server's user may not read
    // the checkout). Then only the private socket folder, no TCP port; durability does not
    // matter here.
    const fs::path resources = fs::path(VT_CLOUD_SCHEMA_SQL).parent_path();
    // Appended, because PostgreSQL uses the last value of a setting that appears twice: the lines
    // from here override initdb's defaults, and the socket folder and port override the README's
    // text too.
    std::ofstream conf(folder_ / "data" / "postgresql.conf", std::ios::app);
    conf << "\n" << readText(resources / "postgresql-server.conf") << "\nunix_socket_directories = '" << folder_.string()
         << "'\nlisten_addresses = ''\nport = " << port << "\nfsync = off\nsynchronous_commit = off\nfull_page_writes = off\n";
    // Many tests share one cluster and its sessions.
    if (logins_ == Logins::withoutPassword) conf << "max_connections = 200\n";
    if (logins_ == Logins::asTheReadmeSays) {
        // Truncated, not appended to: the first matching line of pg_hba.conf decides, so initdb's
        // trust lines would otherwise still win. Writing into the existing file also keeps its
        // owner, the server's user.
        std::ofstream hba(folder_ / "data" / "pg_hba.conf", std::ios::trunc);
        hba << readText(resources / "pg_hba.conf");
        if (!hba.flush()) return false;
    }
    return static_cast<bool>(conf.flush());
}

// Runs the program to its end and returns its exit status, or -1 if it could not be spawned or
// waited for, or was ended by a signal. As root, "initdb" becomes runuser -u postgres --
// <binaries>/initdb followed by the arguments.
int PostgresTestCluster::runServerProgram(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv;
    if (::geteuid() == 0) argv = {"/usr/sbin/runuser", "-u", "postgres", "--"};
    argv.push_back((binaries_ / program).string());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of argv, which must not change from here until the
    // spawn.
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (folder_ / "server.log").string();
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
    // Comes after the log is opened as 1, since the actions run in order; errors then land in the
    // same log as normal output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The server's user may not enter the test's working folder.
    posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());
    pid_t pid = -1;
    int spawned = ::posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait while the program is still running, so only other errors
    // give up.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool PostgresTestCluster::start() {
    // pg_ctl -w waits for the server, at most -t seconds.
    const fs::path data = folder_ / "data";
    if (runServerProgram("pg_ctl", {"-D", data.string(), "-l", (folder_ / "postgres.log").string(), "-w", "-t", "60", "start"}) != 0) {
        failure_ = "the test PostgreSQL server did not start, see " + (folder_ / "postgres.log").string();
        return false;
    }
    running_ = true;
    // One watcher serves the whole life of the object, also when the server is stopped and started
    // again. If it could not be launched, the next start tries again.
    if (!watching_) watchForTheEnd();
    return true;
}

void PostgresTestCluster::watchForTheEnd() {
    // A child waits for this process to end, however it ends, then stops the server and
    // removes its folder, so that a crashed test leaves no server behind.
    int pipeEnds[2];
    // Close-on-exec matters here: a server or other program that inherited the write end would
    // hold the pipe open, and the watcher would not notice the end of this process. Without a pipe
    // the tests simply run unwatched.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return;
    // The read loop ends at end of file, which the kernel delivers once the write end is closed,
    // even after a crash or SIGKILL. The "sh" fills $0, so $1 is pg_ctl, $2 the data folder and $3
    // the folder to remove. An immediate stop skips the orderly shutdown, as the data is deleted
    // next.
    std::vector<std::string> args{"/bin/sh", "-c",
                                  "while read -r line; do :; done; "
                                  "if [ \"$(id -u)\" = 0 ]; then runuser -u postgres -- \"$1\" -D \"$2\" -m immediate stop; "
                                  "else \"$1\" -D \"$2\" -m immediate stop; fi; rm -rf \"$3\"",
                                  "sh", (binaries_ / "pg_ctl").string(), (folder_ / "data").string(), folder_.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate does not carry the close-on-exec flag, so the watcher keeps just this read
    // end, as its standard input.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // Its own process group, so that a signal to the test's group does not end it early.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Without this flag the group set below is ignored; the 0 there means a new group numbered
    // after the child itself.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    if (::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) == 0) watching_ = true;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[0]);
    // The write end stays open (and unused) until this process ends.
    if (!watching_) ::close(pipeEnds[1]);
}

// A fast stop disconnects the open sessions instead of waiting for them. If it fails, running_
// stays true and the destructor tries once more. The data folder stays, so start() can follow.
bool PostgresTestCluster::stop() {
    const fs::path data = folder_ / "data";
    const bool stopped = runServerProgram("pg_ctl", {"-D", data.string(), "-m", "fast", "-w", "-t", "60", "stop"}) == 0;
    if (stopped) running_ = false;
    return stopped;
}

// Returns an empty string on success, otherwise the error message. Each call has its own
// connection, so settings such as search_path do not carry over to the next.
std::string PostgresTestCluster::adminExec(const std::string& database, const std::string& sql) {
    auto db = postgres::PgConnection::open(connectionString(database), superuser_);
    if (!db) return db.error().message;
    auto status = (*db)->exec(sql);
    return status ? std::string() : status.error().message;
}

std::string PostgresTestCluster::connectionString(const std::string& database) const {
    // libpq takes a host that begins with a slash as the folder of the socket. The role is not
    // part of the string; it is passed to open separately.
    return "host=" + folder_.string() + " port=" + std::to_string(port) + " dbname=" + database;
}

fs::path PostgresTestCluster::socketFile() const { return folder_ / (".s.PGSQL." + std::to_string(port)); }

// Prefers a database that dropDatabase has emptied, and copies the template only when there is
// none. An empty name means failure, and as failure_ then stays set, all later calls return an
// empty name too.
std::string PostgresTestCluster::newDatabase() {
    if (!failure_.empty()) return {};
    if (!spare_.empty()) {
        std::string name = spare_.back();
        spare_.pop_back();
        return name;
    }
    std::string name = "vt_" + std::to_string(++nextDatabase_);
    // Sent apart from the statements below because CREATE DATABASE cannot run in a transaction,
    // and PostgreSQL treats several statements sent together as one.
    std::string error = adminExec("postgres", "CREATE DATABASE " + name + " TEMPLATE " + templateDatabase);
    // A copy does not inherit the template's database privileges, so anyone could connect and
    // make temporary objects in it again.
    if (error.empty())
        error = adminExec("postgres", "REVOKE CONNECT, TEMPORARY ON DATABASE " + name + " FROM PUBLIC; GRANT CONNECT ON DATABASE " + name +
                                          " TO vantrel_server, vantrel_gallery");
    if (!error.empty()) {
        failure_ = "cannot create a test database: " + error;
        return {};
    }
    return name;
}

void PostgresTestCluster::dropDatabase(const std::string& name) {
    // An empty name is what newDatabase returns on failure, so it can be passed here unchecked.
    if (name.empty() || !running_) return;
    // Emptying a database is much quicker than making a new one, so the next test reuses it.
    std::string sql = "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid();"
                      "SELECT lo_unlink(oid) FROM pg_largeobject_metadata;";
    // The other sessions are ended first, as TRUNCATE would wait for their locks. A table added to
    // the schema belongs in this list as well: unless CASCADE reaches it, its rows would show up
    // in the next test. RESTART IDENTITY sets the tables' own sequences back, and the public
    // default zone is put in again after the truncation.
    for (auto environment : {Environment::development, Environment::production}) {
        const std::string schema = postgres::PostgresBackend::schemaName(environment);
        sql += "TRUNCATE " + schema + ".users, " + schema + ".identities, " + schema + ".zones, " + schema + ".shares, " + schema +
               ".share_participants, " + schema + ".shared_zone_removals, " + schema + ".records, " + schema + ".tombstones, " + schema +
               ".record_assets, " + schema + ".record_refs, " + schema + ".record_references, " + schema + ".assets, " + schema + ".asset_uploads, " + schema +
               ".asset_uploaders, " + schema + ".blob_holdings, " + schema + ".blob_releases, " + schema + ".directory_finds, " + schema +
               ".withheld_signals, " + schema + ".db_changes, " + schema + ".verified_addresses, " + schema +
               ".directory_budgets, " + schema + ".quota_turns, " + schema + ".server_users, " + schema + ".server_devices, " + schema +
               ".server_enrolment_codes, " + schema + ".server_secrets RESTART IDENTITY CASCADE;"
               // The users' look-up budgets go with their rows.
               "DO $$ DECLARE s regclass; BEGIN FOR s IN SELECT c.oid FROM pg_class c WHERE c.relkind = 'S' AND "
               "c.relnamespace = '" + schema + "'::regnamespace AND c.relname LIKE 'directory\\_budget\\_%' LOOP "
               "EXECUTE format('DROP SEQUENCE %s', s); END LOOP; END $$;"
               "INSERT INTO " + schema + ".zones (scope, owner, name) VALUES (1, '_public', '_defaultZone');";
    }
    // Only a database that was emptied without error is reused. Otherwise it is dropped, with
    // FORCE ending any sessions left, and its number is not given out again.
    if (adminExec(name, sql).empty()) spare_.push_back(name);
    else (void)adminExec("postgres", "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
}

std::string PostgresTestCluster::verifyAddresses(const std::string& database, const std::string& user, const std::string& email,
                                          const std::string& phone) {
    // Adds the user where missing, so callers need not have opened the user before. Returns an
    // empty string or the first error.
    if (auto error = ensureUser(database, user); !error.empty()) return error;
    auto db = postgres::PgConnection::open(connectionString(database), adminRole);
    if (!db) return db.error().message;
    for (auto environment : {Environment::development, Environment::production}) {
        const std::string schema = postgres::PostgresBackend::schemaName(environment);
        auto verified = (*db)->prepare("SELECT " + schema + ".vt_verify_address(?, ?)");
        verified.bind(1, user).bind(2, email);
        if (!verified.run()) return (*db)->lastError();
        // The phone number is optional: with an empty one, only the email is verified, in both
        // environments.
        if (phone.empty()) continue;
        auto number = (*db)->prepare("SELECT " + schema + ".vt_verify_phone(?, ?)");
        number.bind(1, user).bind(2, phone);
        if (!number.run()) return (*db)->lastError();
    }
    return {};
}

// Opens a new store as serverRole on the development schema and returns its backend for the user.
// A given connection string replaces the cluster's own for the store only; the user is still added
// through the cluster's own connection to the named database.
CloudResult<std::shared_ptr<postgres::PostgresBackend>> PostgresTestCluster::openUser(const std::string& database, const std::string& user,
                                                                                  const DirectoryEntry& entry, const std::string& connection) {
    if (auto error = ensureUser(database, user); !error.empty()) return CloudError(ErrorCode::serviceUnavailable, error);
    auto store = postgres::PostgresStore::open({connection.empty() ? connectionString(database) : connection, serverRole, Environment::development});
    if (!store) return store.error();
    return (*store)->backendFor(user, entry);
}

std::string PostgresTestCluster::ensureUser(const std::string& database, const std::string& user) {
    if (!failure_.empty()) return failure_;
    auto db = postgres::PgConnection::open(connectionString(database), adminRole);
    if (!db) return db.error().message;
    for (auto environment : {Environment::development, Environment::production}) {
        const std::string schema = postgres::PostgresBackend::schemaName(environment);
        // Can be repeated: for a user already in server_users the WHERE leaves no row, so
        // vt_add_user is not called. ?1 refers to the first parameter again, so a single bind
        // fills both places.
        auto added = (*db)->prepare("SELECT " + schema + ".vt_add_user(?) WHERE NOT EXISTS (SELECT 1 FROM " + schema +
                                    ".server_users WHERE name = ?1)");
        added.bind(1, user);
        if (!added.run()) return (*db)->lastError();
    }
    return {};
}

}  // namespace vt::cloud::test
