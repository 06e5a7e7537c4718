// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Catalog/SharedFolderCatalogFile.h"

#include "Platform/Foundation/JSON.h"
#include "SharedFolders/Catalog/JSONCursor.h"

#include <charconv>

namespace vt {

namespace {

// ---- Writing: the platform's JSON form (two-space indent, "key" : value, sorted keys),
// written straight from the structures; every member list below is in ascending key order.

class Writer {
public:
    // The JSON text so far. Writers append to it and nothing already written is changed, so the
    // members must be called in output order.
    std::string out;

    // Depth belongs to the caller and is raised here, so members written next sit one level
    // deeper. Setting first_ keeps a comma from following the bracket.
    void open(char bracket, int& depth) {
        out += bracket;
        ++depth;
        first_ = true;
    }
    // Brings depth back to what it was before the matching open. An empty container gets no line
    // break and comes out as "[]" or "{}". Clearing first_ matters for the parent: its next member
    // must see that a sibling came before and write a comma.
    void close(char bracket, int& depth, bool empty) {
        --depth;
        if (!empty) newline(depth);
        out += bracket;
        first_ = false;
    }
    // Goes through element() first, so the comma and the line break come before the name; the
    // caller must write exactly one value next.
    void key(const char* name, int depth) {
        element(depth);
        string(name);
        out += " : ";
    }
    // The separator is written ahead of an item rather than after it, so the last item of a
    // container never leaves a trailing comma.
    void element(int depth) {
        if (!first_) out += ',';
        first_ = false;
        newline(depth);
    }
    void string(std::string_view s) {
        // Plain ASCII text is copied between quotes without building a Value. A single control
        // character, quote, backslash or non-ASCII byte sends the whole string to the platform's
        // encoder, which writes the quotes too, hence the early return.
        for (unsigned char c : s) {
            if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') {
                // Escapes and UTF-8 checks exactly as every other JSON file is written.
                out += platform::toJSON(Value(std::string(s)), {false, true, false});
                return;
            }
        }
        out += '"';
        out.append(s);
        out += '"';
    }
    void boolean(bool b) { out += b ? "true" : "false"; }
    void integer(std::int64_t v) {
        // The longest value, the lowest 64-bit integer, takes 20 characters. to_chars adds no
        // terminating null, so result.ptr marks where the text ends.
        char buffer[24];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
        out.append(buffer, result.ptr);
    }

private:
    void newline(int depth) {
        out += '\n';
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
    }
    // True only between open() and the first item after it. One flag serves all nesting levels,
    // because close() clears it for the level it returns to.
    bool first_ = false;
};

void writeString(Writer& w, const char* key, const std::string& value, int depth) {
    w.key(key, depth);
    w.string(value);
}
// An absent value writes nothing, neither null nor the key; an empty string is a value and is
// written.
void writeOptional(Writer& w, const char* key, const std::optional<std::string>& value, int depth) {
    if (value) writeString(w, key, *value, depth);
}
void writeBool(Writer& w, const char* key, bool value, int depth) {
    w.key(key, depth);
    w.boolean(value);
}
void writeInteger(Writer& w, const char* key, const std::optional<std::int64_t>& value, int depth) {
    if (!value) return;
    w.key(key, depth);
    w.integer(*value);
}
void writeStringList(Writer& w, const char* key, const std::optional<std::vector<std::string>>& list, int depth) {
    // An absent list is left out while an empty one is written as "[]", so readStringList() can
    // tell the two apart again.
    if (!list) return;
    w.key(key, depth);
    // Depth is this function's own copy, so the raise made here and undone by close() doesn't
    // reach the caller.
    w.open('[', depth);
    for (const auto& s : *list) {
        w.element(depth);
        w.string(s);
    }
    w.close(']', depth, list->empty());
}

// The caller has already written the key and its separator. With depth 4 coming in, the members
// are indented at level 5, ten spaces, and the closing brace returns to level 4.
void writeAsset(Writer& w, const SharedFolderAssetEntry& a, int depth) {
    w.open('{', depth);
    writeOptional(w, "changeTag", a.changeTag, depth);
    writeString(w, "fileName", a.fileName, depth);
    writeBool(w, "hasProxy", a.hasProxy, depth);
    writeString(w, "localName", a.localName, depth);
    writeOptional(w, "localSource", a.localSource, depth);
    writeBool(w, "proxyDownloaded", a.proxyDownloaded, depth);
    writeString(w, "xmpDigest", a.xmpDigest, depth);
    w.close('}', depth, false);
}

// Members are written in byte order of their names, where capitals sort before small letters:
// "deviceDirectory", "deviceID", "deviceName", "devicePath". A new member has to go in at its
// sorted place.
void writeEntry(Writer& w, const SharedFolderEntry& e, int depth) {
    w.open('{', depth);
    w.key("assets", depth);
    w.open('{', depth);
    // The map iterates in ascending key order, which keeps the asset keys sorted without a
    // separate sort.
    for (const auto& [key, asset] : e.assets) {
        w.element(depth);
        w.string(key);
        w.out += " : ";
        writeAsset(w, asset, depth);
    }
    w.close('}', depth, e.assets.empty());
    writeBool(w, "canEdit", e.canEdit, depth);
    writeInteger(w, "declaredPhotoCount", e.declaredPhotoCount, depth);
    writeInteger(w, "declaredTotalBytes", e.declaredTotalBytes, depth);
    writeOptional(w, "deviceDirectory", e.deviceDirectory, depth);
    writeOptional(w, "deviceID", e.deviceID, depth);
    writeOptional(w, "deviceName", e.deviceName, depth);
    writeOptional(w, "devicePath", e.devicePath, depth);
    writeString(w, "directoryName", e.directoryName, depth);
    writeString(w, "displayName", e.displayName, depth);
    writeString(w, "displayPath", e.displayPath, depth);
    writeString(w, "folderID", e.folderID.string(), depth);
    writeOptional(w, "ownerDisplayName", e.ownerDisplayName, depth);
    writeString(w, "ownerName", e.ownerName, depth);
    writeBool(w, "permissionKnown", e.permissionKnown, depth);
    writeString(w, "rootName", e.rootName, depth);
    writeOptional(w, "shareRecordName", e.shareRecordName, depth);
    writeString(w, "zoneName", e.zoneName, depth);
    w.close('}', depth, false);
}

// ---- Reading: member by member into the structures; required members must be there with
// their type, absent or null optional ones stay absent, unknown ones are skipped.

struct Fields {
    // One bit for each required member met so far. The numbers have meaning only within one
    // reader: those it passes to mark() must match the list it hands to missing(), and they must
    // stay below 32.
    std::uint32_t seen = 0;
    void mark(int bit) { seen |= 1u << bit; }
    bool has(int bit) const { return seen & (1u << bit); }
};

bool missing(JSONCursor& c, const Fields& fields, std::initializer_list<std::pair<int, const char*>> required,
             const std::string& where) {
    // Stops at the first absent member in list order and records it on the cursor, for instance:
    // folder 2 has no "zoneName". True means failure here, so the readers negate it.
    for (const auto& [bit, name] : required) {
        if (!fields.has(bit)) {
            c.fail(where + " has no \"" + name + "\"");
            return true;
        }
    }
    return false;
}

bool readOptional(JSONCursor& c, std::optional<std::string>& out) {
    // Null and a left-out member end the same way, with no value. A value of another type is an
    // error, not an absence.
    if (c.peekNull()) {
        out.reset();
        return true;
    }
    // Read into a local first, so a failed read leaves out as it was.
    std::string s;
    if (!c.readString(s)) return false;
    out = std::move(s);
    return true;
}

bool readOptionalInteger(JSONCursor& c, std::optional<std::int64_t>& out) {
    if (c.peekNull()) {
        out.reset();
        return true;
    }
    std::int64_t v = 0;
    if (!c.readInteger(v)) return false;
    out = v;
    return true;
}

// Required members may not be null.
bool notNull(JSONCursor& c, const std::string& where, const std::string& key) {
    // Among JSON values only null begins with "n", so looking at one character is enough and the
    // value itself is left for the reader that follows.
    if (c.peek() != 'n') return true;
    c.fail(where + " \"" + key + "\" is null");
    return false;
}

// The id is used for error messages only; the caller stores the asset under it.
bool readAsset(JSONCursor& c, SharedFolderAssetEntry& a, const std::string& id) {
    const std::string where = "asset " + id;
    if (!c.beginObject()) return false;
    Fields f;
    std::string key;
    while (c.nextMember(key)) {
        bool ok = true;
        // The assignment binds tighter than the comma, so mark() runs whatever the read returned
        // and doesn't alter ok. Marking a member whose read failed does no harm, since the loop
        // leaves with false before missing() is asked.
        if (key == "fileName") ok = notNull(c, where, key) && c.readString(a.fileName), f.mark(0);
        else if (key == "localName") ok = notNull(c, where, key) && c.readString(a.localName), f.mark(1);
        else if (key == "xmpDigest") ok = notNull(c, where, key) && c.readString(a.xmpDigest), f.mark(2);
        else if (key == "hasProxy") ok = notNull(c, where, key) && c.readBool(a.hasProxy), f.mark(3);
        else if (key == "proxyDownloaded") ok = notNull(c, where, key) && c.readBool(a.proxyDownloaded), f.mark(4);
        else if (key == "changeTag") ok = readOptional(c, a.changeTag);
        else if (key == "localSource") ok = readOptional(c, a.localSource);
        else ok = c.skipValue();
        if (!ok) return false;
    }
    // The loop ends at the closing brace but also on malformed input, so the cursor's state has to
    // be checked before an absent member is reported.
    if (c.failed()) return false;
    return !missing(c, f, {{0, "fileName"}, {1, "localName"}, {2, "xmpDigest"}, {3, "hasProxy"}, {4, "proxyDownloaded"}}, where);
}

// The index is the folder's position in the array, counted from 0, and names the folder in errors
// because its ID may not have been read yet. Members may come in any order.
bool readEntry(JSONCursor& c, SharedFolderEntry& e, std::size_t index) {
    const std::string where = "folder " + std::to_string(index);
    if (!c.beginObject()) return false;
    Fields f;
    std::string key;
    std::string text;
    while (c.nextMember(key)) {
        bool ok = true;
        if (key == "folderID") {
            ok = notNull(c, where, key) && c.readString(text);
            f.mark(0);
            if (ok) {
                // A readable string is not enough here: text that doesn't parse as a UUID fails
                // the whole catalogue, as a missing member would.
                if (auto id = UUID::parse(text)) e.folderID = *id;
                else {
                    c.fail(where + " \"folderID\" is not a UUID");
                    ok = false;
                }
            }
        } else if (key == "zoneName") ok = notNull(c, where, key) && c.readString(e.zoneName), f.mark(1);
        else if (key == "ownerName") ok = notNull(c, where, key) && c.readString(e.ownerName), f.mark(2);
        else if (key == "directoryName") ok = notNull(c, where, key) && c.readString(e.directoryName), f.mark(3);
        else if (key == "displayName") ok = notNull(c, where, key) && c.readString(e.displayName), f.mark(4);
        else if (key == "displayPath") ok = notNull(c, where, key) && c.readString(e.displayPath), f.mark(5);
        else if (key == "rootName") ok = notNull(c, where, key) && c.readString(e.rootName), f.mark(6);
        else if (key == "canEdit") ok = notNull(c, where, key) && c.readBool(e.canEdit), f.mark(7);
        else if (key == "permissionKnown") ok = notNull(c, where, key) && c.readBool(e.permissionKnown), f.mark(8);
        else if (key == "assets") {
            // Marked before the content is read; an empty object therefore satisfies the
            // requirement, and a failed read still returns false below.
            f.mark(9);
            ok = notNull(c, where, key) && c.beginObject();
            std::string id;
            while (ok && c.nextMember(id)) {
                SharedFolderAssetEntry asset;
                ok = readAsset(c, asset, id);
                // The hint at the end makes insertion cheap when the ids arrive in ascending
                // order, as writeEntry() writes them. Another order still gives a correct map, and
                // for an id that occurs twice the later asset wins.
                if (ok) e.assets.insert_or_assign(e.assets.end(), id, std::move(asset));
            }
            // The inner loop also stops on malformed input with ok still true, so the cursor is
            // asked as well.
            ok = ok && !c.failed();
        } else if (key == "ownerDisplayName") ok = readOptional(c, e.ownerDisplayName);
        else if (key == "shareRecordName") ok = readOptional(c, e.shareRecordName);
        else if (key == "devicePath") ok = readOptional(c, e.devicePath);
        else if (key == "deviceID") ok = readOptional(c, e.deviceID);
        else if (key == "deviceName") ok = readOptional(c, e.deviceName);
        else if (key == "deviceDirectory") ok = readOptional(c, e.deviceDirectory);
        else if (key == "declaredPhotoCount") ok = readOptionalInteger(c, e.declaredPhotoCount);
        else if (key == "declaredTotalBytes") ok = readOptionalInteger(c, e.declaredTotalBytes);
        else ok = c.skipValue();
        if (!ok) return false;
    }
    if (c.failed()) return false;
    return !missing(c, f,
                    {{0, "folderID"}, {1, "zoneName"}, {2, "ownerName"}, {3, "directoryName"}, {4, "displayName"},
                     {5, "displayPath"}, {6, "rootName"}, {7, "canEdit"}, {8, "permissionKnown"}, {9, "assets"}},
                    where);
}

bool readStringList(JSONCursor& c, std::optional<std::vector<std::string>>& out) {
    if (c.peekNull()) {
        out.reset();
        return true;
    }
    if (!c.beginArray()) return false;
    // Collected apart from out, which is replaced only after the whole array has been read.
    std::vector<std::string> list;
    std::string s;
    while (c.nextElement()) {
        if (!c.readString(s)) return false;
        list.push_back(s);
    }
    if (c.failed()) return false;
    out = std::move(list);
    return true;
}

}  // namespace

std::string SharedFolderCatalogFile::encoded() const {
    Writer w;
    std::size_t assetCount = 0;
    for (const auto& entry : folders) assetCount += entry.assets.size();
    // A rough estimate that saves regrowing the text, not a limit: 2 folders with 10 assets in all
    // reserve 1024 + 2048 + 4000 = 7072 bytes.
    w.out.reserve(1024 + folders.size() * 1024 + assetCount * 400);
    int depth = 0;
    w.open('{', depth);
    w.key("folders", depth);
    w.open('[', depth);
    // Folders keep their order in the vector; only object members are sorted. Depth is 2 here, so
    // the members of a folder are indented at level 3, six spaces.
    for (const auto& entry : folders) {
        w.element(depth);
        writeEntry(w, entry, depth);
    }
    w.close(']', depth, folders.empty());
    // An absent map is left out, an empty one is written as "{}", and decode() keeps that
    // difference.
    if (ownerNames) {
        w.key("ownerNames", depth);
        w.open('{', depth);
        for (const auto& [zone, name] : *ownerNames) writeString(w, zone.c_str(), name, depth);
        w.close('}', depth, ownerNames->empty());
    }
    writeStringList(w, "surfacedDevices", surfacedDevices, depth);
    if (surfacedOnlyWherePinned) writeBool(w, "surfacedOnlyWherePinned", *surfacedOnlyWherePinned, depth);
    writeStringList(w, "surfacedTrees", surfacedTrees, depth);
    w.key("version", depth);
    w.integer(version);
    w.close('}', depth, false);
    // A member of a local object is not moved implicitly on return, so without the move the whole
    // text would be copied.
    return std::move(w.out);
}

// Reads into a local structure and returns it only once everything has passed, so a caller gets a
// complete catalogue or an error, never part of one.
Result<SharedFolderCatalogFile> SharedFolderCatalogFile::decode(std::string_view json) {
    JSONCursor c(json);
    SharedFolderCatalogFile file;
    Fields f;
    // Fetches the cursor's message when called, not when defined, so it must run after the failure
    // has been recorded.
    auto fail = [&]() -> Result<SharedFolderCatalogFile> { return Error{EINVAL, c.error()}; };
    if (!c.beginObject()) return fail();
    std::string key;
    while (c.nextMember(key)) {
        bool ok = true;
        if (key == "version") ok = notNull(c, "the catalogue", key) && c.readInteger(file.version), f.mark(0);
        else if (key == "folders") {
            f.mark(1);
            ok = notNull(c, "the catalogue", key) && c.beginArray();
            // A repeated "folders" member replaces the earlier one instead of adding to it, and
            // the indexes in messages start at 0 again.
            file.folders.clear();
            while (ok && c.nextElement()) {
                // The entry is built in place and filled through back(). After the append, size -
                // 1 is its index, 0 for the first.
                file.folders.emplace_back();
                ok = readEntry(c, file.folders.back(), file.folders.size() - 1);
            }
            ok = ok && !c.failed();
        } else if (key == "surfacedTrees") ok = readStringList(c, file.surfacedTrees);
        else if (key == "surfacedDevices") ok = readStringList(c, file.surfacedDevices);
        else if (key == "surfacedOnlyWherePinned") {
            // This member may be left out but not be null, unlike the two lists and the owner
            // names, where null counts as absent.
            bool value = false;
            ok = notNull(c, "the catalogue", key) && c.readBool(value);
            if (ok) file.surfacedOnlyWherePinned = value;
        }
        else if (key == "ownerNames") {
            if (c.peekNull()) {
                file.ownerNames.reset();
            } else {
                ok = c.beginObject();
                // Filled apart and moved in after the closing brace; for a zone listed twice the
                // last name wins.
                std::map<std::string, std::string> names;
                std::string zone, name;
                while (ok && c.nextMember(zone)) {
                    ok = c.readString(name);
                    if (ok) names[zone] = name;
                }
                ok = ok && !c.failed();
                if (ok) file.ownerNames = std::move(names);
            }
        } else ok = c.skipValue();
        if (!ok) return fail();
    }
    // Text after the closing brace of the catalogue is refused too, even when the object itself
    // was read in full.
    if (c.failed() || !c.atEnd()) return fail();
    // missing() records its message on the cursor, and fail() then picks it up.
    if (missing(c, f, {{0, "version"}, {1, "folders"}}, "the catalogue")) return fail();
    return file;
}

}  // namespace vt
