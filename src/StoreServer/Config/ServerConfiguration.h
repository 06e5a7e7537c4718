// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vt::storeserver {

// Every bound the server keeps, by the name the configuration's "limits" object gives it.
// The per-user names the store has always had keep their names and defaults; the rest are the
// server's own. Counts and seconds alike are numbers.
struct ServerLimits {
    // -- per user, as the store's limits table names them
    double blob_bytes_per_user = 2e12;  // storage quota: the blobs the user's zones keep
    double asset_bytes = 250e6;         // one blob
    double open_uploads_per_user = 16;  // uploads under way
    double record_bytes_per_user = 20e9;
    double record_bytes = 2e6;
    double records_per_zone = 5e6;
    double rows_per_record = 1000;
    double zones_per_user = 1000;
    double zones_made_per_user = 100000;
    double notify_queue_share = 0.5;
    double lock_hold_seconds = 30;
    double idle_transaction_seconds = 30;
    double directory_lookups_at_once = 60;   // look-ups by address or number in a row
    double directory_lookups_per_hour = 600; // and how fast they come back after that
    double phone_country_code = 1;
    double blob_lifetime_seconds = 3600;  // a blob no record lists goes after this long

    // -- per call
    double call_seconds = 30;          // deadline of a call (uploads and downloads: between messages)
    double message_bytes = 8 << 20;    // the largest message the server takes
    // An upload slower than this on average after its first call_seconds is ended (the device
    // resumes it from what was acknowledged), so a trickle holds its slot no longer than a stall.
    double upload_min_bytes_per_second = 64 * 1024;
    // Blobs one upload stream carries at most (a save's previews go up in one call).
    double blobs_per_upload = 64;
    // -- per user, the server's own
    double calls_at_once_per_user = 32;
    double calls_per_second_per_user = 200;  // token bucket rate...
    double call_burst_per_user = 400;        // ...and its depth
    double bytes_in_flight_per_user = 64 << 20;
    double watch_streams_per_user = 16;
    double watch_stall_seconds = 30;  // a change stream whose signal is not taken this long is closed with "resync"
    double download_ticket_seconds = 3600;
    double enrolments_per_minute_per_address = 10;
    // Sign-ins with a token not yet seen signed in, and enrolments: a token bucket per address.
    double new_sign_ins_per_second_per_address = 2;
    double new_sign_in_burst_per_address = 30;
    // -- per address (an IPv4 address, an IPv6 /64), on TCP
    double connections_per_address = 32;
    double sign_in_seconds = 10;  // a connection without a signed-in call by then (TLS included) is closed
    // -- per connection (HTTP/2)
    double streams_per_connection = 100;
    double handshake_seconds = 5;        // TLS and HTTP/2 set-up of a new connection
    double connection_idle_seconds = 600;  // a connection without calls is closed
    double keepalive_seconds = 60;       // the server pings a quiet connection...
    double keepalive_timeout_seconds = 20;  // ...and drops it when the ping is not answered
    double min_ping_interval_seconds = 10;  // client pings closer than this are strikes
    double ping_strikes = 2;                // after which the connection is closed

    // The names and values, in the order above (for errors and the documentation).
    static const std::vector<std::pair<const char*, double ServerLimits::*>>& fields();
    // The bounds that a PostgreSQL store keeps in its own functions, by name: the first group
    // above, but for the two the server keeps on its transactions.
    std::map<std::string, double> storeBounds() const;
};

struct ServerConfiguration {
    // "host:port" (TLS) or "unix:/path" (same machine, no TLS; the socket is made 0660).
    std::vector<std::string> listen;
    // PEM files of the server's certificate chain and key; both empty: `serve` makes its own
    // authority and certificate in the data folder.
    std::filesystem::path certificate;
    std::filesystem::path key;
    ServerLimits limits;

    // A JSON file: {"listen": [...], "certificate": "...", "key": "...", "limits": {name: number}}.
    // Unknown keys and names are errors, so a misspelt bound is never silently the default.
    static Result<ServerConfiguration> load(const std::filesystem::path& file);
    static Result<ServerConfiguration> parse(const std::string& json);
};

}  // namespace vt::storeserver
