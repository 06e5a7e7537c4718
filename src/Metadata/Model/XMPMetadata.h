// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/Model/CameraRawSettings.h"
#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// Where a packet came from; set by the sidecar lookup, `none` for anything built in memory.
enum class XMPSource { none, embedded, sidecar, acrSidecar };

// The xmp namespace (XMP basic).
struct BasicXMPMetadata {
    std::optional<Date> createDate;
    std::optional<Date> modifyDate;
    std::optional<Date> metadataDate;
    std::optional<std::string> creatorTool;
    std::optional<std::string> format;  // never filled from a packet
    std::optional<std::int64_t> rating;
    std::optional<std::string> label;

    bool operator==(const BasicXMPMetadata&) const = default;
};

// The dc namespace (Dublin Core).
struct DublinCoreMetadata {
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::optional<std::vector<std::string>> subject;
    std::optional<std::string> creator;
    std::optional<std::string> rights;
    std::optional<std::string> format;  // never filled from a packet

    bool operator==(const DublinCoreMetadata&) const = default;
};

// The Iptc4xmpCore namespace (IPTC Core).
struct IPTCMetadata {
    std::optional<std::vector<std::string>> keywords;
    std::optional<std::string> headline;
    std::optional<std::string> caption;
    std::optional<std::string> byline;  // never filled from a packet
    std::optional<std::string> copyright;
    std::optional<std::string> location;
    std::optional<std::string> city;
    std::optional<std::string> state;
    std::optional<std::string> country;
    std::optional<std::string> category;  // never filled from a packet

    bool operator==(const IPTCMetadata&) const = default;
};

// The photoshop namespace.
struct PhotoshopMetadata {
    std::optional<std::string> colorMode;
    std::optional<std::string> iccProfile;
    std::optional<std::string> documentID;
    std::optional<std::string> originalDocumentID;
    std::optional<std::vector<std::string>> history;     // never filled from a packet
    std::optional<std::vector<std::string>> textLayers;  // never filled from a packet
    std::optional<std::string> credit;
    std::optional<std::string> source;

    bool operator==(const PhotoshopMetadata&) const = default;
};

// The XMP packet of one image in memory. A plain value: copies share nothing.
struct XMPMetadata {
    std::optional<CameraRawSettings> cameraRawSettings;
    std::optional<PhotoshopMetadata> photoshop;
    std::optional<IPTCMetadata> iptc;
    std::optional<DublinCoreMetadata> dublinCore;
    std::optional<BasicXMPMetadata> basic;
    XMPSource source = XMPSource::none;
    std::optional<std::string> rawXML;  // the packet text as handed to the parser
    std::optional<Date> metadataDate;   // the same value as basic->metadataDate
    std::optional<std::string> vtAssetID;
    std::optional<std::int64_t> tiffOrientation;  // 1 to 8

    bool operator==(const XMPMetadata&) const = default;
};

}  // namespace vt
