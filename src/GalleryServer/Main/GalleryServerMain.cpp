// SPDX-License-Identifier: GPL-3.0-or-later
// vantrel-gallery-server: serves published web galleries from the cloud store, read-only.
#include "Cloud/Client/CloudSettings.h"
#include "Cloud/Client/ServerEnrolment.h"
#include "GalleryServer/GalleryHTTPServer.h"
#include "GalleryServer/GalleryServerOptions.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>

namespace {

// `enrol ADDRESS CODE [--ca FILE]`: this installation becomes a device of the user the store
// server's administrator made for the gallery server.
int enrol(const std::vector<std::string>& arguments) {
    std::vector<std::string> positional;
    std::filesystem::path authority;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--ca" && i + 1 < arguments.size()) authority = std::filesystem::absolute(arguments[++i]);
        else positional.push_back(arguments[i]);
    }
    if (positional.size() != 2) {
        std::fputs(vt::gallery::GalleryServerOptions::usage, stderr);
        return 2;
    }
    const auto outcome = vt::cloud::enrolWithServer(positional[0], positional[1], authority);
    if (const auto* problem = std::get_if<std::string>(&outcome)) {
        std::fprintf(stderr, "vantrel-gallery-server: %s\n", problem->c_str());
        return 1;
    }
    const auto& enrolled = std::get<vt::cloud::remote::DeviceEnrolment::Enrolled>(outcome);
    std::printf("enrolled as %s (device %s) with %s\n", enrolled.userName.c_str(), enrolled.deviceID.c_str(), positional[0].c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vt::gallery;
    if (argc > 1 && std::string(argv[1]) == "enrol") return enrol(std::vector<std::string>(argv + 2, argv + argc));
    std::string error;
    auto options = GalleryServerOptions::parse(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "vantrel-gallery-server: %s\n%s", error.c_str(), GalleryServerOptions::usage);
        return 2;
    }
    if (options->help) {
        std::fputs(GalleryServerOptions::usage, stdout);
        return 0;
    }
    const auto settings = vt::cloud::CloudSettings::load();
    if (auto problem = GalleryServerOptions::problemWith(settings)) {
        std::fprintf(stderr, "vantrel-gallery-server: %s\n", problem->c_str());
        return 2;
    }
    const auto port = options->portFor(settings);
    if (!port) {
        std::fprintf(stderr, "vantrel-gallery-server: the gallery base address %s names no port\n", settings.galleryBaseAddress.c_str());
        return 2;
    }

    // Termination signals are taken by one thread that stops the server, so no handler runs
    // inside the server's threads.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    auto handler = std::make_shared<GalleryRequestHandler>(options->storeFor(settings), settings.galleryBaseAddress);
    // Every connection allowed needs a descriptor, beside the store's own.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        const rlim_t wanted = std::min<rlim_t>(files.rlim_max, options->limits.connections + 1024);
        if (wanted > files.rlim_cur) {
            files.rlim_cur = wanted;
            setrlimit(RLIMIT_NOFILE, &files);
        }
    }
    GalleryHTTPServer server(handler, options->limits);
    auto bound = server.bind(*port);
    if (!bound) {
        std::fprintf(stderr, "vantrel-gallery-server: %s\n", bound.error().message.c_str());
        return 1;
    }
    // The port it got, for whoever started it with --port 0.
    std::printf("%d\n", *bound);
    std::fflush(stdout);

    std::thread signals([&server, stopSignals] {
        int received = 0;
        sigwait(&stopSignals, &received);
        server.stop();
    });
    signals.detach();
    return server.listen() ? 0 : 1;
}
