// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreServer/Commands/StoreCommands.h"

#include "Cloud/Values/PhoneNumber.h"
#include "Platform/Foundation/ISO8601.h"
#include "Cloud/Postgres/StoreUpgrade.h"
#include "Platform/Files/Paths.h"
#include "StoreServer/Accounts/PostgresAccountRegistry.h"
#include "StoreServer/Accounts/SQLiteAccountRegistry.h"
#include "StoreServer/Accounts/Secrets.h"
#include "StoreServer/Server/StoreServer.h"
#include "StoreServer/Storage/EmbeddedStorageProvider.h"
#include "StoreServer/Storage/PostgresStorageProvider.h"
#include "StoreServer/Tls/SelfMadeCertificates.h"
#include "StoreProtocol/EnrolmentCode.h"
#include "Platform/Files/FileUtil.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <optional>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace vt::storeserver {

namespace {

// Runs the server program's command line. runStoreCommand() parses the words and options, opens
// the account registry and storage they name, and hands them to the command, which answers once
// or, for `serve`, runs until a signal. `upgrade` branches off before a store is opened. The
// result is the exit status: 0 for done, 1 when the registry refuses a request, 2 for a wrong
// command line or configuration, 3 when storage, files or the system fail. Enrolment codes made
// here carry the fingerprint of the same authority that `serve` uses.
constexpr auto enrolmentCodeLifetime = std::chrono::hours(24);
constexpr const char* usage =
    "usage: vantrel-store serve STORE [--config FILE] [--listen ADDRESS]... [--name HOST]...\n"
    "       vantrel-store user add NAME --email ADDRESS [--phone NUMBER] [--display-name NAME] STORE\n"
    "       vantrel-store user list STORE\n"
    "       vantrel-store user remove NAME STORE\n"
    "       vantrel-store device code NAME STORE\n"
    "       vantrel-store device list NAME STORE\n"
    "       vantrel-store device revoke NAME DEVICE STORE\n"
    "       vantrel-store upgrade --postgres CONNINFO [--server-role ROLE]\n"
    "STORE is --data DIR (the embedded store's folder) or --postgres CONNINFO (a PostgreSQL database;\n"
    "`serve` then keeps its certificates and uploads under way in --data DIR, by default\n"
    "~/.local/share/vantrel-store).\n";

// `words` holds what is not an option, in order: the command at 0, then a verb and its operands.
// `options` maps a name with its dashes to the values given for it, in order.
struct Arguments {
    std::vector<std::string> words;
    std::map<std::string, std::vector<std::string>> options;

    // For options that make sense once: the last value given wins. `--data /a --data /b` yields
    // /b.
    std::optional<std::string> option(const std::string& name) const {
        auto it = options.find(name);
        if (it == options.end() || it->second.empty()) return std::nullopt;
        return it->second.back();
    }
    // For options that may be repeated, such as --listen and --name; empty when there was none.
    std::vector<std::string> all(const std::string& name) const {
        auto it = options.find(name);
        return it == options.end() ? std::vector<std::string>() : it->second;
    }
};

std::optional<Arguments> parse(const std::vector<std::string>& arguments, std::ostream& err) {
    static const std::vector<std::string> known{"--data",  "--config", "--listen",   "--name",       "--email",
                                                "--phone", "--display-name", "--postgres", "--server-role"};
    Arguments parsed;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a.rfind("--", 0) != 0) {
            parsed.words.push_back(a);
            continue;
        }
        // Each option takes a value, so one at the end of the line is an error even when its name
        // is known.
        if (std::find(known.begin(), known.end(), a) == known.end() || i + 1 >= arguments.size()) {
            err << "vantrel-store: " << (i + 1 >= arguments.size() ? "missing value of " : "unknown option ") << a << "\n" << usage;
            return std::nullopt;
        }
        // The increment steps over the value, which is taken as it stands, even when it begins
        // with dashes.
        parsed.options[a].push_back(arguments[++i]);
    }
    return parsed;
}

// User names are data the storage keys on: plain, printable and short.
bool validUserName(const std::string& name) {
    // The size is counted in bytes. The cast below is needed because isalnum() is undefined for a
    // negative char, which bytes above 127 can be.
    if (name.empty() || name.size() > 64) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' || c == '@';
    });
}

// A check for slips, not of the full syntax: there must be something on both sides of the first @.
// For "a@" the @ is at 1 and the size is 2, so 1 + 1 < 2 fails. Refusing spaces and control
// characters also keeps tabs and line ends out of this column of `user list`.
bool validEmail(const std::string& email) {
    auto at = email.find('@');
    return at != std::string::npos && at > 0 && at + 1 < email.size() && email.size() <= 254 &&
           std::none_of(email.begin(), email.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)) || std::iscntrl(static_cast<unsigned char>(c)); });
}

std::string when(Date date) { return platform::formatISO8601(date); }

// Scripts can tell the two apart: 3 means the registry could not be read or written, 1 that it
// worked and said no, as for an unknown user.
int registryFailure(const RegistryError& error, std::ostream& err) {
    err << "vantrel-store: " << error.message << "\n";
    return error.failure == RegistryFailure::storage ? 3 : 1;
}

int userCommand(const Arguments& a, AccountRegistry& registry, std::ostream& out, std::ostream& err) {
    // The conditional makes a temporary string whose life the reference extends. A missing verb is
    // thus an empty one, which matches no branch and ends at the usage text.
    const std::string& verb = a.words.size() > 1 ? a.words[1] : std::string();
    if (verb == "add" && a.words.size() == 3) {
        // A missing option becomes an empty string, which the checks below refuse for the address
        // and allow for the phone number and display name.
        UserAccount user{a.words[2], a.option("--email").value_or(""), a.option("--phone").value_or(""),
                         a.option("--display-name").value_or("")};
        if (!validUserName(user.name)) {
            err << "vantrel-store: a user name is 1 to 64 letters, digits or . _ - @\n";
            return 2;
        }
        if (!validEmail(user.emailAddress)) {
            err << "vantrel-store: user add needs --email with an e-mail address\n";
            return 2;
        }
        // Normalizing serves only as the test here; the number goes to the registry as it was
        // typed.
        if (!user.phoneNumber.empty() && cloud::normalizedPhoneNumber(user.phoneNumber).empty()) {
            err << "vantrel-store: not a phone number: " << user.phoneNumber << "\n";
            return 2;
        }
        if (auto added = registry.addUser(user); !added) return registryFailure(added.error(), err);
        out << "Added " << user.name << " <" << user.emailAddress << ">"
            << (user.phoneNumber.empty() ? "" : " " + user.phoneNumber) << ". Give them a device code: vantrel-store device code "
            << user.name << "\n";
        return 0;
    }
    if (verb == "list" && a.words.size() == 2) {
        auto users = registry.users();
        if (!users) return registryFailure(users.error(), err);
        for (const auto& user : *users)
            out << user.name << "\t" << user.emailAddress << "\t" << user.phoneNumber << "\t" << user.displayName << "\n";
        return 0;
    }
    if (verb == "remove" && a.words.size() == 3) {
        if (auto removed = registry.removeUser(a.words[2]); !removed) return registryFailure(removed.error(), err);
        out << "Removed " << a.words[2] << "; their devices are signed out. What they stored stays in the store.\n";
        return 0;
    }
    err << usage;
    return 2;
}

// The fingerprint a device code carries: of the authority the server makes for itself in its
// data folder (made now when the server has not started yet). A server with a certificate of
// the administrator's gives none: its clients trust the system's authorities, or the file they
// are given.
Result<std::string> authorityFingerprint(const ServerConfiguration& config, const std::filesystem::path& data) {
    // An empty fingerprint is a valid answer, not a failure: the code is then printed without one.
    if (!config.certificate.empty()) return std::string();
    // The same "tls" folder that serveCommand() uses. Were the two to differ, codes would carry
    // the fingerprint of an authority the server does not show.
    auto authority = SelfMadeCertificates::ensureAuthority(data / "tls");
    if (!authority) return authority.error();
    auto pem = platform::readFile(*authority);
    if (!pem) return pem.error();
    auto fingerprint = storeprotocol::certificateFingerprint(*pem);
    if (!fingerprint) return Error{EIO, authority->string() + " holds no certificate"};
    return *fingerprint;
}

int deviceCommand(const Arguments& a, AccountRegistry& registry, const ServerConfiguration& config,
                  const std::filesystem::path& data, std::ostream& out, std::ostream& err) {
    const std::string& verb = a.words.size() > 1 ? a.words[1] : std::string();
    if (verb == "code" && a.words.size() == 3) {
        // Fetched before the code is stored, so a failure here leaves no code in the registry that
        // nobody was shown.
        auto fingerprint = authorityFingerprint(config, data);
        if (!fingerprint) {
            err << "vantrel-store: cannot read the server's authority: " << fingerprint.error().message << "\n";
            return 3;
        }
        // newEnrolmentCode() returns the code with its dashes; normalizing brings it to the form
        // its hash is kept of, so that what a user types later gives the same hash.
        const storeprotocol::EnrolmentCode code{Secrets::normalizedEnrolmentCode(Secrets::newEnrolmentCode()), *fingerprint};
        const Date expires = std::chrono::system_clock::now() + enrolmentCodeLifetime;
        // Only the hash of the code proper is stored, without the fingerprint. The plain code
        // exists nowhere but in the output below and cannot be shown again.
        if (auto added = registry.addEnrolmentCode(a.words[2], Secrets::hashed(code.code), expires); !added)
            return registryFailure(added.error(), err);
        out << code.text() << "\n"
            << "Enrolment code for " << a.words[2] << ": it signs in one device, until " << when(expires) << ".\n";
        if (!fingerprint->empty())
            out << "It carries the fingerprint of the server's authority (SHA-256 " << storeprotocol::fingerprintText(*fingerprint)
                << "): the device trusts the server only when it shows that authority.\n";
        out << "On that device: vantrel-synctool enrol ADDRESS CODE, or \"Connect to a server\u2026\" in Vantrel's Sync settings.\n";
        return 0;
    }
    if (verb == "list" && a.words.size() == 3) {
        auto devices = registry.devices(a.words[2]);
        if (!devices) return registryFailure(devices.error(), err);
        for (const auto& d : *devices)
            out << d.id << "\t" << d.name << "\tenrolled " << when(d.created) << "\t"
                << (d.lastSeen ? "last seen " + when(*d.lastSeen) : std::string("never seen")) << "\t"
                << (d.revoked ? "revoked" : "active") << "\n";
        return 0;
    }
    if (verb == "revoke" && a.words.size() == 4) {
        if (auto revoked = registry.revokeDevice(a.words[2], a.words[3]); !revoked) return registryFailure(revoked.error(), err);
        out << "Revoked " << a.words[3] << " of " << a.words[2] << ".\n";
        return 0;
    }
    err << usage;
    return 2;
}

// The read end is at 0, the write end at 1. Global because a signal handler gets no argument
// through which it could reach them.
int stopPipe[2] = {-1, -1};

// Runs in the middle of whatever the thread was doing, so it keeps to write(), which is allowed in
// a signal handler, and puts errno back for the interrupted code.
extern "C" void writeStopByte(int) {
    const int saved = errno;
    const char byte = 1;
    (void)!::write(stopPipe[1], &byte, 1);
    errno = saved;
}

std::vector<std::string> defaultCertificateNames() {
    // Zeroed and offered one byte short, so the name ends in a zero even when gethostname() cuts
    // it, which need not add one itself.
    char host[256] = {};
    std::vector<std::string> names;
    if (::gethostname(host, sizeof host - 1) == 0 && host[0]) names.push_back(host);
    names.push_back("localhost");
    names.push_back("127.0.0.1");
    names.push_back("::1");
    return names;
}

int serveCommand(const Arguments& a, ServerConfiguration config, const std::filesystem::path& data,
                 std::shared_ptr<AccountRegistry> registry, std::shared_ptr<StorageProvider> storage, std::ostream& out,
                 std::ostream& err) {
    // Addresses on the command line replace those of the configuration; they are not added to
    // them. The default applies when neither gives any.
    if (auto listen = a.all("--listen"); !listen.empty()) config.listen = listen;
    if (config.listen.empty()) config.listen = {"0.0.0.0:8443"};
    // A certificate is made only when at least one address is not a "unix:" socket, and only when
    // the configuration names none.
    const bool tcp = std::any_of(config.listen.begin(), config.listen.end(), [](const auto& l) { return l.rfind("unix:", 0) != 0; });
    if (tcp && config.certificate.empty()) {
        auto names = a.all("--name");
        auto made = SelfMadeCertificates::ensure(data / "tls", names.empty() ? defaultCertificateNames() : names);
        if (!made) {
            err << "vantrel-store: cannot make a certificate: " << made.error().message << "\n";
            return 3;
        }
        config.certificate = made->certificate;
        config.key = made->key;
        auto pem = platform::readFile(made->authority);
        // Only for the message: when the authority cannot be read here, the line is printed
        // without a fingerprint and the server still starts.
        auto fingerprint = pem ? storeprotocol::certificateFingerprint(*pem) : std::nullopt;
        out << "vantrel-store: the server's own authority is " << made->authority.string()
            << (fingerprint ? " (SHA-256 " + storeprotocol::fingerprintText(*fingerprint) + ")" : std::string())
            << "; device codes carry its fingerprint\n";
    }

    // Each connection costs a descriptor or two; the bounds per address and the sign-in time,
    // not the soft limit of open files, decide how many there are.
    rlimit files{};
    // A process may raise its soft limit up to the hard one without privileges. When that fails
    // the server goes on with the limit it has.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }

    // SIGINT and SIGTERM stop the server in order. Threads that started before this one could
    // block them (the dispatch pools start before main) may take them, so the handler only
    // writes to a pipe, and a thread of ours reads it.
    if (::pipe2(stopPipe, O_CLOEXEC) != 0) {
        err << "vantrel-store: cannot set up the stop signals\n";
        return 3;
    }
    // Installed after the pipe exists and before the server starts. A signal that comes while it
    // is starting leaves its byte in the pipe, and the stopper thread finds it there as soon as it
    // runs.
    struct sigaction onStop{};
    onStop.sa_handler = writeStopByte;
    onStop.sa_flags = SA_RESTART;
    sigemptyset(&onStop.sa_mask);
    ::sigaction(SIGINT, &onStop, nullptr);
    ::sigaction(SIGTERM, &onStop, nullptr);

    // `registry` and `storage` are moved into the server here and are empty afterwards; `config`
    // is copied.
    auto server = StoreServer::start({config, std::move(registry), std::move(storage), data / "staging"});
    if (!server) {
        err << "vantrel-store: " << server.error().message << "\n";
        return 3;
    }
    for (const auto& address : (*server)->addresses()) out << "vantrel-store: listening on " << address << "\n";
    // The thread blocks below for as long as the server runs, so buffered lines would otherwise
    // not reach whoever waits for the addresses.
    out.flush();
    // Sleeps in read() until the handler writes its byte, trying again when a signal interrupts
    // the call, and then calls shutdown() from an ordinary thread, where it may take locks and
    // allocate.
    std::thread stopper([&] {
        char byte = 0;
        while (::read(stopPipe[0], &byte, 1) < 0 && errno == EINTR) {
        }
        (*server)->shutdown();
    });
    (*server)->wait();
    // The thread uses `server` by reference, so it has to end before `server` is destroyed at the
    // return; destroying a std::thread that is not joined would also end the process.
    stopper.join();
    return 0;
}

// Brings a PostgreSQL store (of any earlier version) to the server's, or sets one up.
int upgradeCommand(const Arguments& a, std::ostream& out, std::ostream& err) {
    auto connection = a.option("--postgres");
    // Exactly one word, the command itself, is allowed: a stray operand is refused before the
    // database is touched.
    if (!connection || a.words.size() != 1) {
        err << "vantrel-store: upgrade needs --postgres CONNINFO (and runs as a superuser of the database server)\n" << usage;
        return 2;
    }
    auto done = cloud::postgres::StoreUpgrade::run({*connection, {}, a.option("--server-role").value_or("")});
    if (!done) {
        err << "vantrel-store: " << done.error().message << "\n";
        return 3;
    }
    for (const auto& line : *done) out << line << "\n";
    return 0;
}

}  // namespace

// Expects the arguments without the program's name, as the first word is taken for the command.
int runStoreCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    auto parsed = parse(arguments, err);
    if (!parsed) return 2;
    const Arguments& a = *parsed;
    const std::string& command = a.words.empty() ? std::string() : a.words[0];
    // Comes before a store is opened, as this command may be what sets the store up.
    if (command == "upgrade") return upgradeCommand(a, out, err);
    // Checked before anything is opened, so a mistyped command creates no folder or registry.
    if (command != "serve" && command != "user" && command != "device") {
        err << usage;
        return 2;
    }
    auto data = a.option("--data");
    auto postgres = a.option("--postgres");
    if (!data && !postgres) {
        err << "vantrel-store: " << command << " needs --data DIR (the store's folder) or --postgres CONNINFO\n";
        return 2;
    }
    // The configuration's bounds reach the storage too: a PostgreSQL store keeps them in its
    // functions, in each of the server's sessions.
    ServerConfiguration config;
    if (auto file = a.option("--config")) {
        auto loaded = ServerConfiguration::load(*file);
        if (!loaded) {
            err << "vantrel-store: " << loaded.error().message << "\n";
            return 2;
        }
        config = std::move(*loaded);
    }
    std::shared_ptr<AccountRegistry> registry;
    std::shared_ptr<StorageProvider> storage;
    // When both are given, PostgreSQL holds the store and --data is just the folder beside it.
    if (postgres) {
        // The database keeps the accounts too: the folder only holds the server's certificates
        // and the uploads under way.
        auto opened = PostgresStorageProvider::open(*postgres, config.limits);
        if (!opened) {
            err << "vantrel-store: " << opened.error().text() << "\n";
            return 3;
        }
        // Has to come before the next line, which moves the provider out of `opened`.
        registry = std::make_shared<PostgresAccountRegistry>((*opened)->store(cloud::Environment::production));
        storage = std::move(*opened);
        // Filled in for `user` and `device` as well, because *data is read below for every
        // command; `device code` looks for the authority there.
        if (!data) data = (platform::Paths::applicationSupport() / "vantrel-store").string();
    } else {
        // Creates the folder and an empty registry when there are none, so a first `user add`
        // works before the server has ever run.
        auto opened = SQLiteAccountRegistry::open(*data);
        if (!opened) return registryFailure(opened.error(), err);
        registry = std::move(*opened);
        storage = std::make_shared<EmbeddedStorageProvider>(*data);
    }
    // These two borrow the registry by reference and finish before it is released; `serve` takes
    // ownership of registry and storage.
    if (command == "user") return userCommand(a, *registry, out, err);
    if (command == "device") return deviceCommand(a, *registry, config, *data, out, err);
    if (a.words.size() != 1) {
        err << usage;
        return 2;
    }
    return serveCommand(a, std::move(config), *data, std::move(registry), std::move(storage), out, err);
}

}  // namespace vt::storeserver
