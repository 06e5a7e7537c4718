// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace vt::storeserver {

// Reads both directions of one relayed HTTP/2 connection as its bytes pass, holding none of
// them, so that a gRPC message larger than the server takes is refused from its length prefix
// instead of after the service has read it whole (gRPC checks the size only then).
//
// A refused stream is reset on both sides: RST_STREAM CANCEL goes to the service and
// RST_STREAM ENHANCE_YOUR_CALM (RESOURCE_EXHAUSTED to a gRPC client) to the client, each at the
// next frame boundary of its direction. Nothing the client sent is dropped or changed: what it
// still sends on the stream reaches the service, which discards data of a closed stream but
// counts it to the connection's flow-control window, so both windows stay as both sides
// believe them, and HEADERS and CONTINUATION always pass, so the header tables stay in step.
// Frames of its own are only put between frames, never inside one.
class Http2Inspector {
public:
    struct Limits {
        std::uint64_t largestMessage = 8 << 20;
        // Streams open at once; the service allows fewer (a client over it is not a gRPC client).
        std::size_t openStreams = 200;
        // A header block (HEADERS and its CONTINUATIONs): far above any metadata the service takes.
        std::size_t headerBlockBytes = 64 * 1024;
    };

    explicit Http2Inspector(Limits limits);

    // What the client sent: appended to `out`, with resets of refused streams put in. False when
    // the connection must end (a frame larger than the service takes, not HTTP/2, too many
    // streams): fault() says why.
    bool fromClient(const char* data, std::size_t size, std::vector<char>& out);
    // What the service sent: appended to `out`, with the client's resets owed put in.
    bool fromService(const char* data, std::size_t size, std::vector<char>& out);
    // The client's resets owed, when the service's direction is between frames now (else they
    // go with the service's next bytes). True when something was appended.
    bool takeOwedToClient(std::vector<char>& out);

    const std::string& fault() const { return fault_; }
    // Streams whose message size is being followed now.
    std::size_t openStreams() const { return streams_.size(); }
    // Streams refused so far.
    std::size_t refusedStreams() const { return refused_; }

    struct FrameHeader {
        std::uint32_t length = 0;
        std::uint8_t type = 0;
        std::uint8_t flags = 0;
        std::uint32_t stream = 0;
    };

private:
    // One direction's place in its frames.
    struct Direction {
        std::size_t prefaceLeft = 0;
        std::array<unsigned char, 9> header{};
        std::size_t headerHave = 0;
        FrameHeader frame;
        std::uint32_t payloadLeft = 0;
        bool inPayload = false;
        std::vector<char> owed;  // frames of our own that wait for the next boundary
        bool betweenFrames() const { return prefaceLeft == 0 && headerHave == 0 && !inPayload; }
    };
    // A stream the client opened, while it is open.
    struct Stream {
        std::array<unsigned char, 5> prefix{};
        std::size_t prefixHave = 0;
        std::uint64_t messageLeft = 0;  // of the message under way, after its prefix
        bool clientDone = false;
        bool serviceDone = false;
    };

    enum class Side { client, service };
    bool pass(Side side, const char* data, std::size_t size, std::vector<char>& out);
    bool frameBegins(Side side, const FrameHeader& frame);
    bool payload(Side side, const unsigned char* data, std::size_t size);
    void frameEnds(Side side, const FrameHeader& frame);

    bool clientFrameBegins(const FrameHeader& frame);
    void clientData(const unsigned char* data, std::size_t size);
    void serviceFrameBegins(const FrameHeader& frame);
    void serviceSettings(const unsigned char* data, std::size_t size);
    void message(std::uint32_t streamId, Stream& stream, const unsigned char* data, std::size_t size);
    void refuse(std::uint32_t streamId);
    void halfClose(std::uint32_t streamId, Side side);
    bool fail(std::string why);

    const Limits limits_;
    Direction client_;
    Direction service_;
    std::unordered_map<std::uint32_t, Stream> streams_;
    std::uint32_t highestStream_ = 0;
    std::uint32_t largestFrame_ = 16384;  // until the service's SETTINGS say more
    std::size_t headerBlock_ = 0;         // of the client's header block under way
    // The client's DATA frame under way: its stream, whether its pad length is still to come,
    // and how much of it is data before the padding.
    std::uint32_t dataStream_ = 0;
    bool padLengthDue_ = false;
    std::uint32_t dataLeft_ = 0;
    // The service's SETTINGS frame under way, entry by entry.
    std::array<unsigned char, 6> setting_{};
    std::size_t settingHave_ = 0;
    std::size_t refused_ = 0;
    std::string fault_;
};

}  // namespace vt::storeserver
