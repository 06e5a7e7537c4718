// SPDX-License-Identifier: GPL-3.0-or-later
#include "GalleryServer/Http/RefusalLog.h"

#include <cstdio>
#include <string>

namespace vt::gallery::http {

namespace {

// Counts refused or dropped connections by kind and writes each count as one line, note() doing
// the tallying and holding lines back within the interval, describe() supplying the words after
// the number.
const char* describe(RefusalLog::Kind kind) {
    switch (kind) {
    case RefusalLog::Kind::overAddressLimit: return "over the per-address connection limit, refused";
    case RefusalLog::Kind::overTotalLimit: return "over the total connection limit, refused";
    case RefusalLog::Kind::requestTooSlow: return "closed: a request not read within the deadline";
    case RefusalLog::Kind::outOfDescriptors: return "not accepted: out of file descriptors";
    case RefusalLog::Kind::closedToMakeRoom: return "idle or slow, closed to make room for a new one";
    case RefusalLog::Kind::tooManyRequests: return "refused a request: its visitor had the most open requests allowed";
    }
    return "refused";
}

}  // namespace

RefusalLog::RefusalLog(Clock::duration interval, Sink sink) : interval_(interval), sink_(std::move(sink)) {
    if (!sink_)
        sink_ = [](std::string_view line) { std::fprintf(stderr, "vantrel-gallery-server: %.*s\n", int(line.size()), line.data()); };
}

void RefusalLog::note(Kind kind, Clock::time_point now) {
    Tally& tally = tallies_[static_cast<std::size_t>(kind)];
    ++tally.count;
    // The first event of a kind logs at once, later ones inside the interval are only counted.
    // With 60 s, events at 0, 10 and 70 s give "1 connection", then "2 connections"; a held count
    // waits for the next event of its kind.
    if (tally.everLogged && now - tally.lastLogged < interval_) return;
    sink_(std::to_string(tally.count) + (tally.count == 1 ? " connection " : " connections ") + describe(kind));
    tally.count = 0;
    tally.lastLogged = now;
    tally.everLogged = true;
}

}  // namespace vt::gallery::http
