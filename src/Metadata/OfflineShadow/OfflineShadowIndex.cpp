// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/OfflineShadow/OfflineShadowIndex.h"

#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/Value.h"

namespace vt {

namespace {

// Turns a volume's shadow index into compact JSON and back. Encoding walks folders and their files
// into a tree of Value maps and arrays, then writes it as text. Decoding parses the text, checks
// each value's type through the small readers below and moves the results into an index. A missing
// required key or a wrong type at a depth the readers reach makes them return nothing, and that
// nothing is passed up until the whole decode fails, so callers never receive a half-filled index.
Value stringArray(const std::vector<std::string>& list) {
    Value::Array out;
    out.reserve(list.size());
    for (const auto& s : list) out.emplace_back(s);
    return out;
}

// The four sidecar keys are written independently, each only when its optional holds a value, and
// decodeFile takes a missing key as an empty optional. Without the tests an empty optional would
// be dereferenced.
Value fileValue(const OfflineShadowFileEntry& f) {
    Value::Map m{{"name", f.name}, {"mtime", f.mtime}, {"size", f.size}};
    if (f.sidecarName) m["sidecarName"] = *f.sidecarName;
    if (f.sidecarDigest) m["sidecarDigest"] = *f.sidecarDigest;
    if (f.sidecarMtime) m["sidecarMtime"] = *f.sidecarMtime;
    if (f.sidecarSize) m["sidecarSize"] = *f.sidecarSize;
    return m;
}

// Null stands for both a missing key and a value of another type. The string is borrowed from the
// tree, so callers copy it while v is still alive.
const std::string* requiredString(const Value& v, const char* key) {
    const Value* found = v.find(key);
    return found ? found->asString() : nullptr;
}

// An empty array is valid and gives an empty list. A single item that is not a string rejects the
// whole list, so no entry is dropped silently.
std::optional<std::vector<std::string>> requiredStrings(const Value& v, const char* key) {
    const Value* found = v.find(key);
    const Value::Array* array = found ? found->asArray() : nullptr;
    if (!array) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : *array) {
        const std::string* s = item.asString();
        if (!s) return std::nullopt;
        out.push_back(*s);
    }
    return out;
}

// Accepts a null pointer, so the result of find can be passed in directly without a separate test
// for a missing key.
std::optional<double> number(const Value* v) {
    if (!v || !v->isNumber()) return std::nullopt;
    return v->asDouble();
}

std::optional<std::int64_t> integer(const Value* v) {
    if (!v || !v->isInteger()) return std::nullopt;
    return v->asInt();
}

// An optional key that is present must have its type; absent is fine.
template <class T, class Read>
bool readOptional(const Value& v, const char* key, std::optional<T>& out, Read read) {
    const Value* found = v.find(key);
    if (!found) return true;
    // The reader runs only on a key that was found, so an empty result here means a wrong type and
    // not an absent key.
    out = read(found);
    return out.has_value();
}

std::optional<OfflineShadowFileEntry> decodeFile(const Value& v) {
    OfflineShadowFileEntry f;
    const std::string* name = requiredString(v, "name");
    auto mtime = number(v.find("mtime"));
    auto size = integer(v.find("size"));
    // The three required values are tested together before any is dereferenced. Nothing requires
    // the sidecar values below to occur together.
    if (!name || !mtime || !size) return std::nullopt;
    f.name = *name;
    f.mtime = *mtime;
    f.size = *size;
    auto str = [](const Value* x) -> std::optional<std::string> {
        if (const std::string* s = x->asString()) return *s;
        return std::nullopt;
    };
    if (!readOptional(v, "sidecarName", f.sidecarName, str) || !readOptional(v, "sidecarDigest", f.sidecarDigest, str) ||
        !readOptional(v, "sidecarMtime", f.sidecarMtime, number) || !readOptional(v, "sidecarSize", f.sidecarSize, integer))
        return std::nullopt;
    return f;
}

std::optional<OfflineShadowFolderEntry> decodeFolder(const Value& v) {
    OfflineShadowFolderEntry e;
    auto subfolders = requiredStrings(v, "subfolders");
    const Value* files = v.find("files");
    auto updatedAt = number(v.find("updatedAt"));
    // The array test has to come before the loop, which dereferences asArray() without checking it
    // again.
    if (!subfolders || !files || !files->isArray() || !updatedAt) return std::nullopt;
    e.subfolders = std::move(*subfolders);
    e.updatedAt = *updatedAt;
    for (const auto& item : *files->asArray()) {
        auto f = decodeFile(item);
        // One bad file entry rejects its folder, and through decode the whole index.
        if (!f) return std::nullopt;
        e.files.push_back(std::move(*f));
    }
    return e;
}

}  // namespace

std::string OfflineShadowIndex::encode() const {
    Value::Map folderMap;
    for (const auto& [key, entry] : folders) {
        Value::Array files;
        for (const auto& f : entry.files) files.push_back(fileValue(f));
        // The key names here and in fileValue must match those that decodeFolder and decodeFile
        // look up; a renamed key would make every index with folders unreadable.
        folderMap[key] = Value::Map{{"subfolders", stringArray(entry.subfolders)},
                                    {"files", std::move(files)},
                                    {"updatedAt", entry.updatedAt}};
    }
    const Value root = Value::Map{{"volumeUUID", volumeUUID},
                                  {"volumeName", volumeName},
                                  {"mountPoint", mountPoint},
                                  {"previousMountPoints", stringArray(previousMountPoints)},
                                  {"rekeyedFolders", stringArray(rekeyedFolders)},
                                  {"pendingOfflineEdits", stringArray(pendingOfflineEdits)},
                                  {"folders", std::move(folderMap)}};
    platform::JSONWriteOptions options;
    options.pretty = false;
    options.sortedKeys = false;
    return platform::toJSON(root, options);
}

std::optional<OfflineShadowIndex> OfflineShadowIndex::decode(std::string_view json) {
    auto parsed = platform::parseJSON(json);
    // Text that is not JSON and JSON whose top level is not an object end the same way, with no
    // result.
    if (!parsed || !parsed->isMap()) return std::nullopt;
    const Value& v = *parsed;
    OfflineShadowIndex index;
    // Only known keys are looked up. Other keys in the text are ignored and are gone once the
    // index is encoded again.
    const std::string* uuid = requiredString(v, "volumeUUID");
    const std::string* name = requiredString(v, "volumeName");
    const std::string* mount = requiredString(v, "mountPoint");
    auto previous = requiredStrings(v, "previousMountPoints");
    auto rekeyed = requiredStrings(v, "rekeyedFolders");
    auto pending = requiredStrings(v, "pendingOfflineEdits");
    const Value* folders = v.find("folders");
    if (!uuid || !name || !mount || !previous || !rekeyed || !pending || !folders || !folders->isMap())
        return std::nullopt;
    index.volumeUUID = *uuid;
    index.volumeName = *name;
    index.mountPoint = *mount;
    index.previousMountPoints = std::move(*previous);
    index.rekeyedFolders = std::move(*rekeyed);
    index.pendingOfflineEdits = std::move(*pending);
    for (const auto& [key, entry] : *folders->asMap()) {
        auto folder = decodeFolder(entry);
        if (!folder) return std::nullopt;
        index.folders.emplace(key, std::move(*folder));
    }
    return index;
}

}  // namespace vt
