// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Catalog/SharedFolderCatalogFile.h"

#include "Platform/Foundation/JSON.h"

namespace vt {

namespace {

using vt::Value;
using vt::ValueArray;
using vt::ValueMap;

// Decoding reads a map member by member; the first problem ends it with a description that
// names the member, as the load's log line shows it.
class Reader {
public:
    Reader(const Value& value, std::string where) : where_(std::move(where)) {
        map_ = value.asMap();
        if (!map_) fail("is not an object");
    }

    bool ok() const { return !error_; }
    const Error& error() const { return *error_; }
    void fail(const std::string& what) {
        if (!error_) error_ = Error{EINVAL, where_ + " " + what};
    }

    const Value* member(const std::string& key, bool required) {
        if (!map_) return nullptr;
        auto it = map_->find(key);
        if (it == map_->end() || it->second.isNull()) {
            if (required) fail("has no \"" + key + "\"");
            return nullptr;
        }
        return &it->second;
    }

    std::string string(const std::string& key) {
        const Value* v = member(key, true);
        if (!v) return {};
        if (const std::string* s = v->asString()) return *s;
        fail("\"" + key + "\" is not a string");
        return {};
    }
    std::optional<std::string> optionalString(const std::string& key) {
        const Value* v = member(key, false);
        if (!v) return std::nullopt;
        if (const std::string* s = v->asString()) return *s;
        fail("\"" + key + "\" is not a string");
        return std::nullopt;
    }
    bool boolean(const std::string& key) {
        const Value* v = member(key, true);
        if (!v) return false;
        if (auto b = v->asBool(); b && v->isBool()) return *b;
        fail("\"" + key + "\" is not a boolean");
        return false;
    }
    std::optional<std::int64_t> integer(const std::string& key, bool required) {
        const Value* v = member(key, required);
        if (!v) return std::nullopt;
        if (v->isInteger()) return v->asInt();
        fail("\"" + key + "\" is not an integer");
        return std::nullopt;
    }
    std::optional<std::vector<std::string>> stringList(const std::string& key) {
        const Value* v = member(key, false);
        if (!v) return std::nullopt;
        const ValueArray* array = v->asArray();
        if (!array) {
            fail("\"" + key + "\" is not a list");
            return std::nullopt;
        }
        std::vector<std::string> out;
        out.reserve(array->size());
        for (const Value& item : *array) {
            const std::string* s = item.asString();
            if (!s) {
                fail("\"" + key + "\" holds a value that is not a string");
                return std::nullopt;
            }
            out.push_back(*s);
        }
        return out;
    }

private:
    const ValueMap* map_ = nullptr;
    std::string where_;
    std::optional<Error> error_;
};

SharedFolderAssetEntry decodeAsset(const Value& value, const std::string& key, std::optional<Error>& error) {
    Reader r(value, "asset " + key);
    SharedFolderAssetEntry asset;
    asset.fileName = r.string("fileName");
    asset.localName = r.string("localName");
    asset.xmpDigest = r.string("xmpDigest");
    asset.changeTag = r.optionalString("changeTag");
    asset.hasProxy = r.boolean("hasProxy");
    asset.proxyDownloaded = r.boolean("proxyDownloaded");
    asset.localSource = r.optionalString("localSource");
    if (!r.ok() && !error) error = r.error();
    return asset;
}

SharedFolderEntry decodeEntry(const Value& value, std::size_t index, std::optional<Error>& error) {
    Reader r(value, "folder " + std::to_string(index));
    SharedFolderEntry entry;
    const std::string id = r.string("folderID");
    if (r.ok()) {
        if (auto uuid = UUID::parse(id)) entry.folderID = *uuid;
        else r.fail("\"folderID\" is not a UUID");
    }
    entry.zoneName = r.string("zoneName");
    entry.ownerName = r.string("ownerName");
    entry.directoryName = r.string("directoryName");
    entry.displayName = r.string("displayName");
    entry.displayPath = r.string("displayPath");
    entry.rootName = r.string("rootName");
    entry.ownerDisplayName = r.optionalString("ownerDisplayName");
    entry.canEdit = r.boolean("canEdit");
    entry.permissionKnown = r.boolean("permissionKnown");
    entry.shareRecordName = r.optionalString("shareRecordName");
    if (const Value* assets = r.member("assets", true)) {
        if (const ValueMap* map = assets->asMap()) {
            for (const auto& [key, item] : *map) {
                entry.assets.emplace_hint(entry.assets.end(), key, decodeAsset(item, key, error));
                if (error) return entry;
            }
        } else {
            r.fail("\"assets\" is not an object");
        }
    }
    entry.devicePath = r.optionalString("devicePath");
    entry.deviceID = r.optionalString("deviceID");
    entry.deviceName = r.optionalString("deviceName");
    entry.deviceDirectory = r.optionalString("deviceDirectory");
    entry.declaredPhotoCount = r.integer("declaredPhotoCount", false);
    entry.declaredTotalBytes = r.integer("declaredTotalBytes", false);
    if (!r.ok() && !error) error = r.error();
    return entry;
}

void put(ValueMap& map, const char* key, const std::optional<std::string>& value) {
    if (value) map.emplace(key, Value(*value));
}

Value encodeAsset(const SharedFolderAssetEntry& asset) {
    ValueMap map{{"fileName", Value(asset.fileName)},
                 {"localName", Value(asset.localName)},
                 {"xmpDigest", Value(asset.xmpDigest)},
                 {"hasProxy", Value(asset.hasProxy)},
                 {"proxyDownloaded", Value(asset.proxyDownloaded)}};
    put(map, "changeTag", asset.changeTag);
    put(map, "localSource", asset.localSource);
    return Value(std::move(map));
}

Value encodeEntry(const SharedFolderEntry& entry) {
    ValueMap assets;
    for (const auto& [key, asset] : entry.assets) assets.emplace_hint(assets.end(), key, encodeAsset(asset));
    ValueMap map{{"folderID", Value(entry.folderID.string())},
                 {"zoneName", Value(entry.zoneName)},
                 {"ownerName", Value(entry.ownerName)},
                 {"directoryName", Value(entry.directoryName)},
                 {"displayName", Value(entry.displayName)},
                 {"displayPath", Value(entry.displayPath)},
                 {"rootName", Value(entry.rootName)},
                 {"canEdit", Value(entry.canEdit)},
                 {"permissionKnown", Value(entry.permissionKnown)},
                 {"assets", Value(std::move(assets))}};
    put(map, "ownerDisplayName", entry.ownerDisplayName);
    put(map, "shareRecordName", entry.shareRecordName);
    put(map, "devicePath", entry.devicePath);
    put(map, "deviceID", entry.deviceID);
    put(map, "deviceName", entry.deviceName);
    put(map, "deviceDirectory", entry.deviceDirectory);
    if (entry.declaredPhotoCount) map.emplace("declaredPhotoCount", Value(*entry.declaredPhotoCount));
    if (entry.declaredTotalBytes) map.emplace("declaredTotalBytes", Value(*entry.declaredTotalBytes));
    return Value(std::move(map));
}

Value stringList(const std::vector<std::string>& list) {
    ValueArray array;
    array.reserve(list.size());
    for (const auto& s : list) array.emplace_back(s);
    return Value(std::move(array));
}

}  // namespace

std::string SharedFolderCatalogFile::encoded() const {
    ValueArray list;
    list.reserve(folders.size());
    for (const auto& entry : folders) list.push_back(encodeEntry(entry));
    ValueMap map{{"version", Value(version)}, {"folders", Value(std::move(list))}};
    if (surfacedTrees) map.emplace("surfacedTrees", stringList(*surfacedTrees));
    if (surfacedDevices) map.emplace("surfacedDevices", stringList(*surfacedDevices));
    if (ownerNames) {
        ValueMap names;
        for (const auto& [zone, name] : *ownerNames) names.emplace(zone, Value(name));
        map.emplace("ownerNames", Value(std::move(names)));
    }
    return platform::toJSON(Value(std::move(map)));
}

Result<SharedFolderCatalogFile> SharedFolderCatalogFile::decode(std::string_view json) {
    auto parsed = platform::parseJSON(json);
    if (!parsed) return parsed.error();
    Reader r(*parsed, "the catalogue");
    SharedFolderCatalogFile file;
    if (auto version = r.integer("version", true)) file.version = *version;
    if (const Value* folders = r.member("folders", true)) {
        const ValueArray* array = folders->asArray();
        if (!array) return Error{EINVAL, "the catalogue \"folders\" is not a list"};
        std::optional<Error> error;
        file.folders.reserve(array->size());
        for (std::size_t i = 0; i < array->size(); ++i) {
            file.folders.push_back(decodeEntry((*array)[i], i, error));
            if (error) return *error;
        }
    }
    file.surfacedTrees = r.stringList("surfacedTrees");
    file.surfacedDevices = r.stringList("surfacedDevices");
    if (const Value* names = r.member("ownerNames", false)) {
        const ValueMap* map = names->asMap();
        if (!map) return Error{EINVAL, "the catalogue \"ownerNames\" is not an object"};
        std::map<std::string, std::string> out;
        for (const auto& [zone, name] : *map) {
            const std::string* s = name.asString();
            if (!s) return Error{EINVAL, "the catalogue \"ownerNames\" holds a value that is not a string"};
            out.emplace(zone, *s);
        }
        file.ownerNames = std::move(out);
    }
    if (!r.ok()) return r.error();
    return file;
}

}  // namespace vt
