// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreProtocol/ProtocolConversions.h"

#include "StoreProtocol/store_service.pb.h"

#include <chrono>

namespace vt::storeprotocol {

using namespace cloud;

namespace {

// Converts cloud values, requests and replies to protobuf messages and back, through overloads of
// toMessage and fromMessage that build on one another: a record uses its ids and field values, a
// request its records, a reply its items and errors. Where a conversion can go wrong it returns a
// CloudResult, and the failure passes upward until it is returned to the caller or written into a
// reply. The AssetMapping is handed down to the asset fields, where its hooks can replace the
// plain reference by hash and size.
CloudError invalid(std::string text) { return CloudError(ErrorCode::invalidArguments, std::move(text)); }

// Compares the number with the listed values instead of casting it, so a number outside the list
// yields the fallback and not an enum value without a name.
template <class Enum>
Enum enumFrom(int value, std::initializer_list<Enum> known, Enum fallback) {
    for (Enum e : known)
        if (static_cast<int>(e) == value) return e;
    return fallback;
}

std::vector<std::string> stringsOf(const pb::StringList& list) { return {list.values().begin(), list.values().end()}; }

// Assign replaces what the list held. Callers pass a mutable_ pointer, and taking it already marks
// the list as present, so an empty list of keys arrives as an empty list and not as no list.
void toStrings(const std::vector<std::string>& values, pb::StringList* list) {
    list->mutable_values()->Assign(values.begin(), values.end());
}

// Without an outgoing hook the reference holds hash and size and an empty download ticket. A hook
// may refuse the asset, and its error then becomes the error of the field.
CloudResult<AssetReference> assetOut(const Asset& asset, const AssetMapping& mapping) {
    if (mapping.outgoing) return mapping.outgoing(asset);
    return AssetReference{asset.contentHash(), asset.size(), {}};
}

// Without an incoming hook the download ticket is dropped and the asset is known by its hash and
// size alone. A caller that needs the ticket has to supply the hook.
CloudResult<Asset> assetIn(const pb::AssetRef& ref, const AssetMapping& mapping) {
    AssetReference reference{ref.content_hash(), ref.size(), ref.download_ticket()};
    if (mapping.incoming) return mapping.incoming(reference);
    return Asset::stored(reference.contentHash, reference.size);
}

// The error of a reply, or nothing when the reply did not fail.
template <class Reply>
std::optional<CloudError> replyError(const Reply& reply) {
    // The flag decides, not the presence of an error message. The error is read without an asset
    // mapping here, so readers that want the mapping applied to a server record inside it convert
    // the error themselves, as recordResultFromMessage does.
    if (!reply.failed()) return std::nullopt;
    return fromMessage(reply.error());
}

// Works for whole replies and for single items alike, since both carry the same flag and error. It
// does not remove results already written, so callers that added some clear them first.
template <class Reply>
void setFailure(const CloudError& error, Reply* reply, const AssetMapping& mapping = {}) {
    reply->set_failed(true);
    toMessage(error, reply->mutable_error(), mapping);
}

// Keeps a token that is present but empty apart from no token at all, which the bytes alone could
// not tell.
std::optional<ChangeToken> tokenOf(bool present, const std::string& data) {
    if (!present) return std::nullopt;
    return ChangeToken{data};
}

}  // namespace

// Microseconds are the precision of dates in the messages. A finer part is cut off, so a date with
// one does not compare equal after a round trip; dates before the epoch become negative numbers.
std::int64_t toMicroseconds(Date date) {
    return std::chrono::duration_cast<std::chrono::microseconds>(date.time_since_epoch()).count();
}

Date fromMicroseconds(std::int64_t microseconds) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::microseconds(microseconds)));
}

// ---- Values -------------------------------------------------------------------------------

void toMessage(const ZoneID& zone, pb::ZoneID* message) {
    message->set_zone_name(zone.zoneName);
    message->set_owner_name(zone.ownerName);
}

ZoneID fromMessage(const pb::ZoneID& message) { return ZoneID(message.zone_name(), message.owner_name()); }

void toMessage(const RecordID& id, pb::RecordID* message) {
    message->set_record_name(id.recordName);
    toMessage(id.zoneID, message->mutable_zone());
}

RecordID fromMessage(const pb::RecordID& message) { return RecordID(message.record_name(), fromMessage(message.zone())); }

void toMessage(const Reference& reference, pb::Reference* message) {
    toMessage(reference.recordID, message->mutable_record());
    message->set_action(static_cast<int>(reference.action));
}

// The action is a plain number in the message, so it is checked before the cast. Anything but 0 or
// 1 fails the reference, and with it the field and the record that hold it.
CloudResult<Reference> fromMessage(const pb::Reference& message) {
    if (message.action() != 0 && message.action() != 1) return invalid("unknown reference action");
    return Reference{fromMessage(message.record()), static_cast<Reference::Action>(message.action())};
}

// std::visit picks the overload for the type the value holds, and each one sets a different member
// of the message's oneof, which is how the reader learns the type. Of these, just the asset can
// fail.
CloudResult<void> toMessage(const FieldValue& value, pb::FieldValue* message, const AssetMapping& mapping) {
    struct Visitor {
        pb::FieldValue* m;
        const AssetMapping& mapping;
        CloudResult<void> operator()(const std::string& v) { m->set_string_value(v); return {}; }
        CloudResult<void> operator()(std::int64_t v) { m->set_int64_value(v); return {}; }
        CloudResult<void> operator()(double v) { m->set_double_value(v); return {}; }
        // A date is an integer in the message too, but in a member of its own, so it does not come
        // back as an int64 field.
        CloudResult<void> operator()(const Date& v) { m->set_date_value(toMicroseconds(v)); return {}; }
        CloudResult<void> operator()(const Bytes& v) { m->set_bytes_value(std::string(v.begin(), v.end())); return {}; }
        CloudResult<void> operator()(const Asset& v) {
            auto ref = assetOut(v, mapping);
            // The asset is mapped before mutable_asset_value is called, so a refused asset leaves
            // the field message without a value instead of with a half-filled one.
            if (!ref) return ref.error();
            auto* out = m->mutable_asset_value();
            out->set_content_hash(ref->contentHash);
            out->set_size(ref->size);
            out->set_download_ticket(ref->downloadTicket);
            return {};
        }
        CloudResult<void> operator()(const Reference& v) { toMessage(v, m->mutable_reference_value()); return {}; }
        CloudResult<void> operator()(const StringList& v) { toStrings(v, m->mutable_string_list_value()); return {}; }
    };
    return std::visit(Visitor{message, mapping}, value);
}

// The oneof's case chooses the type. Asset and reference can fail and pass their own error on; the
// other kinds convert directly.
CloudResult<FieldValue> fromMessage(const pb::FieldValue& message, const AssetMapping& mapping) {
    switch (message.value_case()) {
    case pb::FieldValue::kStringValue: return FieldValue(message.string_value());
    case pb::FieldValue::kInt64Value: return FieldValue(static_cast<std::int64_t>(message.int64_value()));
    case pb::FieldValue::kDoubleValue: return FieldValue(message.double_value());
    case pb::FieldValue::kDateValue: return FieldValue(fromMicroseconds(message.date_value()));
    case pb::FieldValue::kBytesValue: {
        const std::string& b = message.bytes_value();
        return FieldValue(Bytes(b.begin(), b.end()));
    }
    case pb::FieldValue::kAssetValue: {
        auto asset = assetIn(message.asset_value(), mapping);
        if (!asset) return asset.error();
        return FieldValue(std::move(*asset));
    }
    case pb::FieldValue::kReferenceValue: {
        auto reference = fromMessage(message.reference_value());
        if (!reference) return reference.error();
        return FieldValue(std::move(*reference));
    }
    case pb::FieldValue::kStringListValue: return FieldValue(stringsOf(message.string_list_value()));
    // Also the case for a kind of value this schema does not know, since protobuf then reports the
    // oneof as unset. Such a field is an error and is not skipped, so data is not lost silently.
    case pb::FieldValue::VALUE_NOT_SET: break;
    }
    return invalid("a field without a value");
}

// On failure the message is left partly filled, so a caller that goes on using its parent message
// must clear it, as the reply conversions do.
CloudResult<void> toMessage(const Record& record, pb::Record* message, const AssetMapping& mapping) {
    message->set_record_type(record.recordType());
    toMessage(record.recordID(), message->mutable_id());
    auto& fields = *message->mutable_fields();
    // Indexing the map creates the entry before its value is converted, so a failing field leaves
    // an empty entry behind. The first failure ends the loop.
    for (const auto& [key, value] : record.fields())
        if (auto converted = toMessage(value, &fields[key], mapping); !converted) return converted;
    // Changed keys are sent apart from the fields because a removed field is changed but has no
    // value left to send.
    message->mutable_changed_keys()->Assign(record.changedKeys().begin(), record.changedKeys().end());
    // A change tag or a creation date is enough to count as known to the server. Parts that are
    // missing go out as default values, so the reader gets Date{} or an empty id where this side
    // had none.
    if (!record.recordChangeTag().empty() || record.creationDate()) {
        message->set_has_server_state(true);
        message->set_change_tag(record.recordChangeTag());
        message->set_created(toMicroseconds(record.creationDate().value_or(Date{})));
        message->set_modified(toMicroseconds(record.modificationDate().value_or(Date{})));
        toMessage(record.creatorUserRecordID().value_or(RecordID{}), message->mutable_creator());
        toMessage(record.lastModifiedUserRecordID().value_or(RecordID{}), message->mutable_last_modified_by());
    }
    return {};
}

// Fields are converted before the record is built, so one bad field fails the record as a whole.
// The map is kept until the end because the changed keys look their values up in it.
CloudResult<Record> fromMessage(const pb::Record& message, const AssetMapping& mapping) {
    Record::Fields fields;
    for (const auto& [key, value] : message.fields()) {
        auto converted = fromMessage(value, mapping);
        if (!converted) return converted.error();
        fields.emplace(key, std::move(*converted));
    }
    Record record;
    if (message.has_server_state()) {
        // The fields are copied in and not moved, since the loop over the changed keys below still
        // needs them.
        record = Record::fromServer(message.record_type(), fromMessage(message.id()), fields,
                                    {message.change_tag(), fromMicroseconds(message.created()),
                                     fromMicroseconds(message.modified()), fromMessage(message.creator()),
                                     fromMessage(message.last_modified_by())});
    } else {
        // A record never saved has every field it holds changed.
        record = Record(message.record_type(), fromMessage(message.id()));
        for (auto& [key, value] : fields) record.set(key, value);
    }
    // Setting a held field again marks it changed without changing it.
    for (const std::string& key : message.changed_keys()) {
        auto it = fields.find(key);
        // With the field title and the changed keys title and note, title is set again to its own
        // value, while note, which has no value, goes through remove and so counts as removed.
        if (it != fields.end()) record.set(key, it->second);
        else record.remove(key);
    }
    return record;
}

// Returns nothing, because reporting an error must not itself fail: a server record that cannot be
// converted is reduced or dropped, while code and description are written in any case.
void toMessage(const CloudError& error, pb::Error* message, const AssetMapping& mapping) {
    message->set_code(error.code);
    message->set_description(error.description);
    if (error.retryAfterSeconds) message->set_retry_after_seconds(*error.retryAfterSeconds);
    if (error.serverRecord) {
        if (!toMessage(*error.serverRecord, message->mutable_server_record(), mapping)) {
            // The failed attempt may have left half a record, so it is cleared before a second try
            // with a copy that has no asset fields. The code, the description and the other fields
            // still reach the reader.
            message->clear_server_record();
            Record withoutAssets = *error.serverRecord;
            // Walks the original's fields while removing from the copy, since removing from the
            // container being walked would invalidate the iteration.
            for (const auto& [key, value] : error.serverRecord->fields())
                if (std::holds_alternative<Asset>(value)) withoutAssets.remove(key);
            if (!toMessage(withoutAssets, message->mutable_server_record())) message->clear_server_record();
        }
    }
    auto& partial = *message->mutable_partial_errors();
    // Calls itself for each item, so partial errors may hold server records and partial errors of
    // their own. The recursion ends at errors that have none.
    for (const auto& [key, item] : error.partialErrors) toMessage(item, &partial[key], mapping);
}

CloudError fromMessage(const pb::Error& message, const AssetMapping& mapping) {
    CloudError error(message.code(), message.description());
    if (message.has_retry_after_seconds()) error.retryAfterSeconds = message.retry_after_seconds();
    if (message.has_server_record()) {
        auto record = fromMessage(message.server_record(), mapping);
        // When the mapping refuses the server record, it is read again without one, which keeps
        // its assets as plain references. If that fails as well, the error arrives without a
        // server record instead of being lost.
        if (!record) record = fromMessage(message.server_record());
        if (record) error.serverRecord = std::make_shared<const Record>(std::move(*record));
    }
    for (const auto& [key, item] : message.partial_errors()) error.partialErrors.emplace(key, fromMessage(item, mapping));
    return error;
}

void toMessage(const RecordZone& zone, pb::RecordZone* message) {
    toMessage(zone.zoneID, message->mutable_zone());
    // The share is written just when the zone has one. Calling mutable_share regardless would mark
    // it as present, and the reader would see an empty share.
    if (zone.share) toMessage(*zone.share, message->mutable_share());
}

RecordZone fromMessage(const pb::RecordZone& message) {
    RecordZone zone(fromMessage(message.zone()));
    if (message.has_share()) zone.share = fromMessage(message.share());
    return zone;
}

void toMessage(const UserIdentity& identity, pb::UserIdentity* message) {
    // A missing user record leaves the submessage unset and comes back as no id, whereas the text
    // parts have no such mark and come back as empty strings.
    if (identity.userRecordID) toMessage(*identity.userRecordID, message->mutable_user_record());
    message->set_email_address(identity.emailAddress);
    message->set_phone_number(identity.phoneNumber);
    message->set_given_name(identity.givenName);
    message->set_family_name(identity.familyName);
    message->set_has_account(identity.hasiCloudAccount);
}

UserIdentity fromMessage(const pb::UserIdentity& message) {
    UserIdentity identity;
    if (message.has_user_record()) identity.userRecordID = fromMessage(message.user_record());
    identity.emailAddress = message.email_address();
    identity.phoneNumber = message.phone_number();
    identity.givenName = message.given_name();
    identity.familyName = message.family_name();
    identity.hasiCloudAccount = message.has_account();
    return identity;
}

// Role, permission and acceptance go out as the numbers of their enums, so renumbering one of
// those enums changes the meaning of messages for the other side.
void toMessage(const ShareParticipant& participant, pb::ShareParticipant* message) {
    toMessage(participant.userIdentity, message->mutable_identity());
    message->set_role(static_cast<int>(participant.role));
    message->set_permission(static_cast<int>(participant.permission));
    message->set_acceptance(static_cast<int>(participant.acceptanceStatus));
}

namespace {

using Role = ShareParticipant::Role;
using Permission = ShareParticipant::Permission;
using Acceptance = ShareParticipant::AcceptanceStatus;

// Shared by a participant's permission and a share's public permission, so both treat a number
// outside the three listed as unknown.
Permission permissionFrom(int value) {
    return enumFrom(value, {Permission::none, Permission::readOnly, Permission::readWrite}, Permission::unknown);
}

}  // namespace

ShareParticipant fromMessage(const pb::ShareParticipant& message) {
    ShareParticipant participant;
    participant.userIdentity = fromMessage(message.identity());
    // Unlike a scope or a save policy, a role that is not recognized does not fail the conversion.
    // One participant with a new role still leaves the rest of the share readable.
    participant.role = enumFrom(message.role(), {Role::owner, Role::privateUser, Role::publicUser}, Role::unknown);
    participant.permission = permissionFrom(message.permission());
    participant.acceptanceStatus =
        enumFrom(message.acceptance(), {Acceptance::pending, Acceptance::accepted, Acceptance::removed}, Acceptance::unknown);
    return participant;
}

void toMessage(const Share& share, pb::Share* message) {
    toMessage(share.recordID, message->mutable_id());
    message->set_title(share.title);
    // Protobuf holds bytes in a std::string, so the image data is copied byte by byte and may
    // contain zeros.
    message->set_thumbnail_image_data(std::string(share.thumbnailImageData.begin(), share.thumbnailImageData.end()));
    message->set_public_permission(static_cast<int>(share.publicPermission));
    message->set_url(share.url);
    for (const auto& participant : share.participants) toMessage(participant, message->add_participants());
    message->set_change_tag(share.changeTag);
}

Share fromMessage(const pb::Share& message) {
    Share share;
    share.recordID = fromMessage(message.id());
    share.title = message.title();
    share.thumbnailImageData.assign(message.thumbnail_image_data().begin(), message.thumbnail_image_data().end());
    share.publicPermission = permissionFrom(message.public_permission());
    share.url = message.url();
    for (const auto& participant : message.participants()) share.participants.push_back(fromMessage(participant));
    share.changeTag = message.change_tag();
    return share;
}

void toMessage(const ShareMetadata& metadata, pb::ShareMetadata* message) {
    toMessage(metadata.share, message->mutable_share());
    toMessage(metadata.zoneID, message->mutable_zone());
    toMessage(metadata.ownerIdentity, message->mutable_owner_identity());
    // A participant is optional in the metadata and follows the same rule as a zone's share: unset
    // in the message means none on reading.
    if (metadata.participant) toMessage(*metadata.participant, message->mutable_participant());
}

ShareMetadata fromMessage(const pb::ShareMetadata& message) {
    ShareMetadata metadata;
    metadata.share = fromMessage(message.share());
    metadata.zoneID = fromMessage(message.zone());
    metadata.ownerIdentity = fromMessage(message.owner_identity());
    if (message.has_participant()) metadata.participant = fromMessage(message.participant());
    return metadata;
}

// Can fail only through the value compared with, which is converted without an asset mapping. On
// failure the message already holds the type, the zone and the key.
CloudResult<void> toMessage(const Query& query, pb::Query* message) {
    message->set_record_type(query.recordType);
    toMessage(query.zoneID, message->mutable_zone());
    if (query.equals) {
        // The flag is a field of its own, and the reader looks at it alone. Without it the key and
        // value would be ignored and the query would match without the condition.
        message->set_has_equals(true);
        message->set_equals_key(query.equals->first);
        if (auto value = toMessage(query.equals->second, message->mutable_equals_value()); !value) return value;
    }
    if (query.sortBy) {
        message->set_has_sort_by(true);
        message->set_sort_by(*query.sortBy);
    }
    if (query.desiredKeys) {
        // No keys and an empty list of keys are different requests. Just taking the mutable list
        // marks it as present, even when nothing is added to it.
        toStrings(*query.desiredKeys, message->mutable_desired_keys());
    }
    message->set_results_limit(query.resultsLimit);
    return {};
}

CloudResult<Query> fromMessage(const pb::Query& message) {
    Query query;
    query.recordType = message.record_type();
    query.zoneID = fromMessage(message.zone());
    if (message.has_equals()) {
        auto value = fromMessage(message.equals_value());
        // A condition without a readable value fails the query. Dropping the condition instead
        // would widen the results.
        if (!value) return value.error();
        query.equals = std::make_pair(message.equals_key(), std::move(*value));
    }
    if (message.has_sort_by()) query.sortBy = message.sort_by();
    if (message.has_desired_keys()) query.desiredKeys = stringsOf(message.desired_keys());
    query.resultsLimit = message.results_limit();
    return query;
}

int toMessage(DatabaseScope scope) { return static_cast<int>(scope); }

// Valid scopes are 1 to 3, so 0, the value protobuf gives for a number that was not set, is
// refused instead of passing for some database.
CloudResult<DatabaseScope> scopeFromMessage(int scope) {
    if (scope < 1 || scope > 3) return invalid("unknown database scope");
    return static_cast<DatabaseScope>(scope);
}

// Here 0 is a valid policy, so a request that leaves the policy out is read as policy 0 and not
// refused.
CloudResult<SavePolicy> savePolicyFromMessage(int policy) {
    if (policy < 0 || policy > 2) return invalid("unknown save policy");
    return static_cast<SavePolicy>(policy);
}

// ---- Requests -----------------------------------------------------------------------------

namespace {

// Casts between the two enums by number, so DatabaseScope and pb::Scope must keep the same values.
pb::Scope scopeMessage(DatabaseScope scope) { return static_cast<pb::Scope>(toMessage(scope)); }

}  // namespace

void toMessage(DatabaseScope scope, const std::vector<RecordZone>& zones, pb::ZonesRequest* message) {
    message->set_scope(scopeMessage(scope));
    for (const auto& zone : zones) toMessage(zone, message->add_zones());
}

// The scope is checked first, as in the other request readers, so no call is built for an unknown
// database. The zones themselves cannot fail.
CloudResult<ZonesCall> fromMessage(const pb::ZonesRequest& message) {
    auto scope = scopeFromMessage(message.scope());
    if (!scope) return scope.error();
    ZonesCall call{*scope, {}};
    for (const auto& zone : message.zones()) call.zones.push_back(fromMessage(zone));
    return call;
}

// Differs from the request above in carrying bare ids, without the shares that whole zones can
// bring along.
void toMessage(DatabaseScope scope, const std::vector<ZoneID>& zones, pb::ZoneIDsRequest* message) {
    message->set_scope(scopeMessage(scope));
    for (const auto& zone : zones) toMessage(zone, message->add_zones());
}

CloudResult<ZoneIDsCall> fromMessage(const pb::ZoneIDsRequest& message) {
    auto scope = scopeFromMessage(message.scope());
    if (!scope) return scope.error();
    ZoneIDsCall call{*scope, {}};
    for (const auto& zone : message.zones()) call.zones.push_back(fromMessage(zone));
    return call;
}

void toMessage(const FetchRecordsCall& call, pb::FetchRecordsRequest* message) {
    message->set_scope(scopeMessage(call.scope));
    for (const auto& id : call.ids) toMessage(id, message->add_ids());
    if (call.desiredKeys) {
        toStrings(*call.desiredKeys, message->mutable_desired_keys());
    }
}

CloudResult<FetchRecordsCall> fromMessage(const pb::FetchRecordsRequest& message) {
    auto scope = scopeFromMessage(message.scope());
    if (!scope) return scope.error();
    FetchRecordsCall call{*scope, {}, std::nullopt};
    for (const auto& id : message.ids()) call.ids.push_back(fromMessage(id));
    // Leaves the optional empty when the list is not present, so the receiver can tell a request
    // without a choice of keys from one that names none.
    if (message.has_desired_keys()) call.desiredKeys = stringsOf(message.desired_keys());
    return call;
}

// Records are converted in order and the first failure is returned, with the message partly
// filled. The caller should send it only on success, as the deletions and the save policy are
// written after the records.
CloudResult<void> toMessage(const ModifyCall& call, pb::ModifyRecordsRequest* message, const AssetMapping& mapping) {
    message->set_scope(scopeMessage(call.scope));
    for (const auto& record : call.request.recordsToSave)
        if (auto converted = toMessage(record, message->add_records_to_save(), mapping); !converted) return converted;
    for (const auto& id : call.request.recordIDsToDelete) toMessage(id, message->add_record_ids_to_delete());
    message->set_save_policy(static_cast<int>(call.request.savePolicy));
    message->set_atomically(call.request.atomically);
    return {};
}

CloudResult<ModifyCall> fromMessage(const pb::ModifyRecordsRequest& message, const AssetMapping& mapping) {
    auto scope = scopeFromMessage(message.scope());
    if (!scope) return scope.error();
    // Both numbers are checked before a record is touched, so the incoming asset hook does not run
    // for a request that is refused for its scope or policy.
    auto policy = savePolicyFromMessage(message.save_policy());
    if (!policy) return policy.error();
    ModifyCall call;
    call.scope = *scope;
    for (const auto& record : message.records_to_save()) {
        auto converted = fromMessage(record, mapping);
        // One unreadable record refuses the whole request, so a save does not go ahead with some
        // of its records missing.
        if (!converted) return converted.error();
        call.request.recordsToSave.push_back(std::move(*converted));
    }
    for (const auto& id : message.record_ids_to_delete()) call.request.recordIDsToDelete.push_back(fromMessage(id));
    call.request.savePolicy = *policy;
    call.request.atomically = message.atomically();
    return call;
}

CloudResult<void> toMessage(const QueryCall& call, pb::QueryRequest* message) {
    message->set_scope(scopeMessage(call.scope));
    // A cursor brings the query it belongs to, and that one is sent in place of call.query, so a
    // continued query cannot differ from the one that was begun.
    if (auto converted = toMessage(call.cursor ? call.cursor->query : call.query, message->mutable_query()); !converted)
        return converted;
    if (call.cursor) {
        message->set_has_cursor(true);
        message->set_cursor_position(call.cursor->position);
    }
    return {};
}

CloudResult<QueryCall> fromMessage(const pb::QueryRequest& message) {
    auto scope = scopeFromMessage(message.scope());
    if (!scope) return scope.error();
    auto query = fromMessage(message.query());
    if (!query) return query.error();
    // The query is copied here and moved into the cursor on the next line. The order matters:
    // moving it first would leave the call with an emptied query.
    QueryCall call{*scope, *query, std::nullopt};
    if (message.has_cursor()) call.cursor = QueryCursor{std::move(*query), message.cursor_position()};
    return call;
}

void toMessage(const ZoneChangesCall& call, pb::ZoneChangesRequest* message) {
    message->set_scope(scopeMessage(call.scope));
    toMessage(call.zone, message->mutable_zone());
    // A call without a token sends neither flag nor bytes. The flag must be set along with the
    // bytes, since the reader ignores the token without it.
    if (call.token) {
        message->set_has_token(true);
        message->set_token(call.token->data);
    }
    if (call.desiredKeys) {
        toStrings(*call.desiredKeys, message->mutable_desired_keys());
    }
}

CloudResult<ZoneChangesCall> fromMessage(const pb::ZoneChangesRequest& message) {
    auto scope = scopeFromMessage(message.scope());
    if (!scope) return scope.error();
    // Unlike records, the zone id and the token have no invalid form here, so after the scope
    // check nothing else in this request can fail.
    ZoneChangesCall call{*scope, fromMessage(message.zone()), tokenOf(message.has_token(), message.token()), std::nullopt};
    if (message.has_desired_keys()) call.desiredKeys = stringsOf(message.desired_keys());
    return call;
}

void toMessage(const DatabaseChangesCall& call, pb::DatabaseChangesRequest* message) {
    message->set_scope(scopeMessage(call.scope));
    if (call.token) {
        message->set_has_token(true);
        message->set_token(call.token->data);
    }
}

CloudResult<DatabaseChangesCall> fromMessage(const pb::DatabaseChangesRequest& message) {
    auto scope = scopeFromMessage(message.scope());
    if (!scope) return scope.error();
    // Token and flag are read together through tokenOf, as for the changes of a zone.
    return DatabaseChangesCall{*scope, tokenOf(message.has_token(), message.token())};
}

// ---- Replies ------------------------------------------------------------------------------

void toMessage(const CloudResult<void>& result, pb::VoidReply* reply) {
    // Success writes nothing: an untouched reply has its failed flag at false, which the reader
    // takes as success.
    if (!result) setFailure(result.error(), reply);
}

CloudResult<void> fromMessage(const pb::VoidReply& reply) {
    if (auto error = replyError(reply)) return *error;
    return {};
}

void toMessage(const CloudResult<RecordID>& result, pb::UserRecordReply* reply) {
    // The return matters, because a failed result holds no value and must not be dereferenced on
    // the next line.
    if (!result) return setFailure(result.error(), reply);
    toMessage(*result, reply->mutable_user_record());
}

CloudResult<RecordID> fromMessage(const pb::UserRecordReply& reply) {
    if (auto error = replyError(reply)) return *error;
    return fromMessage(reply.user_record());
}

void toMessage(const std::vector<ItemResult<ZoneID, RecordZone>>& results, pb::ZoneResults* reply) {
    for (const auto& item : results) {
        auto* out = reply->add_results();
        // The key is written for failed items too, so the reader can tell which zone an error
        // belongs to.
        toMessage(item.key, out->mutable_key());
        if (item.result) toMessage(*item.result, out->mutable_zone());
        else setFailure(item.result.error(), out);
    }
}

std::vector<ItemResult<ZoneID, RecordZone>> fromMessage(const pb::ZoneResults& reply) {
    std::vector<ItemResult<ZoneID, RecordZone>> results;
    for (const auto& item : reply.results()) {
        // One failed zone becomes an entry with an error and the loop goes on, so the results keep
        // their number and order.
        if (auto error = replyError(item)) results.push_back({fromMessage(item.key()), std::move(*error)});
        else results.push_back({fromMessage(item.key()), fromMessage(item.zone())});
    }
    return results;
}

void toMessage(const std::vector<ItemResult<ZoneID, ZoneID>>& results, pb::ZoneIDResults* reply) {
    for (const auto& item : results) {
        auto* out = reply->add_results();
        toMessage(item.key, out->mutable_key());
        // A success carries nothing but the key, since its result is the same id.
        if (!item.result) setFailure(item.result.error(), out);
    }
}

std::vector<ItemResult<ZoneID, ZoneID>> fromMessage(const pb::ZoneIDResults& reply) {
    std::vector<ItemResult<ZoneID, ZoneID>> results;
    for (const auto& item : reply.results()) {
        ZoneID key = fromMessage(item.key());
        if (auto error = replyError(item)) results.push_back({key, std::move(*error)});
        else results.push_back({key, key});
    }
    return results;
}

void toMessage(const CloudResult<std::vector<RecordZone>>& result, pb::AllZonesReply* reply) {
    if (!result) return setFailure(result.error(), reply);
    for (const auto& zone : *result) toMessage(zone, reply->add_zones());
}

CloudResult<std::vector<RecordZone>> fromMessage(const pb::AllZonesReply& reply) {
    // A reply marked as failed is not looked at further. An empty list of zones therefore means
    // success with no zones.
    if (auto error = replyError(reply)) return *error;
    std::vector<RecordZone> zones;
    for (const auto& zone : reply.zones()) zones.push_back(fromMessage(zone));
    return zones;
}

namespace {

// Writes a record or an error for one key. A record that cannot be converted is turned into a
// failure of that item, so the other items of the reply are unaffected.
void recordResultToMessage(const ItemResult<RecordID, Record>& item, pb::RecordResult* out, const AssetMapping& mapping) {
    toMessage(item.key, out->mutable_key());
    if (!item.result) return setFailure(item.result.error(), out, mapping);
    if (auto converted = toMessage(*item.result, out->mutable_record(), mapping); !converted) {
        // Removes the half-written record before the error is set, so the item does not carry
        // both.
        out->clear_record();
        setFailure(converted.error(), out);
    }
}

ItemResult<RecordID, Record> recordResultFromMessage(const pb::RecordResult& item, const AssetMapping& mapping) {
    RecordID key = fromMessage(item.key());
    if (item.failed()) return {key, fromMessage(item.error(), mapping)};
    auto record = fromMessage(item.record(), mapping);
    // A record that arrives but cannot be read becomes an error under its key, just like one the
    // other side reported, and the rest of the list is still returned.
    if (!record) return {key, record.error()};
    return {key, std::move(*record)};
}

}  // namespace

void toMessage(const std::vector<ItemResult<RecordID, Record>>& results, pb::RecordResults* reply, const AssetMapping& mapping) {
    for (const auto& item : results) recordResultToMessage(item, reply->add_results(), mapping);
}

std::vector<ItemResult<RecordID, Record>> fromMessage(const pb::RecordResults& reply, const AssetMapping& mapping) {
    std::vector<ItemResult<RecordID, Record>> results;
    for (const auto& item : reply.results()) results.push_back(recordResultFromMessage(item, mapping));
    return results;
}

void toMessage(const ModifyResult& result, pb::ModifyRecordsReply* reply, const AssetMapping& mapping) {
    for (const auto& item : result.saveResults) recordResultToMessage(item, reply->add_save_results(), mapping);
    for (const auto& item : result.deleteResults) {
        auto* out = reply->add_delete_results();
        toMessage(item.key, out->mutable_key());
        // A deletion that worked sends its key alone, as the zone id results do.
        if (!item.result) setFailure(item.result.error(), out, mapping);
    }
    // The error of the whole change goes out besides the item results and does not replace them,
    // so the caller sees both what failed and for which records.
    if (result.error) setFailure(*result.error, reply, mapping);
}

ModifyResult fromMessage(const pb::ModifyRecordsReply& reply, const AssetMapping& mapping) {
    ModifyResult result;
    for (const auto& item : reply.save_results()) result.saveResults.push_back(recordResultFromMessage(item, mapping));
    // Items are read whether or not the reply as a whole failed, since a failed reply can still
    // say how each record fared.
    for (const auto& item : reply.delete_results()) {
        RecordID key = fromMessage(item.key());
        if (item.failed()) result.deleteResults.push_back({key, fromMessage(item.error(), mapping)});
        else result.deleteResults.push_back({key, key});
    }
    if (reply.failed()) result.error = fromMessage(reply.error(), mapping);
    return result;
}

void toMessage(const CloudResult<QueryPage>& result, pb::QueryReply* reply, const AssetMapping& mapping) {
    if (!result) return setFailure(result.error(), reply, mapping);
    for (const auto& record : result->records) {
        if (auto converted = toMessage(record, reply->add_records(), mapping); !converted) {
            // Clear must come before setFailure, because it resets the failed flag and the error
            // too. It also removes records converted earlier, so a page arrives whole or as an
            // error.
            reply->Clear();
            return setFailure(converted.error(), reply);
        }
    }
    if (result->cursor) {
        reply->set_has_cursor(true);
        reply->set_cursor_position(result->cursor->position);
    }
}

// The reply holds just the cursor's position, so the query has to come from the caller. It must be
// the one the reply answers, or the next page would continue a different query at this position.
CloudResult<QueryPage> fromMessage(const pb::QueryReply& reply, const Query& query, const AssetMapping& mapping) {
    if (auto error = replyError(reply)) return *error;
    QueryPage page;
    for (const auto& record : reply.records()) {
        auto converted = fromMessage(record, mapping);
        // One unreadable record fails the page, so the caller does not take a shortened page for a
        // complete one.
        if (!converted) return converted.error();
        page.records.push_back(std::move(*converted));
    }
    if (reply.has_cursor()) page.cursor = QueryCursor{query, reply.cursor_position()};
    return page;
}

void toMessage(const CloudResult<ZoneChanges>& result, pb::ZoneChangesReply* reply, const AssetMapping& mapping) {
    if (!result) return setFailure(result.error(), reply, mapping);
    for (const auto& record : result->changed) {
        if (auto converted = toMessage(record, reply->add_changed(), mapping); !converted) {
            // As for a query page, the changes converted so far are wiped before the failure is
            // set. The token is written after the loop, so a failed reply does not carry one.
            reply->Clear();
            return setFailure(converted.error(), reply);
        }
    }
    // A deleted record has no fields to send, so its type goes along with the id, which is all the
    // reader learns about it.
    for (const auto& [id, type] : result->deleted) {
        auto* out = reply->add_deleted();
        toMessage(id, out->mutable_id());
        out->set_record_type(type);
    }
    reply->set_token(result->token.data);
    reply->set_more_coming(result->moreComing);
}

CloudResult<ZoneChanges> fromMessage(const pb::ZoneChangesReply& reply, const AssetMapping& mapping) {
    if (auto error = replyError(reply)) return *error;
    ZoneChanges changes;
    for (const auto& record : reply.changed()) {
        auto converted = fromMessage(record, mapping);
        // Returns before the token is read, so a caller does not get a token that would move it
        // past a change it has not received.
        if (!converted) return converted.error();
        changes.changed.push_back(std::move(*converted));
    }
    for (const auto& deleted : reply.deleted()) changes.deleted.emplace_back(fromMessage(deleted.id()), deleted.record_type());
    changes.token.data = reply.token();
    changes.moreComing = reply.more_coming();
    return changes;
}

// Zones are listed by id alone, without their records or shares. Changed and deleted ones go in
// separate lists, each keeping its order.
void toMessage(const CloudResult<DatabaseChanges>& result, pb::DatabaseChangesReply* reply) {
    if (!result) return setFailure(result.error(), reply);
    for (const auto& zone : result->changedZones) toMessage(zone, reply->add_changed_zones());
    for (const auto& zone : result->deletedZones) toMessage(zone, reply->add_deleted_zones());
    // A reply has no flag for the token, unlike a request, so a token without bytes comes back as
    // an empty token.
    reply->set_token(result->token.data);
    reply->set_more_coming(result->moreComing);
}

CloudResult<DatabaseChanges> fromMessage(const pb::DatabaseChangesReply& reply) {
    if (auto error = replyError(reply)) return *error;
    DatabaseChanges changes;
    for (const auto& zone : reply.changed_zones()) changes.changedZones.push_back(fromMessage(zone));
    for (const auto& zone : reply.deleted_zones()) changes.deletedZones.push_back(fromMessage(zone));
    changes.token.data = reply.token();
    // The flag comes back beside the token of this batch, so a caller can see that more changes
    // follow and ask again with that token.
    changes.moreComing = reply.more_coming();
    return changes;
}

void toMessage(const CloudResult<Share>& result, pb::ShareReply* reply) {
    if (!result) return setFailure(result.error(), reply);
    toMessage(*result, reply->mutable_share());
}

// Reading a share cannot fail, as unknown numbers in it become unknown values, so an error from
// here is one the reply itself carried.
CloudResult<Share> fromMessage(const pb::ShareReply& reply) {
    if (auto error = replyError(reply)) return *error;
    return fromMessage(reply.share());
}

void toMessage(const CloudResult<ShareMetadata>& result, pb::ShareMetadataReply* reply) {
    // Sets the failure without touching mutable_metadata, so the metadata of a failed reply stays
    // absent.
    if (!result) return setFailure(result.error(), reply);
    toMessage(*result, reply->mutable_metadata());
}

CloudResult<ShareMetadata> fromMessage(const pb::ShareMetadataReply& reply) {
    if (auto error = replyError(reply)) return *error;
    return fromMessage(reply.metadata());
}

void toMessage(const CloudResult<UserIdentity>& result, pb::IdentityReply* reply) {
    if (!result) return setFailure(result.error(), reply);
    toMessage(*result, reply->mutable_identity());
}

CloudResult<UserIdentity> fromMessage(const pb::IdentityReply& reply) {
    // The error is checked before the identity, because an identity that was not set would read as
    // one with empty texts and no account.
    if (auto error = replyError(reply)) return *error;
    return fromMessage(reply.identity());
}

}  // namespace vt::storeprotocol
