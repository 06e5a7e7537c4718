// SPDX-License-Identifier: GPL-3.0-or-later
// Parsing a typical sidecar (about 5 KB: the settings of one edited RAW file as attributes)
// and a heavy one (about 200 KB: the same with hundreds of local corrections as nested
// resources, as photo editors write them for retouched images).
#include "Metadata/Model/XMPVocabulary.h"
#include "Metadata/Parsing/XMPParser.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Writes the outer rdf:Description's attributes first, then its nested elements, since XML allows
// no attribute once the start tag is closed. The correction count only changes the nested part, so
// both benchmarks parse the same attributes.
std::string sidecarText(int localCorrections) {
    std::string text =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core 7.0-c000 1.000000, 0000/00/00-00:00:00\">\n"
        "   <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "      <rdf:Description rdf:about=\"\"\n"
        "            xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"\n"
        "            xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
        "            xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n"
        "            xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
        "                xmp:ModifyDate=\"2024-03-05T14:07:09.250Z\"\n"
        "                xmp:Rating=\"4\"\n"
        "                xmp:Label=\"Green\"\n";
    // The first hundred Camera Raw properties, with values of the right shape for most of them.
    int index = 0;
    // The index counts properties written, not names visited: a skipped curve name uses up none of
    // the hundred. It also varies the values.
    for (auto name : vt::CameraRawProperty::all) {
        if (index == 100) break;
        // Tone curves are point lists, and ToneCurvePV2012 follows below as a nested rdf:Seq, so
        // they are not written as attributes. ToneCurveName is plain text and stays.
        if (name.starts_with("ToneCurve") && name != "ToneCurveName") continue;
        // Gives whole numbers from -20 to 20: index 0 gives -20, 3 gives 1, and 6 wraps round to
        // -19. The tests below replace it where a name needs another shape; when several match,
        // the last one wins.
        std::string value = std::to_string((index * 7) % 41 - 20);
        if (name == "Version" || name == "ProcessVersion") value = "15.4";
        if (name.starts_with("Has") || name.starts_with("Auto") || name == "ConvertToGrayscale") value = "False";
        // The index stays below 100, so the sum always has six digits and the fraction lies just
        // above 0.1: index 10 gives 0.100370. CropUnits is no fraction and keeps its whole number.
        if (name.starts_with("Crop") && name != "CropUnits") value = "0." + std::to_string(100000 + index * 37);
        if (name.ends_with("Name") || name.ends_with("Digest") || name.ends_with("Profile") || name.ends_with("UUID")) {
            value = "Adobe Standard";
        }
        text += "                crs:" + std::string(name) + "=\"" + value + "\"\n";
        ++index;
    }
    // The last of these attributes also carries the bracket that closes the start tag, so further
    // attributes have to go before it.
    text += "                crs:PBDensity=\"12\"\n"
            "                crs:PBCurve=\"0.0000,0.0000;0.2500,0.2000;0.7500,0.8200;1.0000,1.0000\"\n"
            "                crs:PBHSLCurves=\"2:0.0000,0.5000|0.4000,0.6500|1.0000,0.5000\">\n"
            "         <crs:ToneCurvePV2012>\n            <rdf:Seq>\n"
            "               <rdf:li>0, 0</rdf:li>\n               <rdf:li>128, 140</rdf:li>\n"
            "               <rdf:li>255, 255</rdf:li>\n            </rdf:Seq>\n         </crs:ToneCurvePV2012>\n";
    // Without corrections no RetouchAreas element is written at all.
    if (localCorrections > 0) {
        text += "         <crs:RetouchAreas>\n            <rdf:Seq>\n";
        for (int i = 0; i < localCorrections; ++i) {
            std::string n = std::to_string(i);
            // As the index follows fixed digits, each entry has its own values: entry 309 gets
            // SourceX 0.4309, Y 0.63309 and Seed +309.
            text += "               <rdf:li>\n                  <rdf:Description crs:SpotType=\"heal\" "
                    "crs:SourceState=\"sourceSetExplicitly\" crs:Method=\"gaussian\" crs:SourceX=\"0.4" + n +
                    "\" crs:OffsetY=\"0.6" + n + "\" crs:Opacity=\"1.000000\" crs:Feather=\"0.000000\" crs:Seed=\"+" + n +
                    "\">\n                     <crs:Masks>\n                        <rdf:Seq>\n"
                    "                           <rdf:li crs:What=\"Mask/Ellipse\" crs:MaskValue=\"1.000000\" crs:X=\"0.46" + n +
                    "\" crs:Y=\"0.63" + n + "\" crs:SizeX=\"0.009337\" crs:SizeY=\"0.009337\" crs:Alpha=\"0.000000\"/>\n"
                    "                        </rdf:Seq>\n                     </crs:Masks>\n"
                    "                  </rdf:Description>\n               </rdf:li>\n";
        }
        text += "            </rdf:Seq>\n         </crs:RetouchAreas>\n";
    }
    text += "      </rdf:Description>\n   </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
    return text;
}

// Text and parser are made once, before timing starts, and the one parser serves every pass. Each
// model is destroyed at the end of its pass, so freeing it is part of the measured time.
void parseSidecar(benchmark::State& state, int localCorrections) {
    const std::string text = sidecarText(localCorrections);
    vt::XMPParser parser;
    for (auto _ : state) {
        auto model = parser.parse(text);
        if (!model) state.SkipWithError("the packet did not parse");
        benchmark::DoNotOptimize(model);
    }
    // Total input over all passes, from which the library derives bytes per second; this makes the
    // small and the large packet comparable.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["bytes"] = static_cast<double>(text.size());
}

void BM_ParseTypicalSidecar(benchmark::State& state) { parseSidecar(state, 0); }
// The 310 entries make up nearly all of this packet, so its rate mostly reflects nested resources,
// and the typical one mostly attributes.
void BM_ParseHeavySidecar(benchmark::State& state) { parseSidecar(state, 310); }

BENCHMARK(BM_ParseTypicalSidecar);
BENCHMARK(BM_ParseHeavySidecar);

}  // namespace
