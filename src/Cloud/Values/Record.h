// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/FieldValue.h"
#include "Cloud/Values/RecordID.h"

#include <map>
#include <optional>
#include <set>
#include <string>

namespace vt::cloud {

// A typed record with its fields. Setting a field marks it changed, which is what the
// changedKeys save policy sends; a record as fetched from the server has no changed keys.
class Record {
public:
    using Fields = std::map<std::string, FieldValue>;

    Record() = default;
    Record(std::string recordType, RecordID recordID)
        : type_(std::move(recordType)), id_(std::move(recordID)) {}

    const std::string& recordType() const { return type_; }
    const RecordID& recordID() const { return id_; }

    const FieldValue* field(const std::string& key) const {
        auto it = fields_.find(key);
        return it == fields_.end() ? nullptr : &it->second;
    }
    template <class T>
    const T* get(const std::string& key) const {
        const FieldValue* v = field(key);
        return v ? std::get_if<T>(v) : nullptr;
    }
    void set(const std::string& key, FieldValue value) {
        fields_.insert_or_assign(key, std::move(value));
        changed_.insert(key);
    }
    void remove(const std::string& key) {
        fields_.erase(key);
        changed_.insert(key);
    }
    const Fields& fields() const { return fields_; }
    const std::set<std::string>& changedKeys() const { return changed_; }

    // Server-assigned; empty until the record was saved.
    const std::string& recordChangeTag() const { return changeTag_; }
    std::optional<Date> creationDate() const { return created_; }
    std::optional<Date> modificationDate() const { return modified_; }
    const std::optional<RecordID>& creatorUserRecordID() const { return creator_; }
    const std::optional<RecordID>& lastModifiedUserRecordID() const { return modifier_; }

    // Back end use: the record as the server holds it.
    struct ServerState {
        std::string changeTag;
        Date created;
        Date modified;
        RecordID creator;
        RecordID modifier;
    };
    static Record fromServer(std::string type, RecordID id, Fields fields, ServerState state);

private:
    std::string type_;
    RecordID id_;
    Fields fields_;
    std::set<std::string> changed_;
    std::string changeTag_;
    std::optional<Date> created_;
    std::optional<Date> modified_;
    std::optional<RecordID> creator_;
    std::optional<RecordID> modifier_;
};

inline Record Record::fromServer(std::string type, RecordID id, Fields fields, ServerState state) {
    Record r(std::move(type), std::move(id));
    r.fields_ = std::move(fields);
    r.changeTag_ = std::move(state.changeTag);
    r.created_ = state.created;
    r.modified_ = state.modified;
    r.creator_ = std::move(state.creator);
    r.modifier_ = std::move(state.modifier);
    return r;
}

}  // namespace vt::cloud
