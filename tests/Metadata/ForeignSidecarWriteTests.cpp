// SPDX-License-Identifier: GPL-3.0-or-later
// Rating, label and develop writes into sidecars written by older Camera Raw versions and by
// other tools. exiftool is the oracle: between its reports before and after a write only the
// properties that write owns may differ, xmllint accepts every result, and the parser reads
// the values exiftool reads.
#include "ExternalTools.h"
#include "Metadata/DevelopXMP/PayloadXMPConversion.h"
#include "Metadata/Model/CameraRawPropertyTable.h"
#include "Metadata/Parsing/XMPParser.h"
#include "Metadata/Rating/XMPRatingService.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "SidecarServiceTestSupport.h"
#include "SidecarTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>

namespace vt {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Camera Raw 6 (process 2010): the older names only, the curve as a sequence.
constexpr const char* olderProcessSidecar = R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="Adobe XMP Core 5.2-c004 1.136881, 2010/06/10-18:11:35        ">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about=""
    xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/"
   crs:Version="6.7"
   crs:ProcessVersion="5.7"
   crs:WhiteBalance="As Shot"
   crs:Exposure="+0.50"
   crs:Shadows="5"
   crs:Brightness="+50"
   crs:Contrast="+25"
   crs:Saturation="0"
   crs:Sharpness="25"
   crs:Clarity="+10"
   crs:FillLight="0"
   crs:Vibrance="+8"
   crs:HighlightRecovery="12"
   crs:ToneCurveName="Medium Contrast"
   crs:CameraProfile="Adobe Standard"
   crs:HasSettings="True"
   crs:HasCrop="False"
   crs:AlreadyApplied="False">
   <crs:ToneCurve>
    <rdf:Seq>
     <rdf:li>0, 0</rdf:li>
     <rdf:li>32, 22</rdf:li>
     <rdf:li>64, 56</rdf:li>
     <rdf:li>128, 128</rdf:li>
     <rdf:li>192, 196</rdf:li>
     <rdf:li>255, 255</rdf:li>
    </rdf:Seq>
   </crs:ToneCurve>
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>
<?xpacket end="w"?>)";

// The prefix "xmp" bound on the root to the packet wrapper's namespace; the Description
// holds no XMP basic property yet.
constexpr const char* foreignXMPBindingSidecar = R"(<x:xmpmeta xmlns:x="adobe:ns:meta/" xmlns:xmp="adobe:ns:meta/" xmp:xmptk="XMP Core 4.4.0">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about=""
    xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/"
    xmlns:tiff="http://ns.adobe.com/tiff/1.0/"
   crs:Version="15.4"
   crs:ProcessVersion="11.0"
   crs:Exposure2012="+0.35"
   crs:Contrast2012="-12"
   crs:HasSettings="True"
   tiff:Orientation="1"/>
 </rdf:RDF>
</x:xmpmeta>
)";

// XMP basic under the older "xap" prefix, as attributes.
constexpr const char* xapAttributesSidecar = R"(<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="3.1.1-111">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about=""
    xmlns:xap="http://ns.adobe.com/xap/1.0/"
    xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/"
   xap:CreateDate="2005-11-21T17:07:14+01:00"
   xap:ModifyDate="2005-11-21T17:07:14+01:00"
   xap:MetadataDate="2005-11-21T17:11:31+01:00"
   xap:Rating="4"
   xap:Label="Blue"
   crs:Version="4.0"
   crs:Exposure="-0.35"
   crs:Shadows="3">
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>
)";

// The same under "xap", as elements.
constexpr const char* xapElementsSidecar = R"(<x:xmpmeta xmlns:x="adobe:ns:meta/">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about="" xmlns:xap="http://ns.adobe.com/xap/1.0/">
   <xap:Rating>4</xap:Rating>
   <xap:Label>Blue</xap:Label>
   <xap:ModifyDate>2005-11-21T17:07:14+01:00</xap:ModifyDate>
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>
)";

constexpr const char* ratingOnlySidecar = R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmp:Rating="1"/></rdf:RDF></x:xmpmeta>)";

struct Shape {
    const char* name;
    // Writes the sidecar; `scratch` is a folder for the tools' files.
    std::function<void(const fs::path& sidecar, const fs::path& scratch)> make;
};

std::function<void(const fs::path&, const fs::path&)> writtenText(const char* contents) {
    return [contents](const fs::path& sidecar, const fs::path&) { test::writeFile(sidecar, contents); };
}

std::function<void(const fs::path&, const fs::path&)> copyOf(fs::path source) {
    return [source](const fs::path& sidecar, const fs::path&) { fs::copy_file(source, sidecar); };
}

// A sidecar exiftool writes from nothing with these tag assignments.
std::function<void(const fs::path&, const fs::path&)> exifToolWritten(std::vector<std::string> assignments) {
    return [assignments](const fs::path& sidecar, const fs::path& scratch) {
        std::vector<std::string> arguments = {"exiftool", "-o", sidecar.string()};
        arguments.insert(arguments.end(), assignments.begin(), assignments.end());
        ASSERT_EQ(test::runTool(arguments, scratch).exitStatus, 0) << "exiftool could not write " << sidecar;
    };
}

// The Lightroom packet of a real JPEG (every tone curve a sequence) kept as a sidecar.
void lightroomPacket(const fs::path& sidecar, const fs::path&) {
    auto packet = test::jpegXMPPacket(test::readFile(test::fixturesDir() / "pillow-9.4.0/xmp_test.jpg"));
    ASSERT_TRUE(packet);
    test::writeFile(sidecar, *packet);
}

std::vector<Shape> shapes() {
    const fs::path data = VT_TEST_DATA_DIR;
    const fs::path fixtures = test::fixturesDir();
    return {
        {"older process names, attributes", writtenText(olderProcessSidecar)},
        {"older process names written by exiftool",
         exifToolWritten({"-XMP-crs:Version=7.0", "-XMP-crs:ProcessVersion=6.7", "-XMP-crs:Exposure=+0.35",
                          "-XMP-crs:Contrast=+25", "-XMP-crs:Shadows=5", "-XMP-crs:Clarity=+10",
                          "-XMP-crs:Brightness=+50", "-XMP-crs:HasSettings=True", "-XMP-xmp:Rating=2"})},
        {"foreign xmp binding on the root", writtenText(foreignXMPBindingSidecar)},
        {"xap attributes", writtenText(xapAttributesSidecar)},
        {"xap elements", writtenText(xapElementsSidecar)},
        {"xap attributes written by Photoshop", copyOf(fixtures / "exiftool-12.57/XMP.xmp")},
        {"tone curves as sequences, Lightroom", lightroomPacket},
        {"tone curves as sequences written by exiftool",
         exifToolWritten({"-XMP-crs:ProcessVersion=11.0", "-XMP-crs:Exposure2012=+0.80",
                          "-XMP-crs:ToneCurvePV2012=0, 0", "-XMP-crs:ToneCurvePV2012+=128, 140",
                          "-XMP-crs:ToneCurvePV2012+=255, 255", "-XMP-crs:ToneCurvePV2012Red=0, 10",
                          "-XMP-crs:ToneCurvePV2012Red+=255, 245", "-XMP-crs:ToneCurve=0, 0",
                          "-XMP-crs:ToneCurve+=255, 250", "-XMP-xmp:Label=Green"})},
        {"exiftool-written", copyOf(data / "exiftool-sidecar.xmp")},
        {"exiv2-written", copyOf(data / "exiv2-sidecar.xmp")},
        {"no crs, rating only", writtenText(ratingOnlySidecar)},
        {"no crs, exiv2 sample", copyOf(fixtures / "exiv2-0.27.6/BlueSquare.xmp")},
        {"no crs, xap written by Photoshop", copyOf(fixtures / "exiv2-0.27.6/StaffPhotographer-Example.xmp")},
        {"no crs, gdk-pixbuf sample", copyOf(fixtures / "gdk-pixbuf-2.42.10/test.xmp")},
    };
}

// --- Comparing exiftool reports -------------------------------------------------------------

std::optional<double> numberOf(const json& value) {
    if (value.is_number()) return value.get<double>();
    if (!value.is_string()) return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    if (*end != '\0') return std::nullopt;
    return number;
}

// Equal, or the same number spelt differently ("+50" and 50).
bool sameValue(const json& a, const json& b) {
    if (a == b) return true;
    if (a.is_array() && b.is_array()) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameValue);
    }
    const auto x = numberOf(a);
    const auto y = numberOf(b);
    return x && y && *x == *y;
}

bool isFileFact(const std::string& key) {
    return key == "SourceFile" || key == "ExifTool:ExifToolVersion" || key.starts_with("System:") ||
           key.starts_with("File:");
}

// Every tag of `before` and `after` is the same, except the tags in `mayChange` and the tags
// in `mayAppear` that `before` does not have.
void expectOnlyChanged(const json& before, const json& after, const std::set<std::string>& mayChange,
                       const std::set<std::string>& mayAppear = {}) {
    for (const auto& [key, value] : before.items()) {
        if (isFileFact(key) || mayChange.contains(key)) continue;
        EXPECT_TRUE(after.contains(key)) << key << " was removed";
        if (after.contains(key)) {
            EXPECT_TRUE(sameValue(value, after[key])) << key << ": " << value << " became " << after[key];
        }
    }
    for (const auto& [key, value] : after.items()) {
        if (isFileFact(key) || mayChange.contains(key) || before.contains(key)) continue;
        EXPECT_TRUE(mayAppear.contains(key)) << key << " was added: " << value;
    }
}

const std::set<std::string> basicChanges = {"XMP-xmp:Rating", "XMP-xmp:Label", "XMP-xmp:ModifyDate",
                                            "XMP-xmp:MetadataDate"};

// The process version a file's settings are developed under; nothing when it has none.
std::optional<double> processVersionOf(const json& report) {
    return report.contains("XMP-crs:ProcessVersion") ? numberOf(report["XMP-crs:ProcessVersion"]) : std::nullopt;
}

// Processes 2003 and 2010 (versions 5.x) read the older names of the tone sliders; Camera
// Raw wrote no process version before 2010.
bool isOlderProcess(const json& report) {
    if (const auto version = processVersionOf(report)) return *version < 6;
    return std::any_of(report.items().begin(), report.items().end(), [](const auto& item) {
        return item.key() == "XMP-crs:Exposure" || item.key() == "XMP-crs:Contrast" ||
               item.key() == "XMP-crs:Shadows" || item.key() == "XMP-crs:Clarity";
    });
}

// The properties a develop write sets from the develop record (the older names of its
// sliders go), those it writes with a default value when the file has none, and on settings
// of an older process the process version and the 2012 Clarity it moves the older one to.
std::set<std::string> developChanges(const json& before) {
    std::set<std::string> keys = basicChanges;
    for (const char* name : {"Exposure2012", "Contrast2012", "Shadows2012", "Exposure", "Contrast", "Shadows",
                             "ColorTemperature", "Tint", "Saturation", "Vibrance", "GrainAmount", "CameraProfile",
                             "HasSettings", "HasCrop", "CropTop", "CropLeft", "CropBottom", "CropRight"}) {
        keys.insert("XMP-crs:" + std::string(name));
    }
    if (isOlderProcess(before)) {
        for (const char* name : {"ProcessVersion", "Clarity", "Clarity2012"}) keys.insert("XMP-crs:" + std::string(name));
    }
    for (const auto& spec : cameraRawPropertyTable()) {
        if (spec.name.starts_with("PB")) keys.insert("XMP-crs:" + std::string(spec.name));
    }
    return keys;
}

const std::set<std::string> developDefaults = {"XMP-crs:Version", "XMP-crs:ProcessVersion", "XMP-crs:WhiteBalance",
                                               "XMP-crs:ConvertToGrayscale"};

// --- Comparing the parser with exiftool -----------------------------------------------------

std::string lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return std::tolower(c); });
    return result;
}

// The property a crs tag of exiftool stands for, among those the parser reads. exiftool names
// crs:Temperature "ColorTemperature" and spells unknown names with its own capitals.
const CameraRawPropertySpec* readablePropertyOfTag(std::string tag) {
    if (tag == "ColorTemperature") tag = "Temperature";
    for (const auto& spec : cameraRawPropertyTable()) {
        if (spec.readFromPacket && lowered(spec.name) == lowered(tag)) return &spec;
    }
    return nullptr;
}

std::optional<std::vector<ToneCurvePoint>> pointsOf(const json& value) {
    std::vector<ToneCurvePoint> points;
    for (const json& item : value.is_array() ? value : json::array({value})) {
        if (!item.is_string()) return std::nullopt;
        auto point = XMPParser::parseToneCurve(item.get<std::string>());
        if (!point || point->size() != 1) return std::nullopt;
        points.push_back(point->front());
    }
    return points;
}

std::optional<bool> flagOf(const json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_string()) return lowered(value.get<std::string>()) == "true";
    if (value.is_number()) return value.get<double>() == 1;
    return std::nullopt;
}

template <class... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

// A field as exiftool would print it (nothing for an absent optional), for the message.
std::string fieldText(const CameraRawPropertySpec& spec, const CameraRawSettings& s) {
    return std::visit(Overloaded{
                          [&](bool CameraRawSettings::*field) { return std::string((s.*field) ? "true" : "false"); },
                          [&](auto field) -> std::string {
                              const auto& value = s.*field;
                              if (!value) return "absent";
                              if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, std::string>) {
                                  return *value;
                              } else if constexpr (std::is_arithmetic_v<std::decay_t<decltype(*value)>>) {
                                  return std::to_string(*value);
                              } else {
                                  return std::to_string(value->size()) + " points";
                              }
                          },
                      },
                      spec.field);
}

bool fieldEquals(const CameraRawPropertySpec& spec, const CameraRawSettings& s, const json& value) {
    return std::visit(
        Overloaded{
            [&](std::optional<std::string> CameraRawSettings::*field) {
                const auto& text = s.*field;
                if (!text) return false;
                if (value.is_string()) return *text == value.get<std::string>();
                return sameValue(json(*text), value);  // exiftool prints 6.7 for the text "6.7"
            },
            [&](bool CameraRawSettings::*field) { return flagOf(value) == (s.*field); },
            [&](std::optional<bool> CameraRawSettings::*field) { return flagOf(value) == (s.*field); },
            [&](std::optional<double> CameraRawSettings::*field) {
                const auto number = numberOf(value);
                return number && (s.*field) && std::fabs(*number - *(s.*field)) < 1e-9;
            },
            [&](std::optional<std::int64_t> CameraRawSettings::*field) {
                const auto number = numberOf(value);
                return number && (s.*field) && *number == static_cast<double>(*(s.*field));
            },
            [&](std::optional<std::vector<ToneCurvePoint>> CameraRawSettings::*field) {
                return pointsOf(value) == (s.*field);
            },
        },
        spec.field);
}

bool fieldIsAbsent(const CameraRawPropertySpec& spec, const CameraRawSettings& s) {
    return std::visit(Overloaded{[&](bool CameraRawSettings::*field) { return !(s.*field); },
                                 [&](auto field) { return !(s.*field).has_value(); }},
                      spec.field);
}

std::optional<double> reportedNumber(const json& report, const std::string& key) {
    return report.contains(key) ? numberOf(report[key]) : std::nullopt;
}

// What the parser reads from the sidecar is what exiftool reports: the develop settings
// (present exactly when exiftool sees Camera Raw tags), each one the parser reads, the
// effective value of each pair of older and 2012 names, the rating and the label.
void expectReadsAsExifTool(const fs::path& sidecar, const json& report) {
    XMPParser parser;
    const auto model = parser.parseFile(sidecar);
    ASSERT_TRUE(model);

    std::set<const CameraRawPropertySpec*> reported;
    bool hasCameraRawTags = false;
    for (const auto& [key, value] : report.items()) {
        if (!key.starts_with("XMP-crs:")) continue;
        hasCameraRawTags = true;
        if (const auto* spec = readablePropertyOfTag(key.substr(8))) {
            reported.insert(spec);
            // exiftool also gives the fields of the look structure these names, which the
            // parser leaves to the structure.
            if (key.starts_with("XMP-crs:Look")) continue;
            ASSERT_TRUE(model->cameraRawSettings) << key;
            EXPECT_TRUE(fieldEquals(*spec, *model->cameraRawSettings, value))
                << key << ": exiftool " << value << ", parser " << fieldText(*spec, *model->cameraRawSettings);
        }
    }
    EXPECT_EQ(model->cameraRawSettings.has_value(), hasCameraRawTags);
    if (!model->cameraRawSettings) return;
    const CameraRawSettings& s = *model->cameraRawSettings;
    for (const auto& spec : cameraRawPropertyTable()) {
        if (spec.readFromPacket && !reported.contains(&spec)) {
            EXPECT_TRUE(fieldIsAbsent(spec, s)) << spec.name << " is " << fieldText(spec, s) << ", exiftool has none";
        }
    }

    struct Pair {
        const char* older;
        std::optional<double> (CameraRawSettings::*effective)() const;
    };
    for (const Pair& pair : {Pair{"Exposure", &CameraRawSettings::effectiveExposure},
                             Pair{"Contrast", &CameraRawSettings::effectiveContrast},
                             Pair{"Highlights", &CameraRawSettings::effectiveHighlights},
                             Pair{"Shadows", &CameraRawSettings::effectiveShadows},
                             Pair{"Whites", &CameraRawSettings::effectiveWhites},
                             Pair{"Blacks", &CameraRawSettings::effectiveBlacks},
                             Pair{"Clarity", &CameraRawSettings::effectiveClarity}}) {
        const std::string older = std::string("XMP-crs:") + pair.older;
        const auto expected = report.contains(older + "2012") ? reportedNumber(report, older + "2012")
                                                              : reportedNumber(report, older);
        EXPECT_EQ((s.*pair.effective)(), expected) << pair.older;
    }

    const auto rating = reportedNumber(report, "XMP-xmp:Rating");
    const auto label = report.contains("XMP-xmp:Label") ? std::optional(report["XMP-xmp:Label"].get<std::string>())
                                                        : std::nullopt;
    EXPECT_EQ(model->basic ? model->basic->rating : std::nullopt,
              rating ? std::optional(static_cast<std::int64_t>(*rating)) : std::nullopt);
    EXPECT_EQ(model->basic ? model->basic->label : std::nullopt, label);
}

// --- The writes -----------------------------------------------------------------------------

// An image (a RAW one unless named) in a folder of its own, beside a stem sidecar of the
// given shape.
struct ImageWithSidecar {
    test::TempDir dir;
    fs::path image;
    fs::path sidecar = dir / "IMG_0001.xmp";

    explicit ImageWithSidecar(const Shape& shape, const std::string& imageName = "IMG_0001.CR2") : image(dir / imageName) {
        test::writeFile(image, "image");
        shape.make(sidecar, dir.path());
    }
};

struct ForeignSidecarWriteTests : ::testing::Test {
    test::SidecarTestScope sidecars;
    test::OperationsLogScope log;
    test::UndoHookScope undo;
    test::ManualClockScope clock;
};

// What an editor's develop write does: the develop record read from the sidecar, one slider
// moved, stored back into the settings and written with the rest of the model. Returns the
// record written.
RawDevelopClipboard::Payload writeSlider(const fs::path& image, std::size_t slider, double value) {
    XMPMetadata metadata = XMPSidecarManager().metadata(image).value_or(XMPMetadata{});
    RawDevelopClipboard::Payload payload = RawDevelopClipboard::payloadFromXMP(metadata);
    payload.values[slider] = value;
    metadata.cameraRawSettings =
        storePayloadInCameraRawSettings(payload, metadata.cameraRawSettings.value_or(CameraRawSettings{}));
    BasicXMPMetadata& basic = metadata.basic ? *metadata.basic : metadata.basic.emplace();
    basic.modifyDate = basic.metadataDate = metadata.metadataDate = platform::Clock::current().now();
    EXPECT_TRUE(XMPWriter::writeSidecar(metadata, image));
    return payload;
}

constexpr std::size_t exposureSlider = 0, contrastSlider = 3, shadowsSlider = 4, densitySlider = 9;

TEST_F(ForeignSidecarWriteTests, RatingLabelAndDevelopWritesChangeOnlyWhatTheyOwn) {
    for (const Shape& shape : shapes()) {
        SCOPED_TRACE(shape.name);
        const ImageWithSidecar files(shape);
        const fs::path& image = files.image;
        const fs::path& sidecar = files.sidecar;
        const test::TempDir& dir = files.dir;
        ASSERT_TRUE(fs::exists(sidecar));
        const json original = test::exifToolReport(sidecar, dir.path());
        ASSERT_FALSE(original.empty()) << "exiftool cannot read the sidecar";
        expectReadsAsExifTool(sidecar, original);

        XMPRatingService service;
        ASSERT_TRUE(service.setRating(3, image));
        ASSERT_TRUE(service.setLabel("Red", image));
        const json rated = test::exifToolReport(sidecar, dir.path());
        EXPECT_TRUE(test::xmllintAccepts(sidecar, dir.path())) << test::readFile(sidecar);
        expectOnlyChanged(original, rated, basicChanges);
        EXPECT_EQ(rated.value("XMP-xmp:Rating", json()), 3) << test::readFile(sidecar);
        EXPECT_EQ(rated.value("XMP-xmp:Label", json()), "Red") << test::readFile(sidecar);
        expectReadsAsExifTool(sidecar, rated);
        EXPECT_EQ(service.rating(image), 3);
        EXPECT_EQ(service.label(image), "Red");

        const RawDevelopClipboard::Payload written = writeSlider(image, densitySlider, 15);
        const json developed = test::exifToolReport(sidecar, dir.path());
        EXPECT_TRUE(test::xmllintAccepts(sidecar, dir.path())) << test::readFile(sidecar);
        expectOnlyChanged(rated, developed, developChanges(rated), developDefaults);
        expectReadsAsExifTool(sidecar, developed);
        // The sliders read back as written, the ones taken from older names included.
        const auto metadata = XMPSidecarManager().metadata(image);
        ASSERT_TRUE(metadata);
        EXPECT_EQ(RawDevelopClipboard::payloadFromXMP(*metadata).values, written.values);
        EXPECT_EQ(developed.value("XMP-crs:PBDensity", json()), 15);
    }
}

// A lone JPEG's write into a stem sidecar another tool wrote adds the photo's media type, as
// other tools read it, and that mark keeps the sidecar with the JPEG once a TIFF of its stem
// is exported beside it.
TEST_F(ForeignSidecarWriteTests, AJPEGsWriteMarksTheStemSidecarItReadsAsItsOwn) {
    for (const Shape& shape : shapes()) {
        SCOPED_TRACE(shape.name);
        const ImageWithSidecar files(shape, "IMG_0001.jpg");
        const fs::path& sidecar = files.sidecar;
        const json original = test::exifToolReport(sidecar, files.dir.path());
        ASSERT_FALSE(original.empty()) << "exiftool cannot read the sidecar";

        XMPRatingService service;
        ASSERT_TRUE(service.setRating(3, files.image));
        const json rated = test::exifToolReport(sidecar, files.dir.path());
        const std::string text = test::readFile(sidecar);
        EXPECT_TRUE(test::xmllintAccepts(sidecar, files.dir.path())) << text;
        expectOnlyChanged(original, rated, basicChanges, {"XMP-dc:Format"});
        EXPECT_EQ(rated.value("XMP-xmp:Rating", json()), 3) << text;
        const std::string format = original.value("XMP-dc:Format", "image/jpeg");
        EXPECT_EQ(rated.value("XMP-dc:Format", json()), format) << text;
        expectReadsAsExifTool(sidecar, rated);

        test::writeFile(files.dir / "IMG_0001.tif", "image");
        XMPSidecarManager::clearCaches();
        const bool jpegOwns = format == "image/jpeg";
        EXPECT_EQ(XMPSidecarManager().sidecarURL(files.image), jpegOwns ? std::optional(sidecar) : std::nullopt);
        if (jpegOwns) {
            EXPECT_EQ(service.rating(files.image), 3);
        }
    }
}

// The value a reader that follows the process version applies for a slider: the 2012 name
// from process 2012 (version 6) on, the older name before; 0 when the file has neither.
double appliedValue(const json& report, const std::string& olderName) {
    const std::string name = "XMP-crs:" + olderName + (isOlderProcess(report) ? "" : "2012");
    return reportedNumber(report, name).value_or(0);
}

// A slider set on settings that older names carry is what every reader applies: the one that
// follows the process version, the one that takes the 2012 name where it finds one, and the
// program. The settings keep their process version and all the slider did not touch, so
// another tool develops the photo as before but for that slider.
TEST_F(ForeignSidecarWriteTests, ASliderSetOverOlderNamesIsWhatEveryReaderApplies) {
    const std::vector<Shape> olderNameShapes = {
        {"process 2010, attributes", writtenText(olderProcessSidecar)},
        {"process 2010 written by exiftool, elements",
         exifToolWritten({"-XMP-crs:Version=6.7", "-XMP-crs:ProcessVersion=5.7", "-XMP-crs:Exposure=+0.50",
                          "-XMP-crs:Contrast=+25", "-XMP-crs:Shadows=5", "-XMP-crs:Clarity=+10",
                          "-XMP-crs:FillLight=7", "-XMP-crs:HasSettings=True"})},
        {"older names under process 2012 written by exiftool",
         exifToolWritten({"-XMP-crs:Version=7.0", "-XMP-crs:ProcessVersion=6.7", "-XMP-crs:Exposure=+0.35",
                          "-XMP-crs:Contrast=+25", "-XMP-crs:Shadows=5", "-XMP-crs:Clarity=+10",
                          "-XMP-crs:HasSettings=True"})},
    };
    for (const Shape& shape : olderNameShapes) {
        SCOPED_TRACE(shape.name);
        const ImageWithSidecar files(shape);
        const fs::path& image = files.image;
        const fs::path& sidecar = files.sidecar;
        const test::TempDir& dir = files.dir;
        const json original = test::exifToolReport(sidecar, dir.path());
        ASSERT_FALSE(original.empty()) << "exiftool cannot read the sidecar";
        const bool olderProcess = isOlderProcess(original);

        for (double exposure : {0.0, 1.25}) {
            SCOPED_TRACE(exposure);
            const RawDevelopClipboard::Payload written = writeSlider(image, exposureSlider, exposure);
            const json report = test::exifToolReport(sidecar, dir.path());
            const std::string text = test::readFile(sidecar);
            EXPECT_TRUE(test::xmllintAccepts(sidecar, dir.path())) << text;
            expectReadsAsExifTool(sidecar, report);
            EXPECT_EQ(isOlderProcess(report), olderProcess) << text;
            EXPECT_TRUE(sameValue(report.value("XMP-crs:ProcessVersion", json()),
                                  original.value("XMP-crs:ProcessVersion", json())))
                << text;

            // Exposure and Contrast are applied as the record holds them, under either name.
            for (const auto& [olderName, slider] :
                 {std::pair<std::string, std::size_t>{"Exposure", exposureSlider}, {"Contrast", contrastSlider}}) {
                EXPECT_EQ(appliedValue(report, olderName), written.values[slider]) << olderName << "\n" << text;
                const std::string otherGeneration = "XMP-crs:" + (olderProcess ? olderName + "2012" : olderName);
                if (report.contains(otherGeneration)) {
                    EXPECT_EQ(reportedNumber(report, otherGeneration), written.values[slider]) << otherGeneration << "\n"
                                                                                              << text;
                }
            }
            EXPECT_EQ(appliedValue(report, "Exposure"), exposure);
            EXPECT_EQ(written.values[contrastSlider], 25);  // the older Contrast, as the program shows it
            // The older Shadows is the black clip of its process, no setting of the record's.
            EXPECT_EQ(reportedNumber(report, "XMP-crs:Shadows2012").value_or(0), written.values[shadowsSlider]) << text;
            if (olderProcess) {
                EXPECT_TRUE(sameValue(report.value("XMP-crs:Shadows", json()), original["XMP-crs:Shadows"])) << text;
            } else {
                EXPECT_FALSE(report.contains("XMP-crs:Shadows")) << text;
            }
            // What the develop write does not set is applied as before.
            EXPECT_EQ(appliedValue(report, "Clarity"), appliedValue(original, "Clarity")) << text;
            for (const char* kept : {"XMP-crs:FillLight", "XMP-crs:HighlightRecovery", "XMP-crs:Brightness"}) {
                if (original.contains(kept)) {
                    EXPECT_TRUE(sameValue(report.value(kept, json()), original[kept])) << kept << "\n" << text;
                }
            }
        }
    }
}

}  // namespace
}  // namespace vt
