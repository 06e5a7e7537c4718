// SPDX-License-Identifier: GPL-3.0-or-later
// The public gallery server against nginx serving the same bytes as static files, in the
// same run: time to the first byte of a 1000-photo page (as the server keeps it rendered,
// against a saved copy of it) and asset throughput, one stream at a time and under wrk with
// many connections. Both run on 127.0.0.1; nginx and wrk are measuring tools only
// (`scripts/install-deps --bench` installs them): without them those rows fail the program.
#include "Cloud/Embedded/EmbeddedBackend.h"
#include "Platform/Foundation/UUID.h"

#include "support/PeerTool.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace vt;
using Clock = std::chrono::steady_clock;

constexpr int photoCount = 1000;
// 8 MiB, or 8388608 bytes. assetStream treats a reply smaller than this as incomplete.
constexpr std::size_t assetBytes = 8 * 1024 * 1024;

// The folder is made on the first call and then shared by the store, the servers' homes and the
// nginx site.
fs::path scratch() {
    // Never destroyed: the exit handler that removes it runs after static destructors would.
    static const fs::path* folder = [] {
        // mkdtemp replaces the X characters in place, so it needs a writable string.
        std::string templ = (fs::temp_directory_path() / "vantrel-bench-XXXXXX").string();
        auto* made = new fs::path(::mkdtemp(templ.data()));
        // Exit handlers run in reverse order of registration. Fixture calls scratch() before it
        // registers its own handler, so the servers are told to stop before their folder is
        // removed.
        std::atexit([] { std::error_code ec; fs::remove_all(scratch(), ec); });
        return made;
    }();
    return *folder;
}

// Creates missing parent folders, so callers can name deep paths, and replaces a file that is
// already there.
void writeFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// A JPEG signature over incompressible bytes, so neither side can take a short cut.
std::string photoBytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    // A fixed seed gives the same bytes on each run; callers pass different seeds so that the
    // files differ from one another.
    std::mt19937 random(seed);
    for (auto& c : bytes) c = static_cast<char>(random());
    bytes[0] = char(0xFF), bytes[1] = char(0xD8), bytes[2] = char(0xFF), bytes[3] = char(0xE0);
    return bytes;
}

// Binding to port 0 lets the kernel pick a free port, and getsockname reads the choice back. The
// socket is closed again so that nginx can bind the number, which has to be known when its
// configuration is written.
int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// One GET over a fresh connection: the time to the first byte of the answer, and its size.
struct Fetch {
    // Counted from just before the request is sent, so the time to connect is left out.
    double firstByteSeconds = 0;
    // Everything received, response headers included.
    std::size_t bytes = 0;
    // Stays false unless the first piece received begins with a 200 status line.
    bool ok = false;
};
// Reads until the server closes the connection. A refused connection returns a Fetch that is not
// ok, which the wait for nginx in Fixture relies on.
Fetch get(int port, const std::string& path) {
    Fetch fetch;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return fetch;
    }
    // "Connection: close" is what ends the receive loop below: on a connection kept alive, recv
    // would go on waiting after the last byte.
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    const auto start = Clock::now();
    (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // 256 KiB a piece, so the 8 MiB asset takes at least 32 calls of recv.
    std::vector<char> buffer(1 << 18);
    bool first = true;
    for (;;) {
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        // 0 means the server closed the connection and a negative value is an error; both end the
        // reading, and the size tells the caller what arrived.
        if (n <= 0) break;
        if (first) {
            fetch.firstByteSeconds = std::chrono::duration<double>(Clock::now() - start).count();
            first = false;
            fetch.ok = std::string_view(buffer.data(), static_cast<std::size_t>(n)).rfind("HTTP/1.1 200", 0) == 0;
        }
        fetch.bytes += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return fetch;
}

// The store, both servers and the paths they answer; made once for the whole run.
struct Fixture {
    // Not empty when the setup stopped early; portOf then skips the row with this text.
    std::string error;
    std::string pagePath;
    // The same path works on both servers, because the nginx site copies the gallery's URL layout.
    std::string assetPath;
    int galleryPort = 0;
    // A second instance of the same server over the same store, with higher limits per client
    // address; only a wrk row uses it.
    int galleryOneAddressPort = 0;
    int nginxPort = 0;  // 0: nginx is not there
    pid_t gallery = -1;
    pid_t galleryOneAddress = -1;
    pid_t nginx = -1;

    // The first benchmark that asks for a port pays for the whole setup, which happens before its
    // timed loop starts.
    static Fixture& shared() {
        static Fixture fixture;
        return fixture;
    }

private:
    // The order matters: the store is filled first, then the gallery servers start, then the page
    // is fetched from one of them for nginx to serve. A failure in the store or the gallery
    // servers sets error and returns; a missing nginx only leaves its port at 0.
    Fixture() {
        // Writing to a pipe or socket whose other end is gone then returns an error instead of
        // ending the process.
        std::signal(SIGPIPE, SIG_IGN);
        const fs::path account = scratch() / "account";
        const fs::path home = scratch() / "home";
        // The servers are started with this folder as XDG_CONFIG_HOME, and the file names the
        // account folder whose store is filled below. The raw strings join to {"accountFolder":
        // "<path>"}.
        writeFile(home / "config" / "Plumbrook" / "cloud.json", R"({"accountFolder": ")" + account.string() + R"("})");
        auto backend = cloud::embedded::EmbeddedBackend::open({account / "Production", "publisher", nullptr});
        if (!backend) {
            error = "cannot open the store";
            return;
        }
        // A published gallery as the publisher leaves it; the first photo's image is the large
        // asset that the throughput rows fetch.
        const fs::path thumb = scratch() / "thumb.jpg", thumb256 = scratch() / "thumb256.jpg";
        const fs::path image = scratch() / "image.jpg", large = scratch() / "large.jpg";
        writeFile(thumb, photoBytes(20 * 1024, 1));
        writeFile(thumb256, photoBytes(8 * 1024, 2));
        writeFile(image, photoBytes(100 * 1024, 3));
        // Kept in memory because it is written twice, once for the store and once for the nginx
        // site, so both servers send identical bytes.
        const std::string largeBytes = photoBytes(assetBytes, 4);
        writeFile(large, largeBytes);
        const std::string g = UUID::random().string();
        cloud::Record galleryRecord("Gallery", cloud::RecordID(g));
        galleryRecord.set("title", std::string("A thousand photos"));
        galleryRecord.set("photoCount", std::int64_t{photoCount});
        galleryRecord.set("coverThumb", cloud::Asset(thumb));
        cloud::ModifyRequest request;
        request.recordsToSave = {galleryRecord};
        // The gallery is saved before the photos, since each photo holds a reference to it.
        if ((*backend)->modifyRecords(cloud::DatabaseScope::publicScope, request).error) {
            error = "cannot save the gallery";
            return;
        }
        std::string firstPhoto;
        // 80 records of 128 kB of assets each (the large one among them) stay under the byte cap.
        for (int start = 0; start < photoCount; start += 80) {
            cloud::ModifyRequest photos;
            // 1000 photos make 13 requests: twelve of 80 and a last one of 40. An ordinary full
            // request carries 80 × 128 KiB = 10 MiB of assets; the first, with the large image,
            // about 18 MiB.
            for (int i = start; i < std::min(photoCount, start + 80); ++i) {
                cloud::Record photo("Photo", cloud::RecordID(UUID::random().string()));
                if (firstPhoto.empty()) firstPhoto = photo.recordID().recordName;
                photo.set("gallery", cloud::Reference{cloud::RecordID(g), cloud::Reference::Action::deleteSelf});
                photo.set("image", cloud::Asset(i == 0 ? large : image));
                photo.set("thumb", cloud::Asset(thumb));
                photo.set("thumb256", cloud::Asset(thumb256));
                photo.set("filename", "IMG_" + std::to_string(1000 + i) + ".jpg");
                // Runs from 1000 for the first photo down to 1 for the last, the reverse of the
                // order of saving, while the capture dates rise by a second each.
                photo.set("sortOrder", std::int64_t{photoCount - i});
                photo.set("captureDate", Date(std::chrono::seconds(1714572180 + i)));
                photos.recordsToSave.push_back(photo);
            }
            if ((*backend)->modifyRecords(cloud::DatabaseScope::publicScope, photos).error) {
                error = "cannot save the photos";
                return;
            }
        }
        pagePath = "/gallery/?g=" + g;
        assetPath = "/gallery/asset/" + firstPhoto + "/image";

        // The gallery server on a port of its own choice, once with its default limits and once
        // with one client address allowed every worker, as nginx allows it: wrk's connections
        // all come from 127.0.0.1.
        auto startGallery = [&](std::vector<std::string> arguments, pid_t& pid, int& port) {
            int out = -1;
            // These go in front of the caller's options; port 0 leaves the choice of port to the
            // server.
            arguments.insert(arguments.begin(), {VANTREL_GALLERY_SERVER, "--port", "0"});
            pid = vt::bench::PeerTool(arguments)
                      .environment({"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                                    "XDG_DATA_HOME=" + (home / "data").string(), "XDG_CACHE_HOME=" + (home / "cache").string()})
                      .start(&out);
            char line[32] = {};
            FILE* reader = pid > 0 ? ::fdopen(out, "r") : nullptr;
            // The server's first output line is its port number. fgets waits for that line, so it
            // is also the wait for the server to start; if the server exits without printing, it
            // returns null and the start has failed.
            if (!reader || !std::fgets(line, sizeof line, reader)) return false;
            port = std::atoi(line);
            // atoi gives 0 for text that is not a number, which counts as a failed start.
            return port > 0;
        };
        if (!startGallery({}, gallery, galleryPort) ||
            !startGallery({"--workers-per-address", "16", "--max-connections-per-address", "1024"}, galleryOneAddress, galleryOneAddressPort)) {
            error = "the gallery server did not start";
            return;
        }

        // nginx serves a saved copy of the page and the same image as static files.
        const fs::path site = scratch() / "site";
        // Needs the first gallery server running, and comes before nginx starts so that its first
        // answer already finds the file.
        writeFile(site / "gallery" / "index.html", pageBody());
        // The file has no extension, so nginx sends it with the default type,
        // application/octet-stream.
        writeFile(site / "gallery" / "asset" / firstPhoto / "image", largeBytes);
        const fs::path conf = scratch() / "nginx" / "nginx.conf";
        nginxPort = freePort();
        // Started as root, nginx would run its workers as an unprivileged user, and mkdtemp makes
        // the scratch folder readable by its owner alone. "user root" lets the workers read the
        // site; for another user the line is left out.
        writeFile(conf, std::string(::geteuid() == 0 ? "user root;\n" : "") +
                            "worker_processes auto;\npid " + (scratch() / "nginx" / "nginx.pid").string() +
                            ";\nerror_log " + (scratch() / "nginx" / "error.log").string() +
                            ";\nevents { worker_connections 1024; }\nhttp {\n  access_log off;\n  sendfile on;\n"
                            "  default_type application/octet-stream;\n  types { text/html html; image/jpeg jpg; }\n"
                            "  client_body_temp_path " + (scratch() / "nginx").string() + ";\n"
                            "  server {\n    listen 127.0.0.1:" + std::to_string(nginxPort) + ";\n    root " + site.string() +
                            ";\n    index index.html;\n  }\n}\n");
        // "daemon off" keeps nginx as the direct child, so the pid stored here is the one to stop
        // at exit.
        nginx = vt::bench::PeerTool({"nginx", "-p", (scratch() / "nginx").string(), "-c", conf.string(), "-g", "daemon off;"}).start();
        // nginx is up once it answers.
        bool up = false;
        // Up to 200 tries with 20 ms between them, about 4 s in all; skipped when nginx could not
        // be started.
        for (int attempt = 0; nginx > 0 && attempt < 200 && !up; ++attempt) {
            up = get(nginxPort, "/gallery/").ok;
            if (!up) ::usleep(20'000);
        }
        // From here on, 0 makes portOf skip the nginx rows.
        if (!up) nginxPort = 0;
        std::atexit([] {
            Fixture& f = shared();
            for (pid_t pid : {f.gallery, f.galleryOneAddress, f.nginx}) vt::bench::PeerTool::stop(pid);
        });
    }

    // The page exactly as the gallery server sends it, body only.
    std::string pageBody() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(galleryPort));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string answer;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            const std::string request = "GET " + pagePath + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
            (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            char buffer[65536];
            for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        const auto body = answer.find("\r\n\r\n");
        // The headers end at the first blank line, and 4 is the length of "\r\n\r\n". In "HTTP/1.1
        // 200 OK\r\n\r\n<html>" the match is at 15 and the body starts at 19. Without a match, as
        // after a failed connection, the result is empty.
        return body == std::string::npos ? std::string() : answer.substr(body + 4);
    }
};

enum class Peer { gallery, galleryOneAddress, nginx };

// Returns 0 after marking the row as skipped, so callers must return at once without entering
// their loop.
int portOf(benchmark::State& state, Peer peer) {
    Fixture& f = Fixture::shared();
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return 0;
    }
    if (peer == Peer::nginx && f.nginxPort == 0) {
        state.SkipWithError("nginx is not installed or did not start (scripts/install-deps --bench installs it)");
        return 0;
    }
    return peer == Peer::nginx ? f.nginxPort : peer == Peer::gallery ? f.galleryPort : f.galleryOneAddressPort;
}

void pageFirstByte(benchmark::State& state, Peer peer) {
    const int port = portOf(state, peer);
    if (!port) return;
    // nginx answers the folder path with its index.html, the saved page.
    const std::string path = peer == Peer::nginx ? "/gallery/" : Fixture::shared().pagePath;
    std::size_t bytes = 0;
    for (auto _ : state) {
        Fetch f = get(port, path);
        if (!f.ok) {
            state.SkipWithError("the page did not come");
            return;
        }
        // Only the wait for the first byte counts as the iteration's time; connecting and reading
        // the rest of the page do not.
        state.SetIterationTime(f.firstByteSeconds);
        bytes = f.bytes;
    }
    state.counters["page_bytes"] = static_cast<double>(bytes);
}

// Timed by the wall clock over the whole of get(), from connecting to the last byte. CPU time
// would miss the waiting, as the server works in another process.
void assetStream(benchmark::State& state, Peer peer) {
    const int port = portOf(state, peer);
    if (!port) return;
    std::size_t total = 0;
    for (auto _ : state) {
        Fetch f = get(port, Fixture::shared().assetPath);
        if (!f.ok || f.bytes < assetBytes) {
            state.SkipWithError("the asset did not come whole");
            return;
        }
        total += f.bytes;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
}

// wrk with 4 threads and 32 keep-alive connections for 3 s; its transfer rate and requests.
void assetWrk(benchmark::State& state, Peer peer) {
    const int port = portOf(state, peer);
    if (!port) return;
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + Fixture::shared().assetPath;
    for (auto _ : state) {
        // Starts empty for each run, so that the search below cannot find rates from an earlier
        // one.
        std::string report;
        vt::bench::PeerTool wrk({"wrk", "-t4", "-c32", "-d3s", url});
        wrk.onOutput([&report](std::string_view piece) { report.append(piece); });
        if (!wrk.run().started) {
            state.SkipWithError("wrk is not installed (scripts/install-deps --bench installs it)");
            return;
        }
        // "Requests/sec:   123.45" and "Transfer/sec:    1.23GB"
        auto number = [&](const char* label) -> std::optional<std::pair<double, std::string>> {
            auto at = report.find(label);
            if (at == std::string::npos) return std::nullopt;
            char unit[8] = {};
            double value = 0;
            // The blank skips the padding, and %7s fits unit with its closing zero: "    1.23GB"
            // gives 1.23 and "GB". A number alone is enough. After the request rate, %7s may read
            // on into the next line, which does no harm as that unit is not used.
            if (std::sscanf(report.c_str() + at + std::strlen(label), " %lf%7s", &value, unit) < 1) return std::nullopt;
            return std::make_pair(value, std::string(unit));
        };
        auto requests = number("Requests/sec:");
        auto transfer = number("Transfer/sec:");
        if (!requests || !transfer) {
            state.SkipWithError("wrk gave no rates");
            return;
        }
        // Taken as MB unless the unit says otherwise, in steps of 1024: 1.23GB becomes 1259.52 and
        // 512KB becomes 0.5.
        double megabytes = transfer->first;
        if (transfer->second == "GB") megabytes *= 1024;
        else if (transfer->second == "KB") megabytes /= 1024;
        else if (transfer->second == "B") megabytes /= 1024 * 1024;
        state.counters["MB_per_s"] = megabytes;
        state.counters["requests_per_s"] = requests->first;
    }
}

}  // namespace

// Manual time makes the library use the first-byte times set in the loop. Each row does 50 fetches
// in each of 5 repetitions, 250 in all.
BENCHMARK_CAPTURE(pageFirstByte, gallery_server, Peer::gallery)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(5);
BENCHMARK_CAPTURE(pageFirstByte, nginx_static, Peer::nginx)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(5);
// 20 fetches of 8 MiB move 160 MiB in each repetition.
BENCHMARK_CAPTURE(assetStream, gallery_server, Peer::gallery)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);
BENCHMARK_CAPTURE(assetStream, nginx_static, Peer::nginx)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);
// One iteration is enough because wrk itself runs for 3 s. The result is in the two counters, not
// in the time column.
BENCHMARK_CAPTURE(assetWrk, gallery_server, Peer::gallery)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);
BENCHMARK_CAPTURE(assetWrk, gallery_server_one_address_all_workers, Peer::galleryOneAddress)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);
BENCHMARK_CAPTURE(assetWrk, nginx_static, Peer::nginx)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);
