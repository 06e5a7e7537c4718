// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Serialization/XMPSidecarMerge.h"

#include "Metadata/Model/CameraRawPropertyTable.h"
#include "Metadata/Parsing/XMPParser.h"
#include "Metadata/Serialization/XMPSerializer.h"
#include "XMLOutline.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vt {
namespace {

using Merge = XMPSidecarMerge;
using Attribute = XMPSidecarMerge::Attribute;

// Checks how new property values are merged into an existing sidecar text while the rest of that
// text stays as it was. Tests build a sidecar as a string, merge into it and compare the outcome
// as text, sometimes reading it back with the parser. They enter at two levels: mergeAttributes
// takes the attributes to write and the names to delete directly, while mergeModel serializes a
// model and lets the merge work out both. The two helpers of those names also check that the
// outcome is well-formed, so a test that goes through them need not.
constexpr const char* crsURI = "http://ns.adobe.com/camera-raw-settings/1.0/";

// A sidecar with one Description whose start tag continues with `tag` (attributes and the
// closing ">" or "/>") and then holds `body`.
std::string sidecar(const std::string& tag, const std::string& body = "\n  </rdf:Description>") {
    // The tag text is joined directly to rdf:about="", so it has to begin with white space. The
    // default body supplies the end tag; a tag closed with "/>" needs a body without one.
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "  <rdf:Description rdf:about=\"\"" +
           tag + body + "\n </rdf:RDF>\n</x:xmpmeta>\n";
}

// A refused merge is reported with ADD_FAILURE because the fatal assertions cannot be used in a
// function that returns a value. The test goes on with an empty string, so tests that expect a
// refusal call Merge directly instead.
std::string mergeAttributes(const std::string& text, std::vector<Attribute> attributes, Merge::NameSet deleted = {}) {
    auto merged = Merge::mergeAttributes(text, attributes, deleted, Merge::namespaceURIs());
    if (!merged) {
        ADD_FAILURE() << "not mergeable:\n" << text;
        return {};
    }
    EXPECT_TRUE(test::isWellFormedXML(*merged)) << *merged;
    return *merged;
}

// The leading white space and the double quote are what the attribute brings along, not what must
// end up in the file: the merge adopts the file's own spacing and may choose another quote.
Attribute newAttribute(std::string name, std::string value) { return {"\n                ", std::move(name), '"', std::move(value)}; }

// A plain function pointer, so only lambdas without captures can be passed. The settings block is
// created before the call, which lets the callback write to it; without a callback the block keeps
// its defaults.
XMPMetadata cameraRawModel(void (*set)(CameraRawSettings&) = nullptr) {
    XMPMetadata metadata;
    metadata.cameraRawSettings.emplace();
    if (set) set(*metadata.cameraRawSettings);
    return metadata;
}

// The merge needs the model as well as its packet: the packet carries the values to write, while
// the model shows which blocks are present and so which missing properties may be deleted.
std::string mergeModel(const XMPMetadata& metadata, const std::string& existing) {
    auto merged = Merge::merge(metadata, XMPSerializer::serialize(metadata), existing);
    if (!merged) {
        ADD_FAILURE() << "not mergeable:\n" << existing;
        return {};
    }
    EXPECT_TRUE(test::isWellFormedXML(*merged)) << *merged;
    return *merged;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(XMPSidecarMergeTests, ValueReplacedInPlaceAndOtherToolsAttributesKept) {
    std::string existing = sidecar(
        "\n   xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" xmlns:other=\"http://example.com/o/\""
        "\n\t crs:Exposure2012=\"0.30\"\n   other:Note='say \"hi\"'>");
    // Comparing the whole text also covers what should stay put: the tab before the property, the
    // single quotes around the other tool's note and the double quotes inside it.
    std::string merged = mergeAttributes(existing, {newAttribute("crs:Exposure2012", "0.50")});
    EXPECT_EQ(merged, sidecar("\n   xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" xmlns:other=\"http://example.com/o/\""
                              "\n\t crs:Exposure2012=\"0.50\"\n   other:Note='say \"hi\"'>"));
}

TEST(XMPSidecarMergeTests, AppendedPropertiesFollowTheFilesIndentation) {
    std::string existing = sidecar(" xmlns:crs=\"" + std::string(crsURI) + "\"\n   crs:Tint=\"3\">");
    // The new attribute brings 16 spaces, but the expected text has the three that stand before
    // crs:Tint.
    std::string merged = mergeAttributes(existing, {newAttribute("crs:Texture", "5")});
    EXPECT_EQ(merged, sidecar(" xmlns:crs=\"" + std::string(crsURI) + "\"\n   crs:Tint=\"3\"\n   crs:Texture=\"5\">"));

    // Without attributes to copy from: a line feed and 16 spaces.
    std::string bare = "<rdf:Description>\n</rdf:Description>";
    // The xmp prefix is not declared in this text, so its declaration is written too, ahead of the
    // property and with the same white space.
    EXPECT_EQ(Merge::mergeAttributes(bare, {newAttribute("xmp:Rating", "2")}, {}, Merge::namespaceURIs()),
              "<rdf:Description\n                xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
              "\n                xmp:Rating=\"2\">\n</rdf:Description>");
}

TEST(XMPSidecarMergeTests, ElementFormIsEditedInPlace) {
    std::string head = " xmlns:crs=\"" + std::string(crsURI) + "\">";
    std::string existing = sidecar(head, "\n   <crs:Exposure2012>1.00</crs:Exposure2012>"
                                         "\n   <crs:PBCurve>0,0;1,1</crs:PBCurve>\n\t<crs:PBDenoise/>"
                                         "\n   <crs:Tint>3</crs:Tint>\n  </rdf:Description>");
    // A deleted element takes the white space before it along, so neither the line of PBCurve nor
    // the tab before PBDenoise remains. The new exposure goes into its element and not onto the
    // start tag, which would give the property two values.
    std::string merged = mergeAttributes(existing, {newAttribute("crs:Exposure2012", "0.50")},
                                         {"crs:PBCurve", "crs:PBDenoise"});
    EXPECT_EQ(merged, sidecar(head, "\n   <crs:Exposure2012>0.50</crs:Exposure2012>"
                                    "\n   <crs:Tint>3</crs:Tint>\n  </rdf:Description>"));
}

TEST(XMPSidecarMergeTests, ValuesWithQuotesStayInsideTheirAttribute) {
    std::string existing = sidecar(" xmlns:crs=\"" + std::string(crsURI) + "\" crs:LookName='old'>");
    // The quote follows the value. An apostrophe turns the file's single quotes into double ones,
    // double quotes inside a value call for single ones, and a value with both kinds gets double
    // quotes with its inner ones escaped as &quot;.
    std::string merged = mergeAttributes(existing, {newAttribute("crs:LookName", "it's"),
                                                    newAttribute("crs:LensProfileName", "a \"b\""),
                                                    newAttribute("crs:CameraProfile", "a \"b\" it's")});
    EXPECT_TRUE(contains(merged, " crs:LookName=\"it's\"")) << merged;
    EXPECT_TRUE(contains(merged, " crs:LensProfileName='a \"b\"'")) << merged;
    EXPECT_TRUE(contains(merged, " crs:CameraProfile=\"a &quot;b&quot; it's\"")) << merged;
}

TEST(XMPSidecarMergeTests, SelfClosingDescriptionStaysSelfClosing) {
    std::string existing = "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                           "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"1\"  \n />"
                           "</rdf:RDF>";
    // The two spaces, line feed and space before "/>" are dropped when the tag is rewritten.
    EXPECT_EQ(mergeAttributes(existing, {newAttribute("xmp:Rating", "5")}),
              "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
              "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"5\"/>"
              "</rdf:RDF>");
}

TEST(XMPSidecarMergeTests, OwnedPropertiesAreDeletedWhenTheModelNoLongerHasThem) {
    std::string head = "\n   xmlns:crs=\"" + std::string(crsURI) + "\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"" +
                       "\n   crs:PBCurve=\"0,0;1,1\"\n   crs:ShadowTint=\"4\"\n   crs:Highlights2012=\"-20\"" +
                       "\n   xmp:Rating=\"3\"\n   xmp:Label=\"Red\">";
    // The curve is present twice, as attribute and as element, and both must go; one left behind
    // would bring the old curve back on the next read.
    std::string existing = sidecar(head, "\n   <crs:PBCurve>0,0;1,1</crs:PBCurve>\n  </rdf:Description>");

    // Camera Raw settings without a curve; no basic properties.
    XMPMetadata metadata = cameraRawModel([](CameraRawSettings& s) { s.highlights2012.reset(); });
    // Highlights are not in the packet, yet -20 stays, because that name is not among the owned
    // ones. Rating and label stay because the model has no basic block at all: an absent block
    // says nothing about its properties.
    std::string merged = mergeModel(metadata, existing);
    EXPECT_FALSE(contains(merged, "PBCurve")) << merged;
    EXPECT_TRUE(contains(merged, "\n   crs:ShadowTint=\"4\"\n   crs:Highlights2012=\"-20\"")) << merged;
    EXPECT_TRUE(contains(merged, "xmp:Rating=\"3\"") && contains(merged, "xmp:Label=\"Red\"")) << merged;
    EXPECT_TRUE(contains(merged, "\n  </rdf:Description>\n </rdf:RDF>")) << merged;

    // Basic properties without a rating delete xmp:Rating and keep nothing stale.
    metadata.basic.emplace();
    metadata.basic->label = "Green";
    // With a basic block present, a missing rating now means there is none, so the 3 is deleted
    // while Red becomes Green.
    merged = mergeModel(metadata, existing);
    EXPECT_FALSE(contains(merged, "xmp:Rating")) << merged;
    EXPECT_TRUE(contains(merged, "xmp:Label=\"Green\"")) << merged;
}

// The older names of the 2012 pairs stay while the process version written reads them, and
// go, in attribute and element form alike, once it reads the 2012 names.
TEST(XMPSidecarMergeTests, OlderNamesGoWithTheProcessThatReadsThem) {
    const std::string head = " xmlns:crs=\"" + std::string(crsURI) + "\"\n   crs:ProcessVersion=\"5.7\"" +
                             "\n   crs:Exposure=\"+0.50\"\n   crs:Contrast=\"+25\"\n   crs:FillLight=\"7\">";
    const std::string existing =
        sidecar(head, "\n   <crs:Shadows>5</crs:Shadows>\n   <crs:Clarity>+10</crs:Clarity>\n  </rdf:Description>");
    const std::vector<std::string> olderNames = {"crs:Exposure", "crs:Contrast", "crs:Shadows", "crs:Clarity"};
    // The set is compared with the very list the loop below walks through, so a name added to the
    // merge without being covered here fails the test.
    EXPECT_EQ(Merge::olderProcessNames(), Merge::NameSet(olderNames.begin(), olderNames.end()));

    struct Case {
        std::optional<std::string> processVersion;
        bool olderNamesKept;
    } cases[] = {{"5.7", true}, {"5.0", true}, {"6.7", false}, {"11.0", false}, {std::nullopt, false}};
    // The versions are compared as numbers: as text, "11.0" would sort before "5.7" and keep the
    // older names. A model without a version counts as one that reads the 2012 names.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.processVersion.value_or("absent"));
        XMPMetadata metadata = cameraRawModel();
        metadata.cameraRawSettings->processVersion = c.processVersion;
        metadata.cameraRawSettings->exposure2012 = 0;
        const std::string merged = mergeModel(metadata, existing);
        for (const auto& name : olderNames) {
            // The "=" and ">" end the name, so crs:Exposure is not found inside crs:Exposure2012,
            // which the model also sets. Both forms are looked for, since the sidecar holds two of
            // the names as attributes and two as elements.
            EXPECT_EQ(contains(merged, name + "=") || contains(merged, "<" + name + ">"), c.olderNamesKept)
                << name << "\n" << merged;
        }
        EXPECT_TRUE(contains(merged, "crs:FillLight=\"7\"")) << merged;  // not one of ours
    }

    // An older name the model writes stays whatever the process.
    XMPMetadata metadata = cameraRawModel([](CameraRawSettings& s) { s.exposure = 1.5; });
    EXPECT_TRUE(contains(mergeModel(metadata, existing), "crs:Exposure=\"1.50\""));
}

TEST(XMPSidecarMergeTests, OrientationIsLeftToTheOrientationWrite) {
    std::string existing = sidecar(" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" xmlns:crs=\"" + std::string(crsURI) +
                                   "\" tiff:Orientation=\"6\" crs:Orientation=\"8\">");
    XMPMetadata metadata = cameraRawModel([](CameraRawSettings& s) { s.orientation = 3; });
    metadata.tiffOrientation = 3;
    // The model says 3 in both places, but the file keeps its 6 and 8: a merge of a model neither
    // writes nor deletes an orientation.
    std::string merged = mergeModel(metadata, existing);
    EXPECT_TRUE(contains(merged, " tiff:Orientation=\"6\" crs:Orientation=\"8\"")) << merged;

    // One level down there is no such exception: a caller that names the property can delete it or
    // set it.
    EXPECT_FALSE(contains(mergeAttributes(existing, {}, {"tiff:Orientation"}), "tiff:Orientation="));
    EXPECT_TRUE(contains(mergeAttributes(existing, {newAttribute("tiff:Orientation", "3")}), "tiff:Orientation=\"3\""));
}

TEST(XMPSidecarMergeTests, AssetIdentifierDeclaresTheOwnNamespaceFirst) {
    std::string existing = sidecar(" xmlns:crs=\"" + std::string(crsURI) + "\">");
    XMPMetadata metadata;
    metadata.vtAssetID = "A1";
    std::string merged = mergeModel(metadata, existing);
    // The expected text begins with the quote that closes the crs declaration, which pins the new
    // declaration right behind it, one space away and ahead of the property that uses it.
    EXPECT_TRUE(contains(merged, "\" xmlns:vt=\"http://ns.vantrel.app/xmp/1.0/\" vt:AssetID=\"A1\">")) << merged;
}

// A prefix is in scope only through the element itself or its ancestors: a declaration on a
// sibling Description, in a comment or in a value does not count.
TEST(XMPSidecarMergeTests, PrefixesAreDeclaredWhereTheyAreUsed) {
    std::string existing =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"\n"
        "          xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
        "  <!-- xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" -->\n"
        "  <rdf:Description rdf:about=\"\" note=\"xmlns:tiff=\"\n"
        "   xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" photoshop:City=\"Genova\"/>\n"
        "  <rdf:Description rdf:about=\"\"\n"
        "   xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n"
        "   crs:Tint=\"3\"/>\n"
        " </rdf:RDF>\n"
        "</x:xmpmeta>";
    // The additions go to the first Description. It needs crs declared again, because the
    // declaration on the second one is out of its scope; xmp occurs only in a comment and tiff
    // only inside a value, so both are declared as well. The dc prefix comes from rdf:RDF and is
    // used as it is.
    std::string merged = mergeAttributes(existing, {newAttribute("crs:Texture", "5"), newAttribute("xmp:Rating", "2"),
                                                    newAttribute("tiff:Orientation", "6"),
                                                    newAttribute("dc:format", "image/jpeg")});
    EXPECT_TRUE(contains(merged, " photoshop:City=\"Genova\""
                                 "\n   xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n   crs:Texture=\"5\""
                                 "\n   xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n   xmp:Rating=\"2\""
                                 "\n   xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"\n   tiff:Orientation=\"6\""
                                 "\n   dc:format=\"image/jpeg\"/>"))
        << merged;
    // On rdf:RDF the dc declaration is followed by ">", so a match here could come only from a
    // second one written among the attributes.
    EXPECT_FALSE(contains(merged, "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n   "));

    // A property that cannot be written fails the merge rather than going missing.
    EXPECT_FALSE(Merge::mergeAttributes(existing, {newAttribute("unknown:Thing", "1")}, {}, Merge::namespaceURIs()));
}

// A property goes into its own namespace even where the file binds its usual prefix to
// another one: never into that namespace, and never left out.
TEST(XMPSidecarMergeTests, PrefixBoundToAnotherNamespaceIsNotWrittenInto) {
    // Declaring xmp anew on the Description is fine while nothing inside relies on the outer
    // meaning. With xmp:Thing inside, that would move the element to another namespace, so xmp1 is
    // used. A tag cannot declare one prefix twice, and where xmp1 is taken as well the next number
    // is tried, giving xmp2. A prefix already bound to the right namespace, here xap, is preferred
    // to a new one.
    struct Case {
        const char* name;
        std::string existing;
        const char* written;  // the start tag of the Description ends with this
    } cases[] = {
        {"bound on the root: declared anew on the Description",
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" xmlns:xmp=\"adobe:ns:meta/\" xmp:xmptk=\"4.4\">"
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"\"/></rdf:RDF></x:xmpmeta>",
         " rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"2\" xmp:Label=\"Red\"/>"},
        {"bound on the root and used inside: a free prefix",
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" xmlns:xmp=\"adobe:ns:meta/\">"
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"\"><xmp:Thing>1</xmp:Thing></rdf:Description></rdf:RDF></x:xmpmeta>",
         " rdf:about=\"\" xmlns:xmp1=\"http://ns.adobe.com/xap/1.0/\" xmp1:Rating=\"2\" xmp1:Label=\"Red\">"},
        {"bound on the Description itself: a free prefix",
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://example.com/other/\" xmlns:xmp1=\"http://example.com/1/\""
         " xmp:Rating=\"9\"/></rdf:RDF>",
         " xmp:Rating=\"9\" xmlns:xmp2=\"http://ns.adobe.com/xap/1.0/\" xmp2:Rating=\"2\" xmp2:Label=\"Red\"/>"},
        {"another prefix in scope for the namespace",
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns:xmp=\"adobe:ns:meta/\">"
         "<rdf:Description rdf:about=\"\" xmlns:xap=\"http://ns.adobe.com/xap/1.0/\"/></rdf:RDF>",
         " xmlns:xap=\"http://ns.adobe.com/xap/1.0/\" xap:Rating=\"2\" xap:Label=\"Red\"/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string merged = mergeAttributes(c.existing, {newAttribute("xmp:Rating", "2"), newAttribute("xmp:Label", "Red")});
        auto tag = Merge::parseDescriptionTag(merged);
        ASSERT_TRUE(tag);
        // The end of the tag is the position of its ">", hence the one added to include it.
        EXPECT_TRUE(merged.substr(0, tag->end + 1).ends_with(c.written)) << merged;
        // Reading back goes by namespace and not by prefix: in the third case the file also holds
        // xmp:Rating="9" in a foreign namespace, and the rating must still be 2.
        XMPParser parser;
        auto model = parser.parse(merged);
        ASSERT_TRUE(model && model->basic) << merged;
        EXPECT_EQ(model->basic->rating, 2);
        EXPECT_EQ(model->basic->label, "Red");
        // The next write finds the properties where the first one put them.
        EXPECT_EQ(mergeAttributes(merged, {newAttribute("xmp:Rating", "2"), newAttribute("xmp:Label", "Red")}), merged);
    }
}

TEST(XMPSidecarMergeTests, PropertiesOfLaterDescriptionsAreUpdatedWhereTheyStand) {
    std::string existing =
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        " <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"x\"/>\n"
        " <rdf:Description rdf:about=\"\" xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n"
        "   crs:Tint='3' crs:PBCurve=\"1\">\n"
        "  <crs:Exposure2012>+1.00</crs:Exposure2012>\n"
        "  <crs:PBDensity>4</crs:PBDensity>\n"
        " </rdf:Description>\n"
        " <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
        "  <xmp:Rating>1</xmp:Rating>\n"
        " </rdf:Description>\n"
        " <rdf:Description rdf:about=\"\" xmlns:foreign=\"http://example.com/f/\" foreign:Kept=\"1\"/>\n"
        "</rdf:RDF>";
    // The values are spread over the second and third Description. Tint keeps its single quotes,
    // exposure and rating stay elements, and the two deleted names go in whichever form they have.
    // Nothing is added to the first Description, where a copy would give a property two values.
    std::string merged = mergeAttributes(
        existing, {newAttribute("crs:Tint", "-7"), newAttribute("crs:Exposure2012", "0.50"), newAttribute("xmp:Rating", "5")},
        {"crs:PBCurve", "crs:PBDensity"});
    EXPECT_EQ(merged,
              "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
              " <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"x\"/>\n"
              " <rdf:Description rdf:about=\"\" xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n"
              "   crs:Tint='-7'>\n"
              "  <crs:Exposure2012>0.50</crs:Exposure2012>\n"
              " </rdf:Description>\n"
              " <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
              "  <xmp:Rating>5</xmp:Rating>\n"
              " </rdf:Description>\n"
              " <rdf:Description rdf:about=\"\" xmlns:foreign=\"http://example.com/f/\" foreign:Kept=\"1\"/>\n"
              "</rdf:RDF>");
}

// Only properties of the image are edited: a structure (a look's parameters, a history
// entry) may hold fields of the same name.
TEST(XMPSidecarMergeTests, NestedStructuresAreNeverEdited) {
    std::string head = " xmlns:crs=\"" + std::string(crsURI) + "\" crs:Version=\"15.0\">";
    std::string body =
        "\n   <crs:Look>\n    <rdf:Description crs:Name=\"Vivid\" crs:Exposure2012=\"-3\">\n"
        "     <crs:Parameters>\n      <rdf:Description>\n       <crs:Exposure2012>-3</crs:Exposure2012>\n"
        "       <crs:PBCurve>0,0</crs:PBCurve>\n      </rdf:Description>\n     </crs:Parameters>\n"
        "    </rdf:Description>\n   </crs:Look>\n   <crs:Exposure2012>1</crs:Exposure2012>\n  </rdf:Description>";
    // Exposure2012 occurs three times below the start tag, and only the last one belongs to the
    // image. The nested curve stays although its name is in the delete set.
    std::string merged = mergeAttributes(sidecar(head, body),
                                         {newAttribute("crs:Exposure2012", "0.50"), newAttribute("crs:Version", "18.0")},
                                         {"crs:PBCurve"});
    std::string expectedBody = body;
    // The nested values are -3, so the search passes them and stops at the outer element. The 20
    // characters replaced are the 18 of the start tag, the old value and the "<" after it.
    expectedBody.replace(expectedBody.find("<crs:Exposure2012>1<"), 20, "<crs:Exposure2012>0.50<");
    EXPECT_EQ(merged, sidecar(" xmlns:crs=\"" + std::string(crsURI) + "\" crs:Version=\"18.0\">", expectedBody));
}

TEST(XMPSidecarMergeTests, MarkupInsideCommentsAndSectionsIsNotTakenForTags) {
    std::string existing = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                           "<!-- <rdf:Description crs:Tint=\"1\"> -->\n"
                           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                           "<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"
                           "<xmp:Label><![CDATA[</xmp:Label>]]></xmp:Label>"
                           "<xmp:Rating>1</xmp:Rating></rdf:Description></rdf:RDF>";
    auto tag = Merge::parseDescriptionTag(existing);
    ASSERT_TRUE(tag);
    // The commented-out Description comes first in the text, so a plain search for the tag would
    // stop there.
    EXPECT_EQ(tag->start, existing.find("<rdf:Description xmlns"));
    // The namespace declaration is the only attribute of this tag: declarations are listed along
    // with properties.
    EXPECT_EQ(tag->attributes.size(), 1u);
    std::string merged = mergeAttributes(existing, {newAttribute("xmp:Rating", "4"), newAttribute("xmp:Label", "Red")});
    // The label holds a section, so it is written as an attribute beside it.
    EXPECT_TRUE(contains(merged, "<xmp:Rating>4</xmp:Rating>")) << merged;
    EXPECT_TRUE(contains(merged, " xmp:Label=\"Red\">")) << merged;
    EXPECT_TRUE(contains(merged, "<!-- <rdf:Description crs:Tint=\"1\"> -->")) << merged;
}

TEST(XMPSidecarMergeTests, TextsThatCannotBeMerged) {
    // Between them these lack a Description, a closing quote, quotes around a value, a value, the
    // end of a tag, an end tag, the right end tag or the end of a comment. In the last one the
    // Description is complete and the flaw comes after it: the whole text has to be readable, not
    // just the part being edited.
    const char* texts[] = {
        "",
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>",
        "<rdf:Description rdf:about=\"\" crs:Tint=\"3></rdf:Description>",
        "<rdf:Description rdf:about=\"\" crs:Tint=3></rdf:Description>",
        "<rdf:Description rdf:about=\"\" crs:Tint></rdf:Description>",
        "<rdf:Description rdf:about=\"\"",
        "<rdf:Description rdf:about=\"\">",
        "<rdf:Description rdf:about=\"\"></rdf:RDF>",
        "<rdf:Description rdf:about=\"\"><!-- open </rdf:Description>",
        "<rdf:Description rdf:about=\"\"></rdf:Description><a x='1' y=2/>",
    };
    for (const char* text : texts) {
        EXPECT_FALSE(Merge::mergeAttributes(text, {newAttribute("xmp:Rating", "1")}, {}, Merge::namespaceURIs())) << text;
        // An empty model has nothing to write, but the text is refused all the same instead of
        // being handed back unchanged.
        EXPECT_FALSE(Merge::merge(XMPMetadata{}, XMPSerializer::serialize(XMPMetadata{}), text)) << text;
    }
    // A packet that cannot be read deletes nothing.
    std::string existing = sidecar(" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"3\">");
    XMPMetadata metadata;
    metadata.basic.emplace();
    // The stray quote makes the packet unreadable. Taken as a packet without properties, it would
    // make the rating look dropped from the model, as the basic block is present, and the 3 in the
    // file would be lost.
    EXPECT_FALSE(Merge::merge(metadata, "<rdf:Description rdf:about=\"\" xmp:Label=\"a\"b\"/>", existing));
}

TEST(XMPSidecarMergeTests, ElementHelpers) {
    std::string text = sidecar(" xmlns:crs=\"" + std::string(crsURI) + "\">",
                               "\n   <crs:Exposure2012>1</crs:Exposure2012>\n   <crs:Exposure>2</crs:Exposure>"
                               "\n   <crs:Look><rdf:Bag/></crs:Look>\n   <crs:Tint/>\n  </rdf:Description>");
    // Exposure2012 stands first and begins with the same letters, so the whole name has to match
    // for the second element to be the one changed.
    auto replaced = Merge::replaceElementText("crs:Exposure", "3", text);
    ASSERT_TRUE(replaced);
    EXPECT_TRUE(contains(*replaced, "<crs:Exposure2012>1</crs:Exposure2012>\n   <crs:Exposure>3</crs:Exposure>"));
    // Three kinds of refusal: an element holding other elements, one closed in its own tag and so
    // without text to replace, and one that is not there.
    EXPECT_FALSE(Merge::replaceElementText("crs:Look", "3", text));
    EXPECT_FALSE(Merge::replaceElementText("crs:Tint", "3", text));
    EXPECT_FALSE(Merge::replaceElementText("crs:Texture", "3", text));
    // An empty element can be removed although its text cannot be replaced. One with child
    // elements is refused here too, since its content would go with it.
    auto removed = Merge::removeElement("crs:Tint", text);
    ASSERT_TRUE(removed);
    EXPECT_TRUE(contains(*removed, "</crs:Look>\n  </rdf:Description>"));
    EXPECT_FALSE(Merge::removeElement("crs:Look", text));
}

TEST(XMPSidecarMergeTests, OwnedAndManagedNames) {
    struct Case {
        const char* name;
        bool managed;
    } cases[] = {{"crs:Exposure2012", true}, {"crs:pbDensity", true}, {"crs:HueAdjustmentRed", false},
                 {"xmp:Rating", true},      {"xmp:modifyDate", true}, {"xmp:Nickname", false},
                 {"dc:title", false},       {"crs:", false},          {":Rating", false}, {"Rating", false}};
    // The spelling crs:pbDensity counts as managed just as crs:PBDensity does. An empty name after
    // the colon, an empty prefix and a name without a colon do not.
    for (const auto& c : cases) EXPECT_EQ(Merge::isManagedName(c.name), c.managed) << c.name;

    // Everything the serializer can write and the program reads back, except highlights,
    // whites and blacks and the older names of the 2012 pairs.
    Merge::NameSet expected;
    for (const auto* spec : cameraRawPropertiesInWriteOrder()) {
        std::string name = "crs:" + std::string(spec->name);
        bool kept = spec->name.starts_with("Highlights") || spec->name.starts_with("Whites") ||
                    spec->name.starts_with("Blacks") || spec->writeRule == CameraRawWriteRule::fallbackWhenPresent;
        // Managed is the wider set: a name may be written by the program and still not be deleted
        // when the model lacks it.
        if (!kept && Merge::isManagedName(name)) expected.insert(name);
    }
    EXPECT_EQ(Merge::ownedCameraRawNames(), expected);
    // The expected set is built from the same table as the names it checks, so both would follow a
    // change there. The fixed number makes such a change show, and has to be updated along with
    // it.
    EXPECT_EQ(expected.size(), 62u);
    // The modification date is managed but not owned, so its absence from a model does not delete
    // it from the file.
    EXPECT_EQ(Merge::ownedBasicNames(), (Merge::NameSet{"xmp:Label", "xmp:Rating"}));
    // A property whose prefix is missing from this map makes the merge fail, as unknown:Thing does
    // above, so a new namespace has to be entered here before it can be written.
    EXPECT_EQ(Merge::namespaceURIs().size(), 9u);
    EXPECT_EQ(Merge::namespaceURIs().at("vt"), "http://ns.vantrel.app/xmp/1.0/");
}

}  // namespace
}  // namespace vt
