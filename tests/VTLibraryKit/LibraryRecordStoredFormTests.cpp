// SPDX-License-Identifier: GPL-3.0-or-later
// The stored form of every library record: which fields a value writes (or clears), under
// which keys and in which kind. Other devices and older copies read exactly this.
#include "RecordTestSupport.h"

#include "VTLibraryKit/Records/VTAssetHistoryRecord.h"
#include "VTLibraryKit/Records/VTAssetProxyRecord.h"
#include "VTLibraryKit/Records/VTAssetRecord.h"
#include "VTLibraryKit/Records/VTFolderRecord.h"
#include "VTLibraryKit/Records/VTOriginalPayloadRecord.h"
#include "VTLibraryKit/Records/VTOriginalRequestRecord.h"
#include "VTLibraryKit/Records/VTPublishedGalleryRecord.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <variant>

namespace vt {
namespace {

using namespace vt::test;

// Pins down the exact fields that apply writes for the library's record types. The helper written
// applies a value to a new record and turns the changed keys into one line of text, using describe
// to give each field a letter for its kind followed by its value. The test builds a table of such
// lines beside the expected ones and compares them. A changed key, kind or default, or a field
// that starts or stops being written, therefore shows up as a text difference.
std::string describe(const cloud::FieldValue& value) {
    struct {
        std::string operator()(const std::string& s) const { return "s:" + s; }
        std::string operator()(std::int64_t i) const { return "i:" + std::to_string(i); }
        // std::to_string prints six decimals, so 1.5 would read "f:1.500000". The letter keeps a
        // double apart from an integer of the same value.
        std::string operator()(double d) const { return "f:" + std::to_string(d); }
        std::string operator()(const Date& d) const {
            using std::chrono::milliseconds;
            // Dates are printed as whole milliseconds since 1970: at(1) gives "d:1000". Anything
            // finer than a millisecond is cut off.
            return "d:" + std::to_string(std::chrono::duration_cast<milliseconds>(d.time_since_epoch()).count());
        }
        // Only the kind is shown for bytes, so two different byte values would look the same here.
        std::string operator()(const Bytes&) const { return "b"; }
        std::string operator()(const cloud::Asset& a) const { return "a:" + a.fileURL().string(); }
        // Only the record name is printed. The zone and the action of a reference are not compared
        // by this table.
        std::string operator()(const cloud::Reference& r) const { return "r:" + r.recordID.recordName; }
        std::string operator()(const cloud::StringList& l) const {
            std::string text = "l:";
            // The comma follows each entry instead of separating them, so an empty entry stays
            // visible: {"A", ""} gives "l:A,," while an empty list gives "l:".
            for (const std::string& s : l) text += s + ",";
            return text;
        }
    } visitor;
    // std::visit compiles only if the visitor accepts each alternative of FieldValue, so a new
    // kind needs its own line above.
    return std::visit(visitor, value);
}

// Every key the value touched, in key order: "key=kind:value", or "key=-" where it cleared one.
template <class V>
std::string written(const V& value, const char* type, const std::string& name) {
    // The record must be new: its changed keys are then the ones apply touched, with nothing left
    // from earlier writes.
    cloud::Record record(type, cloud::RecordID(name, kLibraryZone));
    value.apply(record);
    std::string text;
    for (const std::string& key : record.changedKeys()) {
        // A key can be among the changed ones and have no field. That is a cleared key, which
        // differs from one that apply left alone and that does not appear at all.
        const cloud::FieldValue* field = record.field(key);
        // Each entry ends in a space, the last one too, so the expected texts also end in one.
        text += key + "=" + (field ? describe(*field) : "-") + " ";
    }
    return text;
}

TEST(LibraryRecordStoredFormTests, EveryRecordWritesItsFieldsUnderTheirKeysAndKinds) {
    // describe prints only the path, so the test creates no files under these names.
    const auto file = [](const char* path) { return makeFileAsset(path); };
    // Such an asset makes apply skip its key, neither writing nor clearing it. That is why thumb
    // and xmpAsset do not appear in the sparse asset's expected text.
    const auto stored = std::make_shared<const cloud::Asset>(cloud::Asset::stored("hash", 3));  // no local file
    const std::string a = kAssetID.string(), d = kDeviceID.string();
    const std::string assetName = VTAssetID::assetRecordName(kAssetID);

    // Neighbouring values differ, such as width 60 and height 40, so two swapped fields would
    // show. The 512 tier is stored under the plain key thumb, and the two false flags before
    // hasProxy have no key of their own.
    VTAssetRecord full{kAssetID, kFolderID, "f.CR3", "T/f.CR3", "/media/D", d, 7, at(1), "5-ab", 60, 40, at(2), 3,
                       "Red", file("/t/512"), file("/t/256"), file("/t/1024"), file("/t/2048"), false, false, true,
                       "<x/>", file("/t/x.xmp"), at(3), "dev", 2};
    // With default values the numbers and texts are still written, as 0 or empty, while the unset
    // optionals clear their keys. The folder reference is written even for an all-zero id.
    VTAssetRecord sparse{};
    sparse.thumb = stored;
    sparse.xmpAsset = stored;
    // An unknown size leaves out pixelWidth, pixelHeight and captureDate together. Clearing
    // missing thumbnails turns the three null tiers into "-", but thumb stays out of the text
    // because it holds an asset, though one without a file.
    VTAssetRecord unknownSize = sparse;
    unknownSize.pixelSizeIsUnknown = true;
    unknownSize.clearsMissingThumbs = true;

    // Keys appear in text order, so thumb1024 and thumb2048 come before thumb256. To add a field
    // to a record, insert its entry at its sorted place in each case of that type.
    const struct {
        const char* what;
        // Computed while the table is built, so apply has run for all the cases before the first
        // comparison.
        std::string written;
        // Some absences are deliberate: the uncounted folder has no photoCount, totalBytes or
        // thumbnail entry, because its defaults mean "leave alone". The empty history still writes
        // "[]" and a count of 0 but clears latestVersionAt. The gallery's photoCount is 2 with a
        // single record name, since the count is a field of its own and not the length of the
        // list.
        std::string expected;
    } cases[] = {
        {"asset", written(full, "VTAsset", assetName),
         "byteSize=i:7 captureDate=d:2000 contentFingerprint=s:5-ab deviceID=s:" + d +
             " fileModifiedAt=d:1000 fileName=s:f.CR3 folderRef=r:" + VTAssetID::folderRecordName(kFolderID) +
             " hasProxy=i:1 label=s:Red macRootPath=s:/media/D pixelHeight=i:40 pixelWidth=i:60 rating=i:3"
             " relativePath=s:T/f.CR3 schemaVersion=i:2 thumb=a:/t/512 thumb1024=a:/t/1024 thumb2048=a:/t/2048"
             " thumb256=a:/t/256 xmpAsset=a:/t/x.xmp xmpContent=s:<x/> xmpModifiedAt=d:3000 xmpWriterDevice=s:dev "},
        {"sparse asset", written(sparse, "VTAsset", assetName),
         "byteSize=i:0 captureDate=- contentFingerprint=s: deviceID=s: fileModifiedAt=d:0 fileName=s: folderRef=r:" +
             VTAssetID::folderRecordName(UUID{}) +
             " hasProxy=i:0 label=- macRootPath=s: pixelHeight=i:0 pixelWidth=i:0 rating=i:0 relativePath=s:"
             " schemaVersion=i:1 xmpContent=s: xmpModifiedAt=- xmpWriterDevice=- "},
        {"asset of unknown size", written(unknownSize, "VTAsset", assetName),
         "byteSize=i:0 contentFingerprint=s: deviceID=s: fileModifiedAt=d:0 fileName=s: folderRef=r:" +
             VTAssetID::folderRecordName(UUID{}) +
             " hasProxy=i:0 label=- macRootPath=s: rating=i:0 relativePath=s: schemaVersion=i:1 thumb1024=-"
             " thumb2048=- thumb256=- xmpContent=s: xmpModifiedAt=- xmpWriterDevice=- "},
        {"folder", written(VTFolderRecord{kFolderID, "T", "D/T", "/m/D/T", "D", "dev", "lap", file("/t/m"), 3, 900, 1},
                           "VTFolder", VTAssetID::folderRecordName(kFolderID)),
         "deviceID=s:dev deviceName=s:lap displayName=s:T displayPath=s:D/T macPath=s:/m/D/T photoCount=i:3"
         " rootName=s:D schemaVersion=i:1 thumbnail=a:/t/m totalBytes=i:900 "},
        {"uncounted folder", written(VTFolderRecord{}, "VTFolder", VTAssetID::folderRecordName(kFolderID)),
         "deviceID=s: deviceName=s: displayName=s: displayPath=s: macPath=s: rootName=s: schemaVersion=i:1 "},
        {"proxy", written(VTAssetProxyRecord{kAssetID, file("/t/p"), 2048, true, 1}, "VTAssetProxy", "p"),
         "assetID=s:" + a + " proxy=a:/t/p proxyIsHDR=i:1 proxyLongEdge=i:2048 schemaVersion=i:1 "},
        {"proxy without a file", written(VTAssetProxyRecord{kAssetID, stored, 0, false, 1}, "VTAssetProxy", "p"),
         "assetID=s:" + a + " proxyIsHDR=i:0 proxyLongEdge=i:0 schemaVersion=i:1 "},
        {"history",
         written(VTAssetHistoryRecord(kAssetID, {VTHistoryVersion{at(5), "grid", "{}"}}, 1), "VTAssetHistory", "h"),
         "assetID=s:" + a + " latestVersionAt=d:5000 schemaVersion=i:1 versionCount=i:1"
         " versions=s:[{\"origin\":\"grid\",\"payload\":\"{}\",\"savedAt\":\"1970-01-01T00:00:05.000Z\"}] "},
        {"empty history", written(VTAssetHistoryRecord(kAssetID, {}, 1), "VTAssetHistory", "h"),
         "assetID=s:" + a + " latestVersionAt=- schemaVersion=i:1 versionCount=i:0 versions=s:[] "},
        {"request", written(VTOriginalRequestRecord{kAssetID, kDeviceID, "Bob", "f.CR3", at(1),
                                                    VTOriginalRequestState::denied, at(2), 1},
                            "VTOriginalRequest", "r"),
         "assetID=s:" + a + " decidedAt=d:2000 fileName=s:f.CR3 requestedAt=d:1000 requesterDeviceID=s:" + d +
             " requesterName=s:Bob schemaVersion=i:1 state=s:denied "},
        {"open request", written(VTOriginalRequestRecord{kAssetID, kDeviceID, std::nullopt, "", Date{},
                                                         VTOriginalRequestState::pending, std::nullopt, 1},
                                 "VTOriginalRequest", "r"),
         "assetID=s:" + a + " decidedAt=- fileName=s: requestedAt=d:0 requesterDeviceID=s:" + d +
             " requesterName=- schemaVersion=i:1 state=s:pending "},
        {"payload", written(VTOriginalPayloadRecord{kAssetID, file("/t/o"), "o.CR3", 9, kDeviceID, at(4), 1},
                            "VTOriginalPayload", "o"),
         "assetID=s:" + a + " byteSize=i:9 fileName=s:o.CR3 original=a:/t/o schemaVersion=i:1 uploadedAt=d:4000"
                            " uploaderDeviceID=s:" + d + " "},
        {"payload without uploader", written(VTOriginalPayloadRecord{kAssetID, stored, "", 0, std::nullopt, Date{}, 1},
                                             "VTOriginalPayload", "o"),
         "assetID=s:" + a + " byteSize=i:0 fileName=s: schemaVersion=i:1 uploadedAt=d:0 uploaderDeviceID=- "},
        {"gallery", written(VTPublishedGalleryRecord{"G", "S", "http://l", 2, {"asset-A"}, at(6), "publicWeb", "web",
                                                     "z", "anyone", {"/p/a"}, {"A", ""}, {"a", "b"}, d, 1},
                            "VTPublishedGallery", "gallery-G"),
         "createdAt=d:6000 galleryID=s:G kind=s:publicWeb link=s:http://l linkAccess=s:anyone photoCount=i:2"
         " photoRecordNames=l:asset-A, publisherDeviceID=s:" + d +
             " schemaVersion=i:1 sizeOption=s:web sourceAssetIDs=l:A,, sourceNames=l:a,b, sourcePaths=l:/p/a,"
             " title=s:S zoneName=s:z "},
        {"bare gallery", written(VTPublishedGalleryRecord{}, "VTPublishedGallery", "gallery-G"),
         "createdAt=d:0 galleryID=s: kind=s: link=s: linkAccess=- photoCount=i:0 photoRecordNames=l:"
         " publisherDeviceID=s: schemaVersion=i:1 sizeOption=s: sourceAssetIDs=l: sourceNames=l: sourcePaths=l:"
         " title=s: zoneName=- "},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports all differing cases by
    // name.
    for (const auto& c : cases) EXPECT_EQ(c.written, c.expected) << c.what;
}

}  // namespace
}  // namespace vt
