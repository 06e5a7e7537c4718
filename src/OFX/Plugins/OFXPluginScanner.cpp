// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Plugins/OFXPluginScanner.h"

#include "OFX/ABI/OfxImageEffect.h"
#include "OFX/Host/OFXAction.h"
#include "OFX/Host/OFXStatus.h"
#include "OFX/Plugins/OFXBinaryLoader.h"
#include "OFX/Plugins/OFXBundleLayout.h"
#include "OFX/Plugins/OFXBundleTrust.h"
#include "Utils/Logging/Log.h"

#include <algorithm>
#include <string_view>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Walks the plug-in folders and turns each usable image-effect plug-in into a record. run passes
// bundles to scanBundle, which checks their ownership, opens the binary and hands its image-effect
// plug-ins to scanPlugin; that one sends Load, Describe and DescribeInContext in this order and
// stops at the first failure. Identifiers, records and report text gather in result_ and report_,
// and run moves result_ out at the end, so a scanner serves one run.
std::string joined(const OFXPropertySet::Texts& texts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += separator;
        out += texts[i];
    }
    return out;
}

// Filter first: it is what an editor that runs one image through the plug-in needs.
std::string chosenContext(const OFXPropertySet::Texts& supported) {
    // The result follows this list, not the plug-in's own order: a plug-in that names General
    // before Filter still gets Filter.
    for (const char* context : {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral})
        if (std::find(supported.begin(), supported.end(), context) != supported.end()) return context;
    // Empty tells scanPlugin that neither context is supported, and it then unloads the plug-in.
    return {};
}

bool usesMetal(const OFXEffect& descriptor) {
    const std::string& metal = descriptor.text(kOfxImageEffectPropMetalRenderSupported);
    return metal == "true" || metal == "needed";
}

}  // namespace

OFXPluginScanner::OFXPluginScanner(const OFXScanSettings& settings, OfxHost* host)
    : settings_(settings), host_(host) {}

OFXScanResult OFXPluginScanner::run() {
    for (const fs::path& folder : settings_.folders)
        for (const fs::path& entry : OFXBundleLayout::sortedEntries(folder))
            if (OFXBundleLayout::isBundleName(entry)) scanBundle(entry);
    // met_ counts plug-ins that were sent Load, even if that failed, so the line also appears when
    // every bundle was skipped or could not be opened.
    if (met_ == 0) report_.append(settings_.nothingFoundLine());
    result_.report = report_.text();
    return std::move(result_);
}

void OFXPluginScanner::scanBundle(const fs::path& bundle) {
    const std::string bundleName = bundle.filename().string();
    const std::optional<fs::path> binary = OFXBundleLayout::binaryPath(bundle);
    if (!binary) return;
    if (const auto problem = OFXBundleTrust::problem(bundle, *binary, settings_.user)) {
        // This skip goes to the log only; the scan report gets no entry for the bundle.
        VT_LOG("[OFX] " + bundleName + " skipped: " + *problem);
        return;
    }
    const auto library = OFXBinaryLoader::open(*binary);
    if (!library) {
        report_.loaderFailure(bundleName, library.error());
        return;
    }
    const auto entryPoints = OFXBinaryLoader::entryPoints(library.value());
    if (!entryPoints) {
        report_.missingSymbols(bundleName);
        return;
    }
    const int count = entryPoints->numberOfPlugins();
    for (int j = 0; j < count; ++j) {
        OfxPlugin* plugin = entryPoints->plugin(j);
        // The null tests come first because a string_view cannot be built from a null pointer.
        if (!plugin || !plugin->pluginApi || std::string_view(plugin->pluginApi) != kOfxImageEffectPluginApi)
            continue;
        scanPlugin(*plugin);
    }
}

void OFXPluginScanner::scanPlugin(OfxPlugin& plugin) {
    const std::string identifier = plugin.pluginIdentifier ? plugin.pluginIdentifier : "?";
    report_.pluginHeading(identifier, static_cast<int>(plugin.pluginVersionMajor),
                          static_cast<int>(plugin.pluginVersionMinor));
    result_.identifiers.push_back(identifier);

    // The host has to be in place before the first action, as the plug-in fetches its suites
    // through it.
    if (plugin.setHost) plugin.setHost(host_);
    const OfxStatus loaded = ofxSendAction(&plugin, kOfxActionLoad, nullptr);
    ++met_;
    // A plug-in whose Load failed is sent no Unload; every later exit that drops the plug-in sends
    // one.
    if (!ofxSucceeded(loaded)) {
        report_.loadFailed(loaded);
        return;
    }

    OFXEffect general;
    const OfxStatus described = ofxSendAction(&plugin, kOfxActionDescribe, general.effectHandle());
    if (!ofxSucceeded(described)) {
        report_.describeFailed(described);
        ofxSendAction(&plugin, kOfxActionUnload, nullptr);
        return;
    }

    const std::string& label = general.text(kOfxPropLabel);
    report_.label(label, general.text(kOfxImageEffectPluginPropGrouping));
    const OFXPropertySet::Texts& supported = general.texts(kOfxImageEffectPropSupportedContexts);
    if (general.has(kOfxImageEffectPropSupportedContexts)) report_.contexts(joined(supported, ", "));

    const std::string context = chosenContext(supported);
    if (context.empty()) {
        ofxSendAction(&plugin, kOfxActionUnload, nullptr);
        report_.endOfPlugin();
        return;
    }

    // A second effect, apart from general: DescribeInContext fills this one, and it lives on
    // inside the record, while general is gone when scanPlugin returns.
    auto descriptor = std::make_unique<OFXEffect>();
    OFXPropertySet inArgs;
    inArgs.setText(kOfxImageEffectPropContext, 0, context);
    const OfxStatus inContext = ofxSendAction(&plugin, kOfxImageEffectActionDescribeInContext,
                                              descriptor->effectHandle(), inArgs.handle());
    if (!ofxSucceeded(inContext)) {
        report_.describeInContextFailed(inContext);
        ofxSendAction(&plugin, kOfxActionUnload, nullptr);
        report_.endOfPlugin();
        return;
    }

    const auto& parameters = descriptor->parameterSet.parameters;
    report_.clipsAndParameters(static_cast<int>(descriptor->clips.size()), static_cast<int>(parameters.size()));
    for (const auto& parameter : parameters)
        report_.parameter(parameter->name, parameter->type, parameter->properties.text(kOfxPropLabel));

    // The first plug-in met with an identifier wins: earlier folders, then name order.
    if (isKnown(identifier)) {
        // A repeat has been described by now, so the report lists its clips and parameters; only
        // the record is withheld.
        ofxSendAction(&plugin, kOfxActionUnload, nullptr);
        report_.duplicate();
        return;
    }

    auto record = std::make_unique<OFXPluginRecord>();
    record->identifier = identifier;
    record->label = label.empty() ? identifier : label;
    record->context = context;
    // Not owned: the structure belongs to the loaded binary, which is never closed.
    record->plugin = &plugin;
    record->usesMetal = usesMetal(general);
    record->contextDescriptor = std::move(descriptor);
    result_.plugins.push_back(std::move(record));
    report_.endOfPlugin();
}

// Looks only at kept records, so a plug-in that failed earlier does not block a later one with the
// same identifier.
bool OFXPluginScanner::isKnown(const std::string& identifier) const {
    return std::any_of(result_.plugins.begin(), result_.plugins.end(),
                       [&](const auto& record) { return record->identifier == identifier; });
}

}  // namespace vt
