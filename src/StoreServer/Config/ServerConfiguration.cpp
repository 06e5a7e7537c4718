// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreServer/Config/ServerConfiguration.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <sstream>

namespace vt::storeserver {

// Turns a JSON configuration text into a ServerConfiguration, refusing anything it doesn't
// recognise. One table pairs each limit's name with a pointer to its member; parse() looks names
// up in it to write values, and storeBounds() walks it to read the leading group back out. load()
// only adds file reading and puts the path in front of parse()'s errors. The table's order
// matters, because storeBounds() stops at a particular entry.
const std::vector<std::pair<const char*, double ServerLimits::*>>& ServerLimits::fields() {
// The member's own name becomes the text key, so renaming a member also renames the setting that
// configuration files use and, in the first group, the key storeBounds() returns.
#define VT_LIMIT(name) {#name, &ServerLimits::name}
    static const std::vector<std::pair<const char*, double ServerLimits::*>> all{
        VT_LIMIT(blob_bytes_per_user), VT_LIMIT(asset_bytes), VT_LIMIT(open_uploads_per_user),
        VT_LIMIT(record_bytes_per_user), VT_LIMIT(record_bytes), VT_LIMIT(records_per_zone),
        VT_LIMIT(rows_per_record), VT_LIMIT(zones_per_user), VT_LIMIT(zones_made_per_user),
        VT_LIMIT(notify_queue_share), VT_LIMIT(lock_hold_seconds), VT_LIMIT(idle_transaction_seconds),
        VT_LIMIT(directory_lookups_at_once), VT_LIMIT(directory_lookups_per_hour), VT_LIMIT(phone_country_code),
        VT_LIMIT(blob_lifetime_seconds),
        VT_LIMIT(call_seconds), VT_LIMIT(message_bytes), VT_LIMIT(upload_min_bytes_per_second), VT_LIMIT(blobs_per_upload), VT_LIMIT(calls_at_once_per_user),
        VT_LIMIT(calls_per_second_per_user), VT_LIMIT(call_burst_per_user), VT_LIMIT(bytes_in_flight_per_user),
        VT_LIMIT(watch_streams_per_user), VT_LIMIT(watch_stall_seconds), VT_LIMIT(download_ticket_seconds),
        VT_LIMIT(enrolments_per_minute_per_address), VT_LIMIT(new_sign_ins_per_second_per_address),
        VT_LIMIT(new_sign_in_burst_per_address), VT_LIMIT(connections_per_address), VT_LIMIT(sign_in_seconds),
        VT_LIMIT(streams_per_connection), VT_LIMIT(handshake_seconds),
        VT_LIMIT(connection_idle_seconds), VT_LIMIT(keepalive_seconds), VT_LIMIT(keepalive_timeout_seconds),
        VT_LIMIT(min_ping_interval_seconds), VT_LIMIT(ping_strikes),
    };
#undef VT_LIMIT
    return all;
}

std::map<std::string, double> ServerLimits::storeBounds() const {
    // The first group of fields(), up to blob_lifetime_seconds; the server keeps the two on its
    // transactions itself.
    std::map<std::string, double> bounds;
    // Of the 16 entries up to and including blob_lifetime_seconds, two are skipped, so the map
    // holds 14.
    for (const auto& [name, field] : fields()) {
        if (field != &ServerLimits::lock_hold_seconds && field != &ServerLimits::idle_transaction_seconds)
            bounds.emplace(name, this->*field);
        // Tested after the insert, so blob_lifetime_seconds itself is included. A bound meant for
        // the store must stand before it in the table; one listed later is left out without an
        // error.
        if (field == &ServerLimits::blob_lifetime_seconds) break;
    }
    return bounds;
}

Result<ServerConfiguration> ServerConfiguration::load(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return Error{ENOENT, "cannot read the configuration " + file.string()};
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = parse(text.str());
    // The code from parse() is kept, so a caller can still tell bad content (EINVAL) from a file
    // that did not open (ENOENT).
    if (!parsed) return Error{parsed.error().code, file.string() + ": " + parsed.error().message};
    return parsed;
}

Result<ServerConfiguration> ServerConfiguration::parse(const std::string& json) {
    auto bad = [](std::string text) { return Error{EINVAL, std::move(text)}; };
    // With exceptions turned off, malformed text comes back as a discarded value, which the next
    // check reports together with valid JSON that is not an object, such as a list.
    nlohmann::json root = nlohmann::json::parse(json, nullptr, false);
    if (root.is_discarded() || !root.is_object()) return bad("not a JSON object");
    // Starts from the member defaults, so a setting or limit the text leaves out keeps its
    // default.
    ServerConfiguration config;
    for (const auto& [key, value] : root.items()) {
        if (key == "listen") {
            if (!value.is_array()) return bad("\"listen\" is a list of addresses");
            for (const auto& address : value) {
                if (!address.is_string() || address.get<std::string>().empty()) return bad("\"listen\" holds addresses as text");
                config.listen.push_back(address.get<std::string>());
            }
        } else if (key == "certificate" || key == "key") {
            if (!value.is_string()) return bad("\"" + key + "\" is the path of a PEM file");
            (key == "certificate" ? config.certificate : config.key) = value.get<std::string>();
        } else if (key == "limits") {
            if (!value.is_object()) return bad("\"limits\" is an object of names and numbers");
            for (const auto& [name, number] : value.items()) {
                const auto& fields = ServerLimits::fields();
                auto it = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return name == f.first; });
                if (it == fields.end()) return bad("unknown limit \"" + name + "\"");
                // Zero and fractions pass, even for counts. The type is tested first because
                // get<double>() throws on a value such as text.
                if (!number.is_number() || !std::isfinite(number.get<double>()) || number.get<double>() < 0)
                    return bad("the limit \"" + name + "\" is a number not below 0");
                // Writes through the member pointer found by name: {"record_bytes": 1000} replaces
                // the default 2e6 with 1000 and leaves the other limits alone.
                config.limits.*(it->second) = number.get<double>();
            }
        } else {
            return bad("unknown setting \"" + key + "\"");
        }
    }
    // Checked only after the loop, since either key can be absent and both must have been seen
    // first.
    if (config.certificate.empty() != config.key.empty()) return bad("\"certificate\" and \"key\" go together");
    return config;
}

}  // namespace vt::storeserver
