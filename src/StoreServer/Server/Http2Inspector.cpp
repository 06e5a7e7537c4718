// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreServer/Server/Http2Inspector.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace vt::storeserver {

namespace {

// Tracks the frames of both directions of one relayed HTTP/2 connection while copying the bytes
// through, and resets a stream as soon as a gRPC length prefix announces too large a message.
// pass() drives one state machine per direction and calls hooks when a frame begins, carries
// payload and ends. Client DATA goes on to message(), which may call refuse(). The directions
// share the stream table and the fault: either side can close a stream, and a refusal found in
// client bytes queues a reset in both directions.
constexpr std::string_view clientPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

enum FrameType : std::uint8_t {
    dataFrame = 0x0,
    headersFrame = 0x1,
    resetFrame = 0x3,
    settingsFrame = 0x4,
    continuationFrame = 0x9,
};
// Flag bits have a meaning per frame type: 0x1 is END_STREAM on DATA and HEADERS but ACK on
// SETTINGS, so the type must be tested first.
constexpr std::uint8_t endStream = 0x1;
constexpr std::uint8_t settingsAck = 0x1;
constexpr std::uint8_t padded = 0x8;

constexpr std::uint16_t maxFrameSizeSetting = 0x5;
constexpr std::uint32_t cancel = 0x8;
constexpr std::uint32_t enhanceYourCalm = 0xb;

std::uint32_t bigEndian32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

// A 9-byte frame header plus the 4-byte error code.
constexpr std::size_t resetBytes = 13;

// Builds the frame by hand: payload length 4, no flags, then stream id and code in big-endian
// order. The 0x7f clears the reserved top bit of the stream id.
void appendReset(std::vector<char>& out, std::uint32_t stream, std::uint32_t code) {
    const unsigned char frame[resetBytes] = {0, 0, 4, resetFrame, 0,
                                     static_cast<unsigned char>(stream >> 24 & 0x7f), static_cast<unsigned char>(stream >> 16),
                                     static_cast<unsigned char>(stream >> 8), static_cast<unsigned char>(stream),
                                     static_cast<unsigned char>(code >> 24), static_cast<unsigned char>(code >> 16),
                                     static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code)};
    out.insert(out.end(), reinterpret_cast<const char*>(frame), reinterpret_cast<const char*>(frame) + sizeof frame);
}

}  // namespace

// Only the client's direction starts with a preface; the service's first byte is already part of a
// frame header.
Http2Inspector::Http2Inspector(Limits limits) : limits_(limits) { client_.prefaceLeft = clientPreface.size(); }

bool Http2Inspector::fromClient(const char* data, std::size_t size, std::vector<char>& out) {
    return pass(Side::client, data, size, out);
}

bool Http2Inspector::fromService(const char* data, std::size_t size, std::vector<char>& out) {
    return pass(Side::service, data, size, out);
}

bool Http2Inspector::takeOwedToClient(std::vector<char>& out) {
    // Mid-frame, the peer would read inserted bytes as part of that frame, so the resets stay
    // queued.
    if (!service_.betweenFrames() || service_.owed.empty()) return false;
    out.insert(out.end(), service_.owed.begin(), service_.owed.end());
    service_.owed.clear();
    return true;
}

// Consumes `data` in steps of one preface byte, one piece of a header or one piece of a payload,
// keeping its place in the Direction, so input may be cut anywhere. When it returns false, `out`
// may already hold bytes from this call.
bool Http2Inspector::pass(Side side, const char* data, std::size_t size, std::vector<char>& out) {
    // A fault is final: once set, neither direction passes anything more.
    if (!fault_.empty()) return false;
    Direction& d = side == Side::client ? client_ : service_;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    std::size_t i = 0;
    auto putOwed = [&] {
        if (d.betweenFrames() && !d.owed.empty()) {
            out.insert(out.end(), d.owed.begin(), d.owed.end());
            d.owed.clear();
        }
    };
    while (i < size) {
        if (d.prefaceLeft > 0) {
            const std::size_t at = clientPreface.size() - d.prefaceLeft;
            // Compared byte by byte, so an HTTP/1.1 "GET" fails at its first letter.
            if (static_cast<char>(bytes[i]) != clientPreface[at]) return fail("not an HTTP/2 client");
            out.push_back(data[i++]);
            --d.prefaceLeft;
            continue;
        }
        if (!d.inPayload) {
            putOwed();
            // A header may arrive in pieces: with 4 bytes held, at most 5 more are taken here.
            const std::size_t take = std::min(d.header.size() - d.headerHave, size - i);
            std::memcpy(d.header.data() + d.headerHave, bytes + i, take);
            out.insert(out.end(), data + i, data + i + take);
            d.headerHave += take;
            i += take;
            if (d.headerHave < d.header.size()) break;
            const auto* h = d.header.data();
            // The length is 24 bits, so 00 40 00 gives 16384. The mask drops the reserved bit of
            // the stream id.
            d.frame = {std::uint32_t(h[0]) << 16 | std::uint32_t(h[1]) << 8 | h[2], h[3], h[4], bigEndian32(h + 5) & 0x7fffffffu};
            d.headerHave = 0;
            if (!frameBegins(side, d.frame)) return false;
            d.payloadLeft = d.frame.length;
            d.inPayload = d.payloadLeft > 0;
            // An empty frame has no payload step to finish it, yet an empty DATA frame may carry
            // END_STREAM.
            if (!d.inPayload) frameEnds(side, d.frame);
            continue;
        }
        const std::size_t take = std::min<std::size_t>(d.payloadLeft, size - i);
        if (!payload(side, bytes + i, take)) return false;
        out.insert(out.end(), data + i, data + i + take);
        d.payloadLeft -= static_cast<std::uint32_t>(take);
        i += take;
        if (d.payloadLeft == 0) {
            d.inPayload = false;
            frameEnds(side, d.frame);
        }
    }
    // Resets queued by the last frame of this input leave now if it ended on a boundary, rather
    // than waiting for more bytes.
    putOwed();
    return fault_.empty();
}

bool Http2Inspector::frameBegins(Side side, const FrameHeader& frame) {
    if (side == Side::client) return clientFrameBegins(frame);
    serviceFrameBegins(frame);
    return true;
}

bool Http2Inspector::payload(Side side, const unsigned char* data, std::size_t size) {
    if (side == Side::client) {
        clientData(data, size);
        // clientData() returns nothing; a failure deep inside refuse() shows only in fault_.
        return fault_.empty();
    }
    if (service_.frame.type == settingsFrame && !(service_.frame.flags & settingsAck)) serviceSettings(data, size);
    return true;
}

void Http2Inspector::frameEnds(Side side, const FrameHeader& frame) {
    // DATA closes its side only here, after the payload, because clientData() needs the stream's
    // entry until then. HEADERS close theirs when the frame begins.
    if (frame.type == dataFrame && (frame.flags & endStream)) halfClose(frame.stream, side);
}

bool Http2Inspector::clientFrameBegins(const FrameHeader& frame) {
    // The service would close the connection for it too; here it must not be read first.
    if (frame.length > largestFrame_) return fail("a frame larger than the service takes");
    switch (frame.type) {
    case dataFrame:
        dataStream_ = frame.stream;
        padLengthDue_ = (frame.flags & padded) != 0;
        // With padding the data size is unknown until the pad length byte arrives, so it starts at
        // 0.
        dataLeft_ = padLengthDue_ ? 0 : frame.length;
        break;
    case headersFrame:
        headerBlock_ = frame.length;
        // Client streams only ever count up: a higher one is new, a lower one is trailers or closed.
        if (frame.stream > highestStream_) {
            highestStream_ = frame.stream;
            streams_[frame.stream] = {};
            // Checked after the insertion, so exactly openStreams streams are still accepted.
            if (streams_.size() > limits_.openStreams) return fail("too many streams at once");
        }
        if (frame.flags & endStream) halfClose(frame.stream, Side::client);
        break;
    case continuationFrame: headerBlock_ += frame.length; break;
    case resetFrame: streams_.erase(frame.stream); break;
    default: break;
    }
    // The sum covers HEADERS and its CONTINUATIONs and restarts at the next HEADERS. Other frame
    // types leave it unchanged.
    if (headerBlock_ > limits_.headerBlockBytes) return fail("a header block larger than the service takes");
    return true;
}

// Strips the padding so that message() sees only gRPC bytes. A padded frame of length 20 with pad
// length 4 holds 20 - 1 - 4 = 15 bytes of data.
void Http2Inspector::clientData(const unsigned char* data, std::size_t size) {
    if (padLengthDue_ && size > 0) {
        padLengthDue_ = false;
        const std::uint32_t padding = *data;
        ++data;
        --size;
        // Padding longer than the frame: the service ends the connection for it.
        dataLeft_ = padding < client_.frame.length ? client_.frame.length - 1 - padding : 0;
    }
    const std::size_t take = std::min<std::size_t>(dataLeft_, size);
    dataLeft_ -= static_cast<std::uint32_t>(take);
    // Data of a stream not open (closed, refused, or never opened) is the service's to discard.
    if (auto found = streams_.find(dataStream_); found != streams_.end() && take > 0) message(dataStream_, found->second, data, take);
}

// The stream's gRPC messages: a flag byte and a 4-byte big-endian length, then as many bytes;
// any of it may be split between frames.
void Http2Inspector::message(std::uint32_t streamId, Stream& stream, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        if (stream.messageLeft > 0) {
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(stream.messageLeft, size));
            stream.messageLeft -= take;
            data += take;
            size -= take;
            continue;
        }
        stream.prefix[stream.prefixHave++] = *data++;
        --size;
        if (stream.prefixHave < stream.prefix.size()) continue;
        // Cleared before the length is used, so a zero-length message leads straight to the next
        // prefix.
        stream.prefixHave = 0;
        stream.messageLeft = bigEndian32(stream.prefix.data() + 1);
        // With the default limit of 8388608, the prefix 00 00 90 00 00 announces 9437184 and is
        // refused; a length equal to the limit passes. It must return at once, since refuse()
        // erases the entry that `stream` refers to.
        if (stream.messageLeft > limits_.largestMessage) return refuse(streamId);
    }
}

void Http2Inspector::refuse(std::uint32_t streamId) {
    // Without an entry, later DATA on this stream is relayed but no longer parsed. highestStream_
    // stays, so later HEADERS with this id don't open it again.
    streams_.erase(streamId);
    ++refused_;
    // Each queue belongs to the direction it travels in: client_.owed goes to the service,
    // service_.owed to the client.
    appendReset(client_.owed, streamId, cancel);
    appendReset(service_.owed, streamId, enhanceYourCalm);
    // A client that does not read holds the service's direction inside a frame, where its resets
    // wait: they may not pile up meanwhile.
    if (service_.owed.size() > resetBytes * limits_.openStreams) fail("too many refused streams");
}

void Http2Inspector::serviceFrameBegins(const FrameHeader& frame) {
    switch (frame.type) {
    case resetFrame: streams_.erase(frame.stream); break;
    case headersFrame:
        if (frame.flags & endStream) halfClose(frame.stream, Side::service);
        break;
    // Entries are counted from the start of each frame, so an incomplete one can't shift the next
    // frame's.
    case settingsFrame: settingHave_ = 0; break;
    default: break;
    }
}

// Collects 6-byte entries, a 2-byte id and a 4-byte value, across any split. 00 05 00 00 80 00
// raises the frame limit to 32768; a smaller value never lowers it.
void Http2Inspector::serviceSettings(const unsigned char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        setting_[settingHave_++] = data[i];
        if (settingHave_ < setting_.size()) continue;
        settingHave_ = 0;
        const std::uint16_t id = static_cast<std::uint16_t>(setting_[0] << 8 | setting_[1]);
        if (id == maxFrameSizeSetting) largestFrame_ = std::max(largestFrame_, bigEndian32(setting_.data() + 2));
    }
}

// A stream leaves the table once both sides have ended it. A missing entry is normal, for example
// after a reset or a refusal.
void Http2Inspector::halfClose(std::uint32_t streamId, Side side) {
    auto found = streams_.find(streamId);
    if (found == streams_.end()) return;
    (side == Side::client ? found->second.clientDone : found->second.serviceDone) = true;
    if (found->second.clientDone && found->second.serviceDone) streams_.erase(found);
}

// Returns false so that callers can fail and return in one statement. `why` must not be empty,
// because an empty fault_ means no failure.
bool Http2Inspector::fail(std::string why) {
    fault_ = std::move(why);
    return false;
}

}  // namespace vt::storeserver
