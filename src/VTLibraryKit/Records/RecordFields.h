// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/Record.h"
#include "Platform/Foundation/UUID.h"
#include "VTLibraryKit/Records/VTFileAsset.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

// How the library records read and write their fields. Each record type lists its stored
// fields once, as a table of (key, member); reading and writing both walk that table, so the
// two directions cannot disagree on a key or a kind, and every record type applies the same
// rules: a missing field and a field of another kind read alike.
namespace vt::recordfields {

// Reading one field into `out`, which keeps its value when the record lacks the field or holds
// another kind there; true when it was read. Numbers of either kind read as integers (a double
// as its integer value, saturated) and as flags (anything other than 0 is true); a UUID field
// is its text in either case; a list of strings also reads from a single string.
bool read(const cloud::Record& record, const char* key, std::string& out);
bool read(const cloud::Record& record, const char* key, std::optional<std::string>& out);
bool read(const cloud::Record& record, const char* key, std::int64_t& out);
bool read(const cloud::Record& record, const char* key, bool& out);
bool read(const cloud::Record& record, const char* key, Date& out);
bool read(const cloud::Record& record, const char* key, std::optional<Date>& out);
bool read(const cloud::Record& record, const char* key, std::optional<UUID>& out);
bool read(const cloud::Record& record, const char* key, VTFileAsset& out);
bool read(const cloud::Record& record, const char* key, std::vector<std::string>& out);

// Writing one field. An absent optional clears the field; a flag is stored as the integer 0
// or 1; a UUID as its text; an asset only when it names a local file (the field is left alone
// otherwise, so a fetched record keeps the server's file).
void write(cloud::Record& record, const char* key, const std::string& value);
void write(cloud::Record& record, const char* key, const std::optional<std::string>& value);
void write(cloud::Record& record, const char* key, std::int64_t value);
void write(cloud::Record& record, const char* key, bool value);
void write(cloud::Record& record, const char* key, Date value);
void write(cloud::Record& record, const char* key, const std::optional<Date>& value);
void write(cloud::Record& record, const char* key, const UUID& value);
void write(cloud::Record& record, const char* key, const std::optional<UUID>& value);
void write(cloud::Record& record, const char* key, const VTFileAsset& value);
void write(cloud::Record& record, const char* key, const std::vector<std::string>& value);

// When the server last changed the record; 1970 when that is unknown.
Date serverModificationDate(const cloud::Record& record);

// A field read and written under `key`. A record without it leaves the member at its default,
// or, with `fallback`, at what the fallback makes of the record.
template <class V, class M>
struct Field {
    const char* key;
    M V::*member;
    M (*fallback)(const cloud::Record&) = nullptr;
};

// A field written for readers of the fields but read from the record's name, which wins.
template <class V, class M>
struct NameField {
    const char* key;
    M V::*member;
};

// A count where a negative value means "not counted": writing leaves the stored count alone
// then, so a value that did not count never erases a count sent earlier.
template <class V>
struct CountField {
    const char* key;
    std::int64_t V::*member;
};

template <class V, class M>
void readField(const cloud::Record& record, V& value, const Field<V, M>& field) {
    if (!read(record, field.key, value.*field.member) && field.fallback) value.*field.member = field.fallback(record);
}
template <class V, class M>
void readField(const cloud::Record&, V&, const NameField<V, M>&) {}
template <class V>
void readField(const cloud::Record& record, V& value, const CountField<V>& field) {
    read(record, field.key, value.*field.member);
}

template <class V, class M>
void writeField(cloud::Record& record, const V& value, const Field<V, M>& field) {
    write(record, field.key, value.*field.member);
}
template <class V, class M>
void writeField(cloud::Record& record, const V& value, const NameField<V, M>& field) {
    write(record, field.key, value.*field.member);
}
template <class V>
void writeField(cloud::Record& record, const V& value, const CountField<V>& field) {
    if (value.*field.member >= 0) write(record, field.key, value.*field.member);
}

// Every field of a table, one by one.
template <class V, class... F>
void readFields(const cloud::Record& record, V& value, const std::tuple<F...>& fields) {
    std::apply([&](const auto&... field) { (readField(record, value, field), ...); }, fields);
}
template <class V, class... F>
void writeFields(cloud::Record& record, const V& value, const std::tuple<F...>& fields) {
    std::apply([&](const auto&... field) { (writeField(record, value, field), ...); }, fields);
}

// The identity a record's name holds when the record is of `type`; nothing otherwise.
template <class Parse>
auto nameIdentity(const cloud::Record& record, std::string_view type, Parse parse)
    -> decltype(parse(std::string_view{})) {
    if (record.recordType() != type) return std::nullopt;
    return parse(record.recordID().recordName);
}

// A value of a record of `type` whose name `parse` accepts: the name gives `identity`, the
// table every other member.
template <class V, class Id, class... F>
std::optional<V> decode(const cloud::Record& record, std::string_view type,
                        std::optional<Id> (*parse)(std::string_view), Id V::*identity,
                        const std::tuple<F...>& fields) {
    auto id = nameIdentity(record, type, parse);
    if (!id) return std::nullopt;
    V value;
    value.*identity = std::move(*id);
    readFields(record, value, fields);
    return value;
}

// A new record of `type` named by the value, with the value written onto it.
template <class V>
cloud::Record makeRecord(const V& value, const char* type, const cloud::ZoneID& zone) {
    cloud::Record record(type, value.recordID(zone));
    value.apply(record);
    return record;
}

}  // namespace vt::recordfields
