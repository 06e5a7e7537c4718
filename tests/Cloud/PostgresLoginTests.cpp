// SPDX-License-Identifier: GPL-3.0-or-later
// The login itself, on a server whose logins are set up as the README says: a local user without
// a login opens as many connections as the server has sessions and stalls in each login. Nobody
// else is locked out, and the server lets each stalled connection go.
#include "ChildProcess.h"
#include "PostgresTestCluster.h"

#include "Cloud/Postgres/PgConnection.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// A namespace of its own: the unity build joins this file with the other Postgres tests.
namespace vt::cloud::test::login {
namespace {

namespace fs = std::filesystem;

std::string scalar(postgres::PgConnection& session, const std::string& sql) {
    auto st = session.prepare(sql);
    EXPECT_TRUE(st.step()) << sql << ": " << session.lastError();
    return st.isNull(0) ? std::string() : st.text(0);
}

// Not libpq: a plain socket to the server that sends the start of a login and then nothing.
class StalledLogin {
public:
    enum class Sends { nothing, halfAStartupPacket, aStartupPacket };

    StalledLogin(const fs::path& socketFolder, Sends sends, const std::string& role) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (socketFolder / ".s.PGSQL.5432").string();
        if (fd_ < 0 || path.size() >= sizeof address.sun_path) return;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return;
        connected_ = true;
        // Protocol 3.0, the role and a database, as libpq would send them.
        std::string body;
        auto putInt = [](std::string& out, std::uint32_t v) {
            for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
        };
        putInt(body, 196608);
        for (const std::string& part : {std::string("user"), role, std::string("database"), std::string("postgres")}) body += part + '\0';
        body += '\0';
        std::string packet;
        putInt(packet, static_cast<std::uint32_t>(body.size() + 4));
        packet += body;
        if (sends == Sends::halfAStartupPacket) packet.resize(packet.size() / 2);
        if (sends == Sends::nothing) packet.clear();
        sent_ = packet.empty() || ::send(fd_, packet.data(), packet.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(packet.size());
    }
    ~StalledLogin() {
        if (fd_ >= 0) ::close(fd_);
    }
    StalledLogin(const StalledLogin&) = delete;
    StalledLogin& operator=(const StalledLogin&) = delete;

    bool open() const { return connected_ && sent_; }
    // Waits (at most `bound`) until the server answers or lets the connection go; true when it has.
    bool answered(std::chrono::milliseconds bound) const {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(bound.count())) > 0;
    }
    // Reads what the server sent; true once it has closed the connection.
    bool letGo() {
        char buffer[512];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) continue;
            return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
        }
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool sent_ = false;
};

TEST(PostgresLogin, ConnectionsStalledInTheirLoginLockNobodyOut) {
    auto cluster = PostgresTestCluster::startedAsTheReadmeSays();
    ASSERT_TRUE(cluster->failure().empty()) << cluster->failure();
    const std::string connection = cluster->connectionString("postgres");
    const bool anotherAccount = ::geteuid() == 0;  // the server's own account plays the real user
    {
        auto admin = postgres::PgConnection::open(connection, cluster->superuser());
        ASSERT_TRUE(admin) << admin.error().message;
        if (anotherAccount) {
            ASSERT_TRUE((*admin)->exec("CREATE ROLE postgres LOGIN"));
        }
    }
    int sessions = 0;
    {
        auto admin = postgres::PgConnection::open(connection, cluster->superuser());
        ASSERT_TRUE(admin);
        sessions = std::stoi(scalar(**admin, "SHOW max_connections"));
    }

    // As many whole startup packets (for a role that is not the sender's) as the server has
    // sessions, the superuser's reserve included, each read once the server answers it or lets
    // it go; then as many connections again that send nothing or half a startup packet.
    std::vector<std::unique_ptr<StalledLogin>> stalled;
    for (int i = 0; i < sessions; ++i) {
        stalled.push_back(std::make_unique<StalledLogin>(cluster->socketFolder(), StalledLogin::Sends::aStartupPacket, "alice"));
        ASSERT_TRUE(stalled.back()->open()) << i << ": " << std::strerror(errno);
        ASSERT_TRUE(stalled.back()->answered(std::chrono::seconds(60))) << i;
    }
    for (int i = 0; i < sessions; ++i) {
        stalled.push_back(std::make_unique<StalledLogin>(
            cluster->socketFolder(), i % 2 ? StalledLogin::Sends::nothing : StalledLogin::Sends::halfAStartupPacket, "alice"));
        ASSERT_TRUE(stalled.back()->open()) << i << ": " << std::strerror(errno);
    }

    auto superuser = postgres::PgConnection::open(connection, cluster->superuser());
    ASSERT_TRUE(superuser) << "the superuser was locked out: " << superuser.error().message;
    EXPECT_EQ(scalar(**superuser, "SELECT 1"), "1");
    if (anotherAccount) {
        ChildProcess user({"/usr/sbin/runuser", "-u", "postgres", "--", (cluster->programs() / "psql").string(), "-h",
                           cluster->socketFolder().string(), "-p", "5432", "-d", "postgres", "-U", "postgres", "-Atc", "SELECT current_user"},
                          {{"PATH", "/usr/bin:/bin"}}, true);
        ASSERT_TRUE(user.started());
        const std::string answer = user.readLine();
        EXPECT_EQ(answer, "postgres") << "a user was locked out";
        user.wait();
    }

    // The server lets every stalled connection go, each after its login time at the latest.
    const auto bound = std::chrono::seconds(std::stoi(scalar(**superuser, "SELECT setting FROM pg_settings WHERE name = 'authentication_timeout'")));
    const auto giveUp = std::chrono::steady_clock::now() + 10 * bound;  // only ends a broken build
    for (std::size_t i = 0; i < stalled.size(); ++i) {
        while (!stalled[i]->letGo() && std::chrono::steady_clock::now() < giveUp) (void)stalled[i]->answered(bound);
        EXPECT_TRUE(stalled[i]->letGo()) << "connection " << i << " is still held";
    }
}

}  // namespace
}  // namespace vt::cloud::test::login
