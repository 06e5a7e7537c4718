// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Core/FieldCodec.h"

#include "Platform/Foundation/JSON.h"

#include <algorithm>
#include <chrono>
#include <string_view>

namespace vt::cloud {

namespace {

using platform::base64Decode;
using platform::base64Encode;

// Turns a record's fields into one compact JSON object and back. Each field becomes a small map
// whose "t" letter tells decodeOne which kind of value to rebuild, so the letters and keys of both
// functions must stay in step. Owner names inside references pass through the caller's mapping in
// both directions. The comparison and sort key lookups decode just the one field they need and
// leave owner names as stored.
Value encodeOne(const FieldValue& value, const FieldCodec::OwnerMap& mapOwner) {
    ValueMap m;
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // The integer 5 becomes {"t":"i","v":5}. A new field type without a branch here would
            // still compile, but would leave the map empty, and decodeOne refuses a map without
            // "t".
            if constexpr (std::is_same_v<T, std::string>) { m["t"] = "s"; m["v"] = v; }
            else if constexpr (std::is_same_v<T, std::int64_t>) { m["t"] = "i"; m["v"] = v; }
            else if constexpr (std::is_same_v<T, double>) { m["t"] = "d"; m["v"] = v; }
            else if constexpr (std::is_same_v<T, Date>) { m["t"] = "D"; m["v"] = FieldCodec::secondsOf(v); }
            else if constexpr (std::is_same_v<T, Bytes>) {
                m["t"] = "b";
                m["v"] = base64Encode(std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
            } else if constexpr (std::is_same_v<T, Asset>) {
                // Only the content hash and the size are written, not the asset's bytes.
                m["t"] = "a"; m["h"] = v.contentHash(); m["n"] = static_cast<std::int64_t>(v.size());
            } else if constexpr (std::is_same_v<T, Reference>) {
                m["t"] = "r";
                m["r"] = v.recordID.recordName;
                m["z"] = v.recordID.zoneID.zoneName;
                m["o"] = mapOwner(v.recordID.zoneID.ownerName);
                // Stored as the enum's number; decodeOne takes 1 for deleteSelf, so the enum's
                // values must not be renumbered.
                m["x"] = static_cast<int>(v.action);
            } else if constexpr (std::is_same_v<T, StringList>) {
                ValueArray a;
                for (const auto& s : v) a.emplace_back(s);
                m["t"] = "l"; m["v"] = std::move(a);
            }
        },
        value);
    return Value(std::move(m));
}

std::optional<FieldValue> decodeOne(const Value& v, const FieldCodec::OwnerMap& mapOwner) {
    const std::string* type = v["t"].asString();
    if (!type || type->size() != 1) return std::nullopt;
    const Value& payload = v["v"];
    switch ((*type)[0]) {
    case 's': if (auto* s = payload.asString()) return FieldValue(*s); break;
    // The isInteger check comes first, so the optional from asInt can be dereferenced directly.
    case 'i': if (payload.isInteger()) return FieldValue(*payload.asInt()); break;
    case 'd': if (auto d = payload.asDouble()) return FieldValue(*d); break;
    case 'D': if (auto d = payload.asDouble()) return FieldValue(FieldCodec::dateOf(*d)); break;
    case 'b':
        if (auto* s = payload.asString())
            if (auto raw = base64Decode(*s)) return FieldValue(Bytes(raw->begin(), raw->end()));
        break;
    case 'a':
        // The hash is required, but a missing size reads as 0.
        if (auto* h = v["h"].asString())
            return FieldValue(Asset::stored(*h, static_cast<std::uint64_t>(v["n"].asInt().value_or(0))));
        break;
    case 'r': {
        auto* r = v["r"].asString();
        auto* z = v["z"].asString();
        auto* o = v["o"].asString();
        // All three names are needed to form the record ID; a missing action merely reads as none.
        if (!r || !z || !o) break;
        Reference ref{RecordID(*r, ZoneID(*z, mapOwner(*o))),
                      v["x"].asInt().value_or(0) == 1 ? Reference::Action::deleteSelf : Reference::Action::none};
        return FieldValue(std::move(ref));
    }
    case 'l':
        if (auto* a = payload.asArray()) {
            StringList list;
            // Elements that are not strings are skipped, so the list may come out shorter instead
            // of failing the field.
            for (const auto& e : *a)
                if (auto* s = e.asString()) list.push_back(*s);
            return FieldValue(std::move(list));
        }
        break;
    }
    // Reached by an unknown letter or by a payload that does not fit its letter.
    return std::nullopt;
}

}  // namespace

// Fractions are kept: a date 1500 milliseconds after the clock's epoch gives 1.5.
double FieldCodec::secondsOf(Date date) { return std::chrono::duration<double>(date.time_since_epoch()).count(); }

Date FieldCodec::dateOf(double seconds) {
    // The cast cuts off what is finer than one tick of Date, toward zero, so a date may not come
    // back from arbitrary seconds exactly.
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

std::string FieldCodec::encode(const Record::Fields& fields, const OwnerMap& mapOwner) {
    ValueMap m;
    for (const auto& [key, value] : fields) m[key] = encodeOne(value, mapOwner);
    return platform::toJSON(Value(std::move(m)), {.pretty = false});
}

std::optional<Record::Fields> FieldCodec::decode(const std::string& text, const OwnerMap& mapOwner,
                                                 const std::optional<std::vector<std::string>>& desiredKeys) {
    auto parsed = platform::parseJSON(text);
    if (!parsed || !parsed->isMap()) return std::nullopt;
    Record::Fields fields;
    for (const auto& [key, v] : *parsed->asMap()) {
        // Skipped before decoding, so a malformed field that was not asked for does no harm. A
        // desired key that is absent from the text is no error; it is just missing from the
        // result.
        if (desiredKeys && std::find(desiredKeys->begin(), desiredKeys->end(), key) == desiredKeys->end()) continue;
        auto value = decodeOne(v, mapOwner);
        // One undecodable field fails the whole record, so a caller never gets a partial set that
        // looks complete.
        if (!value) return std::nullopt;
        fields.emplace(key, std::move(*value));
    }
    return fields;
}

bool FieldCodec::storedFieldEquals(const std::string& text, const std::string& key, const FieldValue& wanted) {
    // Owner names are not mapped, so a wanted reference must carry its owner in the stored form to
    // match.
    auto fields = decode(text, [](const std::string& o) { return o; }, std::vector<std::string>{key});
    if (!fields) return false;
    auto it = fields->find(key);
    if (it == fields->end()) return false;
    // References match by the record they point to; the delete action is ignored.
    if (auto* ref = std::get_if<Reference>(&wanted)) {
        auto* have = std::get_if<Reference>(&it->second);
        return have && have->recordID == ref->recordID;
    }
    // Assets match by content hash alone, whatever their sizes.
    if (auto* asset = std::get_if<Asset>(&wanted)) {
        auto* have = std::get_if<Asset>(&it->second);
        return have && have->contentHash() == asset->contentHash();
    }
    // Values of different types are unequal, so a stored integer 1 does not equal a wanted double
    // 1.0.
    return it->second == wanted;
}

// Lists, as pairs of field key and target record name, the references that stay within the given
// zone. The owner is compared as it stands, so the fields must already use the same form as
// storedOwner. A record referred to by two fields appears twice.
std::vector<std::pair<std::string, std::string>> FieldCodec::indexedReferences(const Record::Fields& fields,
                                                                               const std::string& zoneName,
                                                                               const std::string& storedOwner) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [key, value] : fields) {
        const Reference* ref = std::get_if<Reference>(&value);
        if (ref && ref->recordID.zoneID.zoneName == zoneName && ref->recordID.zoneID.ownerName == storedOwner)
            out.emplace_back(key, ref->recordID.recordName);
    }
    return out;
}

std::optional<FieldCodec::SortKey> FieldCodec::storedSortKey(const std::string& text, const std::string& key) {
    auto fields = decode(text, [](const std::string& o) { return o; }, std::vector<std::string>{key});
    if (!fields) return std::nullopt;
    auto it = fields->find(key);
    if (it == fields->end()) return std::nullopt;
    // The first member groups the kinds: 0 for numbers, 1 for dates, 2 for strings. Integers and
    // doubles share group 0 as doubles, so 2 and 2.5 can be compared; a string fills the text
    // member and leaves the number at 0.
    if (auto* i = std::get_if<std::int64_t>(&it->second)) return SortKey{0, static_cast<double>(*i), {}};
    if (auto* d = std::get_if<double>(&it->second)) return SortKey{0, *d, {}};
    if (auto* t = std::get_if<Date>(&it->second)) return SortKey{1, secondsOf(*t), {}};
    if (auto* s = std::get_if<std::string>(&it->second)) return SortKey{2, 0, *s};
    // Bytes, assets, references and lists have no sort key and look the same to the caller as a
    // missing field.
    return std::nullopt;
}

}  // namespace vt::cloud
