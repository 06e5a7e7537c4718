// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GalleryServer/GalleryRequestHandler.h"
#include "GalleryServer/Http/ServerLimits.h"
#include "Platform/Foundation/Result.h"

#include <memory>

namespace vt::gallery {

// The gallery routes over HTTP on 127.0.0.1, with the same security headers on every answer:
// content only from the site itself, no type guessing, nothing listed.
class GalleryHTTPServer {
public:
    static constexpr const char* host = "127.0.0.1";
    // Pieces an asset is streamed in when it cannot be sent from a file: what one response
    // holds in memory while its reader takes it.
    static constexpr std::size_t assetChunk = 64 * 1024;

    explicit GalleryHTTPServer(std::shared_ptr<GalleryRequestHandler> handler);
    GalleryHTTPServer(std::shared_ptr<GalleryRequestHandler> handler, const http::ServerLimits& limits);
    ~GalleryHTTPServer();

    // Binds the port (0: any free one); the port it got.
    Result<int> bind(int port);
    // Serves until stop(); false when it could not.
    bool listen();
    // From any thread.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vt::gallery
