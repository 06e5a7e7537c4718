// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Host/PBOFXHost.h"

#include "OFX/ABI/OfxImageEffect.h"
#include "OFX/Host/OFXHostLock.h"
#include "OFX/Host/OFXMemoryPressure.h"
#include "OFX/Host/OFXParameterDescription.h"
#include "OFX/Host/OFXStatus.h"
#include "OFX/Instance/OFXParameterValues.h"
#include "OFX/Plugins/OFXPluginCatalog.h"
#include "OFX/Render/OFXFrameSize.h"
#include "OFX/Render/OFXRenderer.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/NoDestructor.h"

#include <map>
#include <memory>
#include <mutex>
#include <variant>

namespace vt {

namespace {

// Carries out the host's operations on plug-in instances, kept in a live and a warm table under
// the host lock. Most operations scan if the catalogue is empty, look up the plug-in's record and
// then find or create an instance. Begin and sync put instances in the live table, which setParam
// edits; a render prefers the live instance and otherwise leaves a warm one behind for the next
// render. A scan empties both tables first. In the calls that return an optional string, an empty
// optional means success and a text is the error.
constexpr const char* kInvalidArguments = "invalid arguments";
constexpr double kLiveWidth = 1920;
constexpr double kLiveHeight = 1080;

using InstanceTable = std::map<std::string, std::unique_ptr<OFXInstance>, std::less<>>;

// Live and warm instances, guarded by the host lock. Ordered by identifier, the order in
// which a purge visits them.
struct HostState {
    // An identifier is kept in one table at a time: createLiveInstance drops the warm instance
    // before it adds a live one, and a render adds a warm one only when neither table has an
    // entry.
    InstanceTable live;
    InstanceTable warm;
};

// Never destroyed, so process exit does not run the instances' destructors through these tables.
HostState& state() {
    static platform::detail::NoDestructor<HostState> instance;
    return *instance;
}

// The start text brings the opening bracket and this adds the closing one: "CreateInstance failed
// (stat " with status 1 becomes "CreateInstance failed (stat 1)".
std::string statusError(const char* start, OfxStatus status) {
    return std::string(start) + std::to_string(status) + ")";
}

std::string notFound(const std::string& identifier) { return "plugin '" + identifier + "' not found"; }

// The instance leaves the table before the plug-in hears of its destruction, so a lookup made
// during the action no longer finds it. The local pointer keeps the object alive until the action
// returns. An unknown identifier does nothing.
void destroy(InstanceTable& table, std::string_view identifier) {
    const auto it = table.find(identifier);
    if (it == table.end()) return;
    std::unique_ptr<OFXInstance> instance = std::move(it->second);
    table.erase(it);
    instance->send(kOfxActionDestroyInstance);
}

// Takes the first entry afresh each round, since destroy invalidates the iterator to it. The key
// is passed as a copy because the original goes away with the entry.
void destroyAll(InstanceTable& table) {
    while (!table.empty()) destroy(table, std::string(table.begin()->first));
}

OFXPluginCatalog& catalog() { return OFXPluginCatalog::shared(); }

// Callers already hold the host lock, and the scan takes it again; this works because the mutex is
// recursive.
void lazyScan() {
    if (catalog().isEmpty()) PBOFXHost::scanAndDescribe();
}

// Creates an instance for w × h with the dictionary's values already in place when the
// plug-in sees CreateInstance, then one InstanceChanged per parameter the dictionary names.
std::variant<std::unique_ptr<OFXInstance>, std::string> createInstance(const OFXPluginRecord& record,
                                                                       const OFXParameterDictionary* params,
                                                                       double width, double height) {
    auto instance = std::make_unique<OFXInstance>();
    instance->identifier = record.identifier;
    instance->plugin = record.plugin;
    instance->effect = OFXInstance::makeEffect(record, width, height);
    // Without an effect object there is nothing to send an action to, so the error carries the
    // bad-handle status although the plug-in was never asked.
    if (!instance->effect) return statusError("CreateInstance failed (stat ", kOfxStatErrBadHandle);
    const bool hasEntries = params && !params->empty();
    if (hasEntries) {
        for (const auto& parameter : instance->effect->parameterSet.parameters) {
            const auto it = params->find(parameter->name);
            // Entries that are not arrays are skipped here and leave the parameter at the value it
            // already had.
            if (it != params->end() && it->second.isArray())
                OFXParameterValues::setFromArray(*parameter, *it->second.asArray());
        }
    }
    const OfxStatus status = instance->send(kOfxActionCreateInstance);
    // An instance the plug-in refused is released here without a DestroyInstance action, and it
    // never enters a table.
    if (!ofxSucceeded(status)) return statusError("CreateInstance failed (stat ", status);
    if (hasEntries) instance->applyDictionary(params, nullptr, true);
    // Kept so that the next render can compare its dictionary with what this instance was last
    // given.
    instance->lastApplied = ofxRememberedDictionary(params);
    return instance;
}

// Expects the caller to have made sure that no live instance exists. The warm one goes first, so
// when creation fails the plug-in is left with neither.
std::optional<std::string> createLiveInstance(const OFXPluginRecord& record, const OFXParameterDictionary* params) {
    destroy(state().warm, record.identifier);
    auto made = createInstance(record, params, kLiveWidth, kLiveHeight);
    if (auto* error = std::get_if<std::string>(&made)) return std::move(*error);
    state().live[record.identifier] = std::move(std::get<0>(made));
    return std::nullopt;
}

// The instance a render uses: the live one, else the warm one, else a new warm one; each
// brought to the project size and the dictionary.
std::variant<OFXInstance*, std::string> instanceForRender(const OFXPluginRecord& record,
                                                          const OFXParameterDictionary* params,
                                                          std::int32_t width, std::int32_t height) {
    // The order of the tables sets the preference, live before warm.
    for (InstanceTable* table : {&state().live, &state().warm}) {
        const auto it = table->find(record.identifier);
        if (it == table->end()) continue;
        OFXInstance& instance = *it->second;
        // The size is set before the dictionary is applied, so a plug-in that reacts to a changed
        // parameter already works with the new project size.
        instance.setProjectSize(width, height);
        // Points into lastApplied itself and is valid only until that is overwritten below, so the
        // dictionary has to be applied before the new one is remembered.
        const OFXParameterDictionary* previous = instance.lastApplied ? &*instance.lastApplied : nullptr;
        // A warm instance is told about every parameter the dictionary names: the caller
        // cannot know what the instance last saw.
        instance.applyDictionary(params, previous, table == &state().warm);
        instance.lastApplied = ofxRememberedDictionary(params);
        return &instance;
    }
    auto made = createInstance(record, params, width, height);
    if (auto* error = std::get_if<std::string>(&made)) return std::move(*error);
    // Taken before the move into the table. Moving the owner does not move the instance, so the
    // pointer stays good until the table entry is destroyed.
    OFXInstance* instance = std::get<0>(made).get();
    state().warm[record.identifier] = std::move(std::get<0>(made));
    return instance;
}

}  // namespace

// Instances hold plug-in pointers taken from catalogue records, so all of them are destroyed
// before the catalogue scans. Callers lose their live instances and have to begin them again.
std::string PBOFXHost::scanAndDescribe() {
    std::lock_guard lock(ofxHostLock());
    destroyAll(state().live);
    destroyAll(state().warm);
    std::string report = catalog().scanAndDescribe();
    OFXMemoryPressure::shared().startWatching();
    return report;
}

// Unlike its neighbours, this takes no host lock here and starts no scan; it returns what the
// catalogue lists at the moment.
std::vector<std::string> PBOFXHost::discoveredIdentifiers() { return catalog().discoveredIdentifiers(); }

ValueArray PBOFXHost::renderablePlugins() {
    std::lock_guard lock(ofxHostLock());
    lazyScan();
    ValueArray entries;
    for (const OFXPluginRecord* record : catalog().plugins())
        entries.emplace_back(ValueMap{{"identifier", record->identifier}, {"label", record->label}});
    return entries;
}

// A live instance is described from its own effect, with current values; otherwise the catalogue's
// context descriptor is used, without values. An unknown plug-in, or one without that descriptor,
// gives an empty array.
ValueArray PBOFXHost::parametersForPlugin(const std::string& identifier) {
    if (identifier.empty()) return {};
    std::lock_guard lock(ofxHostLock());
    lazyScan();
    const OFXPluginRecord* record = catalog().plugin(identifier);
    if (!record || !record->contextDescriptor) return {};
    const auto live = state().live.find(identifier);
    if (live != state().live.end() && live->second->effect)
        return OFXParameterDescription::describe(*live->second->effect, true);
    return OFXParameterDescription::describe(*record->contextDescriptor, false);
}

// An existing live instance counts as success and is left untouched, so params is ignored in that
// case; syncLiveInstanceForPlugin is the call that replaces it.
std::optional<std::string> PBOFXHost::beginLiveInstanceForPlugin(const std::string& identifier,
                                                                 const OFXParameterDictionary* params) {
    if (identifier.empty()) return std::string(kInvalidArguments);
    std::lock_guard lock(ofxHostLock());
    lazyScan();
    const OFXPluginRecord* record = catalog().plugin(identifier);
    if (!record) return notFound(identifier);
    if (state().live.count(identifier)) return std::nullopt;
    return createLiveInstance(*record, params);
}

// Replaces rather than updates: the old live instance is destroyed first and the new one starts
// from params alone. When creation fails, no live instance remains.
std::optional<std::string> PBOFXHost::syncLiveInstanceForPlugin(const std::string& identifier,
                                                                const OFXParameterDictionary* params) {
    if (identifier.empty()) return std::string(kInvalidArguments);
    std::lock_guard lock(ofxHostLock());
    lazyScan();
    const OFXPluginRecord* record = catalog().plugin(identifier);
    if (!record) return notFound(identifier);
    destroy(state().live, identifier);
    return createLiveInstance(*record, params);
}

void PBOFXHost::destroyLiveInstance(const std::string& identifier) {
    if (identifier.empty()) return;
    std::lock_guard lock(ofxHostLock());
    destroy(state().live, identifier);
}

bool PBOFXHost::hasLiveInstanceForPlugin(const std::string& identifier) {
    if (identifier.empty()) return false;
    std::lock_guard lock(ofxHostLock());
    return state().live.count(identifier) != 0;
}

// Starts no scan, because it needs a live instance and those are created only after a catalogue
// lookup has succeeded.
std::optional<std::string> PBOFXHost::setParam(const std::string& name, const Value* values,
                                               const std::string& identifier) {
    if (name.empty() || identifier.empty()) return std::string(kInvalidArguments);
    std::lock_guard lock(ofxHostLock());
    if (!catalog().plugin(identifier)) return notFound(identifier);
    const auto live = state().live.find(identifier);
    if (live == state().live.end()) return std::string("no live instance");
    OFXInstance& instance = *live->second;
    OFXParameter* parameter = instance.effect->parameterSet.find(name);
    if (!parameter) return "unknown parameter '" + name + "'";
    // A null pointer, a value that is not an array and an empty array all end in a reset to the
    // default.
    const ValueArray* array = values ? values->asArray() : nullptr;
    if (array && !array->empty())
        OFXParameterValues::setFromArray(*parameter, *array);
    else
        OFXParameterValues::resetToDefault(*parameter);
    // Sent after the value is stored, so the plug-in reads the new value while it handles the
    // change.
    const OfxStatus status = instance.notifyChanged(name);
    if (!ofxSucceeded(status)) return statusError("InstanceChanged failed (stat ", status);
    return std::nullopt;
}

std::optional<std::string> PBOFXHost::pressButton(const std::string& name, const std::string& identifier) {
    if (name.empty() || identifier.empty()) return std::string(kInvalidArguments);
    // Checked before the lock is taken, so a call from the wrong thread is refused at once instead
    // of waiting for a running render.
    if (!platform::MainQueue::isMainThread()) return std::string("pressButton requires the main thread");
    std::lock_guard lock(ofxHostLock());
    lazyScan();
    const OFXPluginRecord* record = catalog().plugin(identifier);
    if (!record) return notFound(identifier);

    OFXInstance* target = nullptr;
    for (InstanceTable* table : {&state().live, &state().warm}) {
        const auto it = table->find(identifier);
        if (it != table->end()) {
            target = it->second.get();
            break;
        }
    }
    // Used only when the plug-in has neither a live nor a warm instance: a short-lived one at 1920
    // × 1080 without a dictionary, which never enters a table.
    std::unique_ptr<OFXInstance> temporary;
    if (!target) {
        auto made = createInstance(*record, nullptr, kLiveWidth, kLiveHeight);
        if (auto* error = std::get_if<std::string>(&made)) return std::move(*error);
        temporary = std::move(std::get<0>(made));
        target = temporary.get();
    }
    const OfxStatus status = target->notifyChanged(name);
    // Comes before the status check so that the temporary instance is destroyed whether or not the
    // press succeeded.
    if (temporary) temporary->send(kOfxActionDestroyInstance);
    if (!ofxSucceeded(status)) return statusError("InstanceChanged failed (stat ", status);
    return std::nullopt;
}

// Live instances are kept and only asked to purge. With dropWarm the warm ones are destroyed
// without a purge action first, and the next render without a live instance has to create a new
// one.
void PBOFXHost::purgeCaches(bool dropWarm) {
    std::lock_guard lock(ofxHostLock());
    for (const auto& [identifier, instance] : state().live)
        instance->send(kOfxActionPurgeCaches);
    if (dropWarm) {
        destroyAll(state().warm);
        return;
    }
    for (const auto& [identifier, instance] : state().warm)
        instance->send(kOfxActionPurgeCaches);
}

std::optional<std::string> PBOFXHost::renderPlugin(const std::string& identifier, float* rgba, std::int32_t width,
                                                   std::int32_t height, const OFXParameterDictionary* params) {
    // A frame whose byte size does not fit is refused like a frame without pixels.
    if (!OFXFrameSize::of(width, height) || !rgba || identifier.empty()) return std::string(kInvalidArguments);
    // Held until the renderer returns, so renders run one at a time and the chosen instance cannot
    // be destroyed by another thread meanwhile.
    std::lock_guard lock(ofxHostLock());
    lazyScan();
    const OFXPluginRecord* record = catalog().plugin(identifier);
    if (!record) return notFound(identifier);
    auto chosen = instanceForRender(*record, params, width, height);
    if (auto* error = std::get_if<std::string>(&chosen)) return std::move(*error);
    return OFXRenderer::render(*std::get<OFXInstance*>(chosen), rgba, width, height);
}

std::optional<std::string> PBOFXHost::renderPlugin(const std::string& identifier, float* rgba, std::int32_t width,
                                                   std::int32_t height) {
    return renderPlugin(identifier, rgba, width, height, nullptr);
}

bool PBOFXHost::hasWarmInstanceForTesting(const std::string& identifier) {
    std::lock_guard lock(ofxHostLock());
    return state().warm.count(identifier) != 0;
}

// Clears the instances but not the catalogue, so it does not by itself cause a new scan.
void PBOFXHost::destroyAllInstancesForTesting() {
    std::lock_guard lock(ofxHostLock());
    destroyAll(state().live);
    destroyAll(state().warm);
}

}  // namespace vt
