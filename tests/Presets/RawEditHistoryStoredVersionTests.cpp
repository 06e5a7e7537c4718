// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditHistoryTestSupport.h"

namespace vt::test {
namespace {

using RawEditHistory::StoredVersion;

// Pins down the JSON text of a stored version and what the decoder accepts. This constant is the
// exact expected output for exposure 0.5 with origin Anna, and the tests use it in both
// directions: the encoder must produce it character for character, and the decoder must read it
// back to the same values. Key order, the spaces around colons and the indentation are therefore
// part of the check, so a new payload field that is written out has to be added here too.
constexpr const char* kVersionFile = R"({
  "origin" : "Anna",
  "payload" : {
    "cmykSimulation" : false,
    "colorWheels" : [],
    "crop" : {
      "bottom" : 1,
      "left" : 0,
      "right" : 1,
      "top" : 0
    },
    "denoise" : false,
    "hslCurves" : [],
    "hslEnabled" : true,
    "lutDomain" : 0,
    "lutEnabled" : true,
    "ofxEnabled" : true,
    "preserveColors" : true,
    "preserveHighlights" : true,
    "printSimulation" : false,
    "straighten" : 0,
    "toneCurve" : [
      0,
      0,
      0.5,
      0.5,
      1,
      1
    ],
    "values" : [
      0.5,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0
    ],
    "wheelsEnabled" : true
  },
  "savedAt" : "2025-01-31T09:15:02Z"
})";

TEST(RawEditHistoryStoredVersion, WritesSortedPrettyJSONWithWholeSeconds) {
    const StoredVersion version{isoDate("2025-01-31T09:15:02.5Z"), payloadWithExposure(0.5), std::string("Anna")};
    // The version was built with 02.5 seconds, but the text ends in 02Z: the fraction is dropped
    // on writing.
    EXPECT_EQ(*version.encodedJSON(), kVersionFile);

    const StoredVersion withoutOrigin{isoDate("2025-01-31T09:15:02Z"), payloadWithExposure(0.5), std::nullopt};
    // A missing origin leaves the key out altogether instead of writing null.
    EXPECT_EQ(withoutOrigin.encodedJSON()->find("origin"), std::string::npos);

    RawDevelopClipboard::Payload notFinite;
    notFinite.values[0] = std::numeric_limits<double>::infinity();
    // JSON cannot express infinity, so encoding the version fails as a whole and no partial text
    // comes back.
    EXPECT_FALSE((StoredVersion{isoDate("2025-01-31T09:15:02Z"), notFinite, std::nullopt}.encodedJSON()));
}

TEST(RawEditHistoryStoredVersion, ReadsBackWhatItWrites) {
    Result<StoredVersion> read = StoredVersion::decode(kVersionFile);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->savedAt, isoDate("2025-01-31T09:15:02Z"));  // whole seconds
    EXPECT_EQ(read->origin, "Anna");
    EXPECT_EQ(sortedJSON(read->payload), sortedJSON(payloadWithExposure(0.5)));
}

TEST(RawEditHistoryStoredVersion, DecodingRules) {
    const std::string payload = sortedJSON(payloadWithExposure(1));
    struct Case {
        std::string json;
        bool readable;
    };
    // Unknown keys and a null origin are accepted, but an origin of another type is not. The
    // payload must be present with fields of the right type. The time needs seconds and a zone,
    // and may not have a fraction, so 09:15:02.500Z is refused.
    const Case cases[] = {
        {R"({"payload":)" + payload + R"(,"savedAt":"2025-01-31T09:15:02Z"})", true},
        {R"({"payload":)" + payload + R"(,"savedAt":"2025-01-31T09:15:02Z","extra":[1,2]})", true},
        {R"({"origin":null,"payload":)" + payload + R"(,"savedAt":"2025-01-31T09:15:02Z"})", true},
        {R"({"payload":)" + payload + R"(,"savedAt":"2025-01-31T10:15:02+01:00"})", true},
        {R"({"savedAt":"2025-01-31T09:15:02Z"})", false},
        {R"({"payload":null,"savedAt":"2025-01-31T09:15:02Z"})", false},
        {R"({"payload":)" + payload + R"(})", false},
        {R"({"payload":)" + payload + R"(,"savedAt":"2025-01-31T09:15:02.500Z"})", false},
        {R"({"payload":)" + payload + R"(,"savedAt":"2025-01-31T09:15Z"})", false},
        {R"({"payload":)" + payload + R"(,"savedAt":"2025-01-31 09:15:02"})", false},
        {R"({"payload":)" + payload + R"(,"savedAt":12345})", false},
        {R"({"origin":7,"payload":)" + payload + R"(,"savedAt":"2025-01-31T09:15:02Z"})", false},
        {R"({"payload":{"values":"x"},"savedAt":"2025-01-31T09:15:02Z"})", false},
        {"[]", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(StoredVersion::decode(c.json).ok(), c.readable);
    }
    // The case with an offset: 10:15:02 at +01:00 is the same instant as 09:15:02Z.
    EXPECT_EQ(StoredVersion::decode(cases[3].json)->savedAt, isoDate("2025-01-31T09:15:02Z"));
}

}  // namespace
}  // namespace vt::test
