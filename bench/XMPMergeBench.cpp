// SPDX-License-Identifier: GPL-3.0-or-later
// Writing the settings of one photo into an existing sidecar: serializing the model and
// merging it in place into a large sidecar (about 1.3 MB: the settings as attributes plus
// thousands of local corrections as nested resources, as photo editors write them for
// heavily retouched images), and into a small one for comparison.
#include "Metadata/Serialization/XMPSerializer.h"
#include "Metadata/Serialization/XMPSidecarMerge.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// The model that runMerge and BM_SerializeEditedPhoto write out. Several values differ from those
// in sidecarText, so the merge has real replacements to make: rating 4 against 2, label Green
// against Red, exposure 0.65 against +0.30. Others, such as the tint and the crop, have no
// counterpart there, while the sidecar's Credit and Vibrance are not set here.
vt::XMPMetadata editedPhoto() {
    vt::XMPMetadata metadata;
    metadata.vtAssetID = "9C0E4F7A-1B2C-4D3E-8F90-A1B2C3D4E5F6";
    metadata.basic.emplace();
    metadata.basic->rating = 4;
    metadata.basic->label = "Green";
    // A reference to the settings held inside metadata, so the assignments below fill the returned
    // model directly.
    vt::CameraRawSettings& s = metadata.cameraRawSettings.emplace();
    s.exposure2012 = 0.65;
    s.contrast2012 = 12;
    s.temperature = 5400;
    s.tint = 6;
    s.whiteBalance = "Custom";
    s.cropTop = 0.05;
    s.cropBottom = 0.95;
    s.sharpness = 40;
    // The ampersand cannot stand bare in XML, so this path puts escaping into the measured work.
    s.lutPath = "/home/ada/LUTs/Kodak & Fuji.cube";
    s.pbCurve = "0.0000,0.0000;0.2500,0.2000;0.7500,0.8200;1.0000,1.0000";
    s.hueAdjustmentRed = -10;
    return metadata;
}

// Assembles the sidecar in document order: the first literal leaves the outer rdf:Description
// open, the optional retouch list goes inside it, and the closing literal ends it. The nested
// parts rely on the rdf and crs prefixes declared at the top.
std::string sidecarText(int localCorrections) {
    std::string text =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core 7.0-c000 1.000000, 0000/00/00-00:00:00\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\"\n"
        "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
        "    xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n"
        "    xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"\n"
        "   xmp:Rating=\"2\"\n   xmp:Label=\"Red\"\n   photoshop:Credit=\"Example Press\"\n"
        "   crs:Version=\"15.4\"\n   crs:ProcessVersion=\"11.0\"\n   crs:Exposure2012=\"+0.30\"\n"
        "   crs:Contrast2012=\"-8\"\n   crs:Highlights2012=\"-40\"\n   crs:Temperature=\"6100\"\n"
        "   crs:Saturation=\"+5\"\n   crs:Vibrance=\"+10\"\n   crs:LookName=\"Adobe Vivid\"\n"
        "   crs:HasSettings=\"True\">\n"
        "   <crs:ToneCurvePV2012>\n    <rdf:Seq>\n     <rdf:li>0, 0</rdf:li>\n     <rdf:li>255, 255</rdf:li>\n"
        "    </rdf:Seq>\n   </crs:ToneCurvePV2012>\n";
    // With a count of 0 the whole element is left out, rather than written with an empty list.
    if (localCorrections > 0) {
        text += "   <crs:RetouchAreas>\n    <rdf:Seq>\n";
        for (int i = 0; i < localCorrections; ++i) {
            const std::string n = std::to_string(i);
            // The index is appended to fixed decimals, so entries differ and fractions stay below
            // 1: entry 12 gets SourceX 0.412, OffsetY 0.612, Seed +12 and X 0.4612.
            text.append("     <rdf:li>\n      <rdf:Description crs:SpotType=\"heal\" crs:Method=\"gaussian\" crs:SourceX=\"0.4")
                .append(n).append("\" crs:OffsetY=\"0.6").append(n)
                .append("\" crs:Opacity=\"1.000000\" crs:Seed=\"+").append(n)
                .append("\">\n       <crs:Masks>\n        <rdf:Seq>\n"
                        "         <rdf:li crs:What=\"Mask/Ellipse\" crs:MaskValue=\"1.000000\" crs:X=\"0.46")
                .append(n).append("\" crs:Y=\"0.63").append(n)
                .append("\" crs:SizeX=\"0.009337\" crs:SizeY=\"0.009337\"/>\n"
                        "        </rdf:Seq>\n       </crs:Masks>\n      </rdf:Description>\n     </rdf:li>\n");
        }
        text += "    </rdf:Seq>\n   </crs:RetouchAreas>\n";
    }
    text += "  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
    return text;
}

// Model and sidecar are built once, outside the timed loop. Each pass serializes and merges,
// starting from the same unchanged sidecar and not from the previous result.
void runMerge(benchmark::State& state, int localCorrections) {
    const vt::XMPMetadata model = editedPhoto();
    const std::string existing = sidecarText(localCorrections);
    for (auto _ : state) {
        std::string packet = vt::XMPSerializer::serialize(model);
        auto merged = vt::XMPSidecarMerge::merge(model, packet, existing);
        if (!merged) state.SkipWithError("sidecar not mergeable");
        benchmark::DoNotOptimize(merged);
    }
    // The rate counts the existing sidecar's bytes once per pass; the serialized packet is not
    // included.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(existing.size()));
    state.counters["sidecar_bytes"] = static_cast<double>(existing.size());
}

void BM_MergeIntoTypicalSidecar(benchmark::State& state) { runMerge(state, 0); }
void BM_MergeIntoLargeSidecar(benchmark::State& state) { runMerge(state, 3000); }

// Serialization alone, on the same model: the share of each runMerge pass that is not merging.
void BM_SerializeEditedPhoto(benchmark::State& state) {
    const vt::XMPMetadata model = editedPhoto();
    for (auto _ : state) benchmark::DoNotOptimize(vt::XMPSerializer::serialize(model));
}

BENCHMARK(BM_MergeIntoTypicalSidecar);
BENCHMARK(BM_MergeIntoLargeSidecar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerializeEditedPhoto);

}  // namespace
