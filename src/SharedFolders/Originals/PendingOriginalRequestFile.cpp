// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Originals/PendingOriginalRequestFile.h"

#include "Platform/Files/FileUtil.h"
#include "Platform/Files/Paths.h"
#include "Platform/Foundation/JSON.h"

#include <chrono>
#include <optional>
#include <system_error>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Keeps unanswered requests, decided ones and pending downloads in one JSON file across runs.
// encodeRequest and decodeRequest handle the fields the three tables share; save adds the answer
// or the scope to an entry, and load uses it to sort entries back into their tables. Both run
// under one lock. load comes before the first save, since it is load that finds an unreadable file
// and either moves it aside or makes save refuse to write.
constexpr std::int64_t pendingFileVersion = 1;

const std::string* stringField(const Value& map, const char* key) { return map[key].asString(); }

// Nothing both for a missing or non-text field and for text that is not a UUID.
std::optional<UUID> uuidField(const Value& map, const char* key) {
    const std::string* value = stringField(map, key);
    return value ? UUID::parse(*value) : std::nullopt;
}

// Exact, so a request read back equals the one the cloud handed over.
std::int64_t nanosecondsOf(Date date) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch()).count();
}

Value encodeRequest(const PendingOriginalRequest& request) {
    ValueMap map{{"assetID", Value(request.assetID.string())},
                 {"requesterDeviceID", Value(request.requesterDeviceID.string())},
                 {"fileName", Value(request.fileName)},
                 {"requestedAtNanoseconds", Value(nanosecondsOf(request.requestedAt))},
                 {"zoneName", Value(request.zoneName)},
                 {"ownerName", Value(request.ownerName)},
                 {"folderName", Value(request.folderName)}};
    // Left out when there is no name, so that reading it back gives no name again and not an empty
    // one.
    if (request.requesterName) map["requesterName"] = Value(*request.requesterName);
    return Value(std::move(map));
}

std::optional<PendingOriginalRequest> decodeRequest(const Value& map) {
    if (!map.isMap()) return std::nullopt;
    const auto asset = uuidField(map, "assetID");
    const auto device = uuidField(map, "requesterDeviceID");
    const std::string* fileName = stringField(map, "fileName");
    const std::optional<std::int64_t> requestedAt = map["requestedAtNanoseconds"].asInt();
    const std::string* zoneName = stringField(map, "zoneName");
    const std::string* ownerName = stringField(map, "ownerName");
    const std::string* folderName = stringField(map, "folderName");
    // Only the requester's name may be missing; the other seven fields are required.
    if (!asset || !device || !fileName || !requestedAt || !zoneName || !ownerName || !folderName) return std::nullopt;
    const Date date(std::chrono::duration_cast<Date::duration>(std::chrono::nanoseconds(*requestedAt)));
    PendingOriginalRequest request{*asset, *device, std::nullopt, *fileName, date, *zoneName, *ownerName, *folderName};
    if (const Value* name = map.find("requesterName")) {
        // A name that is present but not text marks the entry as unreadable, unlike an absent one.
        if (!name->asString()) return std::nullopt;
        request.requesterName = *name->asString();
    }
    return request;
}

// A decided request carries its answer; one without waits for the owner. Nothing for an
// answer that is not one of the two.
constexpr const char* answerKey = "answer";
// These words are the stored format: if they change, decodeAnswer refuses the answers already on
// disk and load rejects the file that holds them.
constexpr const char* approvedText = "approved";
constexpr const char* deniedText = "denied";
// This computer's own answered requests, in a list of their own that older builds pass over.
constexpr const char* downloadsKey = "downloads";
constexpr const char* scopeKey = "scope";

// Two levels tell three cases apart. An empty outer optional means an unreadable answer, a filled
// outer with an empty inner means no decision yet, and both filled give the decision.
std::optional<std::optional<PendingOriginalRequestFile::Answer>> decodeAnswer(const Value& map) {
    using Answer = PendingOriginalRequestFile::Answer;
    const Value* answer = map.find(answerKey);
    // The inner type is spelled out because a plain nullopt would empty the outer optional and
    // turn a waiting request into an unreadable one.
    if (!answer) return std::optional<Answer>();
    const std::string* text = answer->asString();
    if (text && *text == approvedText) return std::optional<Answer>(Answer::approved);
    if (text && *text == deniedText) return std::optional<Answer>(Answer::denied);
    return std::nullopt;
}

}  // namespace

fs::path PendingOriginalRequestFile::standardLocation() {
    return platform::Paths::appSupportFolder() / "PendingOriginalRequests.json";
}

PendingOriginalRequestFile::PendingOriginalRequestFile(fs::path file, Log log)
    : file_(std::move(file)), log_(std::move(log)) {}

PendingOriginalRequestFile::Contents PendingOriginalRequestFile::load() {
    std::lock_guard guard(lock_);
    std::error_code error;
    if (!fs::exists(file_, error)) return {};
    std::string problem;
    Contents contents;
    // The chain stops at the first problem, and the last branch runs once the requests are known
    // to be a list and the downloads to be a list or absent.
    if (auto bytes = platform::readFile(file_); !bytes) {
        problem = bytes.error().message;
    } else if (auto parsed = platform::parseJSON(*bytes); !parsed) {
        problem = parsed.error().message;
    } else if (const Value* requests = parsed->find("requests"); !requests || !requests->asArray()) {
        problem = "no list of requests";
    } else if (const Value* downloads = parsed->find(downloadsKey); downloads && !downloads->asArray()) {
        problem = "downloads that are not a list";
    } else {
        // A file without an account is still accepted; the account then stays empty.
        if (const Value* account = parsed->find("account"); account && account->asString())
            contents.account = *account->asString();
        for (const Value& entry : *requests->asArray()) {
            auto request = decodeRequest(entry);
            const std::optional<std::optional<Answer>> answer = decodeAnswer(entry);
            // One bad entry condemns the whole file, because a later save writes the complete file
            // anew and would drop the entry that was skipped.
            if (!request || !answer) {
                problem = "a request without its fields";
                break;
            }
            // An entry with an answer goes to the decided requests, one without to the waiting
            // ones. Within a table, a repeated id keeps the last entry.
            if (*answer) contents.answering[request->id()] = {std::move(*request), **answer};
            else contents.waiting[request->id()] = std::move(*request);
        }
        if (downloads && problem.empty())
            for (const Value& entry : *downloads->asArray()) {
                auto request = decodeRequest(entry);
                const std::optional<std::int64_t> scope = entry[scopeKey].asInt();
                // Just the private (2) and shared (3) database are accepted, so the cast to int
                // below cannot lose anything.
                if (!request || !scope || (*scope != 2 && *scope != 3)) {
                    problem = "a download without its fields";
                    break;
                }
                contents.downloads[request->id()] = {std::move(*request), static_cast<int>(*scope)};
            }
    }
    // Past this point the partly filled contents are dropped and an empty table is returned.
    if (problem.empty()) return contents;

    // What cannot be read is kept for whoever looks into it; an empty table is not written
    // over it.
    const fs::path aside = file_.string() + ".unreadable";
    fs::rename(file_, aside, error);
    // Set when the rename failed and the file is still in place. save then returns false without
    // touching it.
    keepUnreadable_ = static_cast<bool>(error);
    log_("📤 original: waiting requests that cannot be read in " + file_.string() + " (" + problem + ") — " +
         (keepUnreadable_ ? "left where they are, not overwritten" : "set aside in " + aside.string()));
    return {};
}

bool PendingOriginalRequestFile::save(const Contents& contents) {
    std::lock_guard guard(lock_);
    // load has already logged the reason.
    if (keepUnreadable_) return false;
    ValueArray requests;
    for (const auto& [key, request] : contents.waiting) requests.push_back(encodeRequest(request));
    for (const auto& [key, answering] : contents.answering) {
        Value entry = encodeRequest(answering.request);
        // asMap() can be dereferenced here because encodeRequest always returns a map.
        entry.asMap()->insert_or_assign(answerKey, Value(answering.answer == Answer::approved ? approvedText : deniedText));
        requests.push_back(std::move(entry));
    }
    ValueMap fields{{"requests", Value(std::move(requests))}, {"version", Value(pendingFileVersion)}};
    // The key is written when there are downloads; load reads its absence as an empty table.
    if (!contents.downloads.empty()) {
        ValueArray downloads;
        for (const auto& [key, download] : contents.downloads) {
            Value entry = encodeRequest(download.request);
            entry.asMap()->insert_or_assign(scopeKey, Value(static_cast<std::int64_t>(download.scope)));
            downloads.push_back(std::move(entry));
        }
        fields[downloadsKey] = Value(std::move(downloads));
    }
    // An empty account is left out, and load gives it back as empty.
    if (!contents.account.empty()) fields["account"] = Value(contents.account);
    const Value document(std::move(fields));
    std::error_code error;
    // The error is not examined here: if the folder could not be made, the write below fails and
    // reports it.
    fs::create_directories(file_.parent_path(), error);
    if (auto written = platform::atomicWrite(file_, platform::toJSON(document)); !written) {
        log_("📤 original: waiting requests not saved in " + file_.string() + " — " + written.error().message);
        return false;
    }
    return true;
}

}  // namespace vt
