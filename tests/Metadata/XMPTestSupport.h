// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"
#include "support/TestEnvironment.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace vt::test {

// A packet with one rdf:Description that declares every namespace the parser knows under its
// usual prefix; `attributes` go into its start tag, `elements` inside it.
inline std::string describedPacket(std::string_view attributes, std::string_view elements = {}) {
    std::string text =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\""
        " xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\""
        " xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\""
        " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
        " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
        " xmlns:Iptc4xmpCore=\"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/\""
        " xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\""
        " xmlns:vt=\"http://ns.vantrel.app/xmp/1.0/\" ";
    text.append(attributes).append(">").append(elements);
    text += "</rdf:Description></rdf:RDF></x:xmpmeta>";
    return text;
}

inline std::string testData(const std::string& name) { return readFile(std::string(VT_TEST_DATA_DIR) + "/" + name); }

// The XMP packet of a JPEG's APP1 segment, or nothing.
inline std::optional<std::string> jpegXMPPacket(const std::string& bytes) {
    static constexpr std::string_view signature{"http://ns.adobe.com/xap/1.0/\0", 29};
    std::size_t pos = 2;  // after SOI
    while (pos + 4 <= bytes.size() && static_cast<unsigned char>(bytes[pos]) == 0xFF) {
        auto marker = static_cast<unsigned char>(bytes[pos + 1]);
        std::size_t length = (static_cast<unsigned char>(bytes[pos + 2]) << 8) | static_cast<unsigned char>(bytes[pos + 3]);
        if (marker == 0xDA || length < 2 || pos + 2 + length > bytes.size()) break;
        std::string_view payload(bytes.data() + pos + 4, length - 2);
        if (marker == 0xE1 && payload.starts_with(signature)) return std::string(payload.substr(signature.size()));
        pos += 2 + length;
    }
    return std::nullopt;
}

// Sets the process time zone (a POSIX TZ rule, no tz database needed) for the object's life.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* rule) {
        if (const char* old = std::getenv("TZ")) previous_ = old;
        ::setenv("TZ", rule, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (previous_) {
            ::setenv("TZ", previous_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::optional<std::string> previous_;
};

// Central European time with its summer rule.
inline constexpr const char* centralEuropeanTime = "CET-1CEST,M3.5.0,M10.5.0/3";

inline Date utcDate(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0, int millis = 0) {
    using namespace std::chrono;
    return Date{duration_cast<system_clock::duration>(
        sys_days{year{y} / month{m} / day{d}}.time_since_epoch() + hours{hh} + minutes{mm} + seconds{ss} +
        milliseconds{millis})};
}

}  // namespace vt::test
