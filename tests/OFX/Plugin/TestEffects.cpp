// SPDX-License-Identifier: GPL-3.0-or-later
// Image-effect plug-ins of our own for the host's tests, built into OpenFX bundles.
//
// The default build (VTTestEffects) holds a filter effect that defines every parameter type
// and renders through the multithread suite with a status it takes from a parameter, a
// general-context effect without a "Source" clip, a null entry, a plug-in of another API
// and a generator the host cannot use. The failing build (VTFailingEffects) holds plug-ins
// whose Load, Describe or DescribeInContext fail, one that answers "reply default" to
// everything, and one without an identifier.
//
// Every action received is written into a journal ("<identifier> <action>" lines) that
// tests read through vtTestEffectsJournal().
#include "OFX/ABI/OfxCore.h"
#include "OFX/ABI/OfxImageEffect.h"
#include "OFX/ABI/OfxMultiThread.h"
#include "OFX/ABI/OfxParam.h"
#include "OFX/ABI/OfxProperty.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

// The exported functions at the end give the host a table of plug-ins, which differs between the
// two builds. Each plug-in has one entry function that notes the action in the journal and then
// answers it. The host passes itself in through setHost; the Load action then fetches the suites,
// and the helpers for describing and rendering depend on those pointers, so Load has to succeed
// before any of them runs. The plug-ins in one binary share the host, the suites and the journal.
// Tests steer the Everything effect through a parameter or through statuses forced from outside.
#define VT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Null until the host calls setHost; the suite pointers below stay null until a Load action has
// run fetchSuites.
OfxHost* gHost = nullptr;
const OfxPropertySuiteV1* gProps = nullptr;
const OfxParameterSuiteV1* gParams = nullptr;
const OfxImageEffectSuiteV1* gEffects = nullptr;
const OfxMultiThreadSuiteV1* gThreads = nullptr;

// Guards the journal, its copy and the forced statuses, because actions can arrive on one thread
// while a test reads or clears on another.
std::mutex gJournalMutex;
std::string gJournal;
// Backs the pointer returned by vtTestEffectsJournal, so that later actions can extend gJournal
// without moving the text a test is reading.
std::string gJournalCopy;
// The transparent comparator lets forcedStatus search with a string_view without building a
// string.
std::map<std::string, int, std::less<>> gForcedStatuses;  // action → status Everything answers

// Returns false and leaves the status untouched when nothing is forced for the action.
bool forcedStatus(std::string_view action, OfxStatus* status) {
    std::lock_guard lock(gJournalMutex);
    const auto it = gForcedStatuses.find(action);
    if (it == gForcedStatuses.end()) return false;
    *status = it->second;
    return true;
}

// The whole line is added under one lock, so lines from different threads do not mix. A plug-in
// without an identifier is written as "?".
void note(const char* identifier, std::string_view what) {
    std::lock_guard lock(gJournalMutex);
    ((gJournal += identifier ? identifier : "?") += ' ') += what;
    gJournal += '\n';
}

void setHost(OfxHost* host) { gHost = host; }

// Answers the Load action. If any of the four suites is missing the Load fails, so the code that
// runs later can use the pointers without checking them.
OfxStatus fetchSuites() {
    if (!gHost) return kOfxStatErrMissingHostFeature;
    gProps = static_cast<const OfxPropertySuiteV1*>(gHost->fetchSuite(gHost->host, kOfxPropertySuite, 1));
    gParams = static_cast<const OfxParameterSuiteV1*>(gHost->fetchSuite(gHost->host, kOfxParameterSuite, 1));
    gEffects = static_cast<const OfxImageEffectSuiteV1*>(gHost->fetchSuite(gHost->host, kOfxImageEffectSuite, 1));
    gThreads = static_cast<const OfxMultiThreadSuiteV1*>(gHost->fetchSuite(gHost->host, kOfxMultiThreadSuite, 1));
    return gProps && gParams && gEffects && gThreads ? kOfxStatOK : kOfxStatErrMissingHostFeature;
}

// Works for a descriptor as well as an instance, since both arrive as the same untyped handle. The
// cast drops a const that the suite functions do not accept.
OfxPropertySetHandle effectProperties(const void* handle) {
    OfxPropertySetHandle props = nullptr;
    gEffects->getPropertySet(static_cast<OfxImageEffectHandle>(const_cast<void*>(handle)), &props);
    return props;
}

OfxParamSetHandle paramSetOf(const void* handle) {
    OfxParamSetHandle set = nullptr;
    gEffects->getParamSet(static_cast<OfxImageEffectHandle>(const_cast<void*>(handle)), &set);
    return set;
}

// Fills in the descriptor during Describe. A null label, grouping or metal leaves that property
// unset, which lets a test see the host's fallback, such as the identifier shown for a missing
// label.
void describe(const void* handle, const char* label, const char* grouping,
              std::initializer_list<const char*> contexts, const char* metal = nullptr) {
    OfxPropertySetHandle props = effectProperties(handle);
    if (label) gProps->propSetString(props, kOfxPropLabel, 0, label);
    if (grouping) gProps->propSetString(props, kOfxImageEffectPluginPropGrouping, 0, grouping);
    int i = 0;
    // The index keeps the contexts in the order given, so the first one listed becomes element 0.
    for (const char* context : contexts) gProps->propSetString(props, kOfxImageEffectPropSupportedContexts, i++, context);
    gProps->propSetString(props, kOfxImageEffectPropSupportedPixelDepths, 0, kOfxBitDepthFloat);
    if (metal) gProps->propSetString(props, kOfxImageEffectPropMetalRenderSupported, 0, metal);
}

std::string contextOf(OfxPropertySetHandle inArgs) {
    char* context = nullptr;
    gProps->propGetString(inArgs, kOfxImageEffectPropContext, 0, &context);
    // The pointer starts as null, so a failed read gives an empty context and not a crash.
    return context ? context : "";
}

// Both the source and the output accept RGBA only, which matches the four floats per pixel that
// renderRows assumes.
void defineClip(const void* handle, const char* name) {
    OfxPropertySetHandle clip = nullptr;
    gEffects->clipDefine(static_cast<OfxImageEffectHandle>(const_cast<void*>(handle)), name, &clip);
    gProps->propSetString(clip, kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentRGBA);
}

// Returns the property set of the new parameter so that the caller can add defaults and ranges.
// Without a parent the parameter sits at the top level; without a label the host shows its name.
OfxPropertySetHandle defineParam(OfxParamSetHandle set, const char* type, const char* name, const char* label,
                                 const char* parent = nullptr) {
    OfxPropertySetHandle props = nullptr;
    gParams->paramDefine(set, type, name, &props);
    if (label) gProps->propSetString(props, kOfxPropLabel, 0, label);
    if (parent) gProps->propSetString(props, kOfxParamPropParent, 0, parent);
    return props;
}

// Options and enums are matched by position, so two calls for one parameter need lists of the same
// length and order.
void setTexts(OfxPropertySetHandle props, const char* name, std::initializer_list<const char*> texts) {
    int i = 0;
    for (const char* text : texts) gProps->propSetString(props, name, i++, text);
}

// ---- The filter effect with every parameter type -------------------------------------------

constexpr const char* kEverything = "org.vantrel.test.Everything";

// The tests expect 22 definitions with "main" first, so adding, removing or moving one here also
// changes their expectations.
void defineEverythingParameters(OfxParamSetHandle set) {
    defineParam(set, kOfxParamTypePage, "main", "Main");
    defineParam(set, kOfxParamTypeGroup, "grading", "Grading");
    // Nested in grading, so a parameter inside it is reported with the groups "Grading" and
    // "Tone", outermost first.
    defineParam(set, kOfxParamTypeGroup, "tone", "Tone", "grading");

    OfxPropertySetHandle p = defineParam(set, kOfxParamTypeDouble, "exposure", "Exposure", "tone");
    gProps->propSetString(p, kOfxParamPropHint, 0, "Stops of light");
    gProps->propSetDouble(p, kOfxParamPropDefault, 0, 0.0);
    gProps->propSetDouble(p, kOfxParamPropMin, 0, -5.0);
    gProps->propSetDouble(p, kOfxParamPropMax, 0, 5.0);
    // Narrower than the hard range above, so a test can tell which of the two ranges a description
    // shows.
    gProps->propSetDouble(p, kOfxParamPropDisplayMin, 0, -3.0);
    gProps->propSetDouble(p, kOfxParamPropDisplayMax, 0, 3.0);

    p = defineParam(set, kOfxParamTypeDouble, "gain", "Gain");
    gProps->propSetDouble(p, kOfxParamPropDefault, 0, 1.0);

    p = defineParam(set, kOfxParamTypeDouble2D, "offset", "Offset");
    const double offset[] = {0.25, -0.5};
    gProps->propSetDoubleN(p, kOfxParamPropDefault, 2, offset);

    // A real parameter whose defaults were given as integers.
    p = defineParam(set, kOfxParamTypeDouble3D, "lift", "Lift");
    const int lift[] = {1, 2, 3};
    gProps->propSetIntN(p, kOfxParamPropDefault, 3, lift);

    p = defineParam(set, kOfxParamTypeRGB, "tint", "Tint");
    const double tint[] = {1.0, 0.5, 0.25};
    gProps->propSetDoubleN(p, kOfxParamPropDefault, 3, tint);

    p = defineParam(set, kOfxParamTypeRGBA, "overlay", "Overlay");
    const double overlay[] = {0.0, 0.0, 0.0, 0.0};
    gProps->propSetDoubleN(p, kOfxParamPropDefault, 4, overlay);

    // Has no display range, so its description falls back to the hard limits of 0 and 10.
    p = defineParam(set, kOfxParamTypeInteger, "strength", "Strength");
    gProps->propSetInt(p, kOfxParamPropDefault, 0, 3);
    gProps->propSetInt(p, kOfxParamPropMin, 0, 0);
    gProps->propSetInt(p, kOfxParamPropMax, 0, 10);

    // An integer parameter whose defaults were given as reals.
    p = defineParam(set, kOfxParamTypeInteger2D, "size", "Size");
    // Chosen to show the rounding: 2.6 becomes 3, and -2.5 moves away from zero to -3.
    const double size[] = {2.6, -2.5};
    gProps->propSetDoubleN(p, kOfxParamPropDefault, 2, size);

    p = defineParam(set, kOfxParamTypeInteger3D, "cells", "Cells");
    const int cells[] = {4, 5, 6};
    gProps->propSetIntN(p, kOfxParamPropDefault, 3, cells);

    p = defineParam(set, kOfxParamTypeBoolean, "invert", "Invert");
    gProps->propSetInt(p, kOfxParamPropDefault, 0, 0);

    p = defineParam(set, kOfxParamTypeChoice, "look", "Look");
    setTexts(p, kOfxParamPropChoiceOption, {"Neutral", "Warm", "Cold"});
    setTexts(p, kOfxParamPropChoiceEnum, {"neutral", "warm", "cold"});
    // The default of a choice is an index, so 1 stands for "warm".
    gProps->propSetInt(p, kOfxParamPropDefault, 0, 1);

    p = defineParam(set, kOfxParamTypeChoice, "mode", "Mode");
    setTexts(p, kOfxParamPropChoiceOption, {"A", "B", "C"});
    // Given as a real on purpose: 1.5 rounds up to index 2, "C". No enums are set either, so the
    // host has to use the option texts in their place.
    gProps->propSetDouble(p, kOfxParamPropDefault, 0, 1.5);

    p = defineParam(set, kOfxParamTypeStrChoice, "stock", "Stock");
    setTexts(p, kOfxParamPropChoiceOption, {"Portra", "Ektar"});
    setTexts(p, kOfxParamPropChoiceEnum, {"portra", "ektar"});
    // A string choice takes its default as the enum text and not as an index.
    gProps->propSetString(p, kOfxParamPropDefault, 0, "ektar");

    p = defineParam(set, kOfxParamTypeString, "note", "Note");
    gProps->propSetString(p, kOfxParamPropDefault, 0, "hello");

    p = defineParam(set, kOfxParamTypeCustom, "curve", "Curve");
    gProps->propSetString(p, kOfxParamPropDefault, 0, "0 0 1 1");

    defineParam(set, kOfxParamTypePushButton, "reset", "Reset");
    defineParam(set, kOfxParamTypeParametric, "hueCurve", "Hue Curve");

    // The status Render returns, so tests can make it fail or answer "reply default".
    p = defineParam(set, kOfxParamTypeInteger, "renderStatus", nullptr);
    // Secret parameters are still listed, with "secret" set to true, and can still be set from a
    // dictionary.
    gProps->propSetInt(p, kOfxParamPropSecret, 0, 1);

    p = defineParam(set, kOfxParamTypeDouble, "disabled", "Disabled");
    gProps->propSetInt(p, kOfxParamPropEnabled, 0, 0);
}

// Shared by the render threads, which only read it. It lives on the stack of renderEverything,
// which works because multiThread returns after its last thread has finished.
struct RenderJob {
    const char* source = nullptr;
    char* output = nullptr;
    int width = 0;
    int height = 0;
    // The source and the output have separate row sizes because a host may pad the two images
    // differently.
    int sourceRowBytes = 0;
    int outputRowBytes = 0;
    double gain = 1.0;
    bool invert = false;
};

// Handles one slice of the rows, chosen by its index. The slices do not overlap, so the threads
// need no lock for writing.
void renderRows(unsigned index, unsigned count, void* argument) {
    const RenderJob& job = *static_cast<const RenderJob*>(argument);
    // Each slice starts where the previous one ends: 8 rows on 3 threads give 0 to 2, 2 to 5 and 5
    // to 8. With more threads than rows some slices are empty. The product is taken in 64 bits so
    // that it cannot overflow.
    const int first = static_cast<int>(static_cast<long long>(job.height) * index / count);
    const int last = static_cast<int>(static_cast<long long>(job.height) * (index + 1) / count);
    for (int y = first; y < last; ++y) {
        // The row offset counts bytes, so it is added to the char pointer before the cast to
        // float.
        const float* in = reinterpret_cast<const float*>(job.source + static_cast<long long>(y) * job.sourceRowBytes);
        float* out = reinterpret_cast<float*>(job.output + static_cast<long long>(y) * job.outputRowBytes);
        for (int x = 0; x < job.width * 4; ++x) {
            const bool alpha = x % 4 == 3;
            // Multiplied in double and rounded to float once; the expected frames in the render
            // tests are computed the same way and compared exactly.
            const float value = alpha ? in[x] : static_cast<float>(in[x] * job.gain);
            // The inversion comes after the gain: 0.25 with a gain of 0.5 gives 0.125 and then
            // 0.875.
            out[x] = job.invert && !alpha ? 1.0f - value : value;
        }
    }
}

bool imageOf(const void* handle, const char* clipName, char** data, int* rowBytes, OfxRectI* bounds) {
    OfxImageClipHandle clip = nullptr;
    OfxPropertySetHandle image = nullptr;
    // The image is requested only if the clip was found. On failure the function returns before
    // touching the output arguments.
    if (gEffects->clipGetHandle(static_cast<OfxImageEffectHandle>(const_cast<void*>(handle)), clipName, &clip,
                                nullptr) != kOfxStatOK ||
        gEffects->clipGetImage(clip, 0.0, nullptr, &image) != kOfxStatOK)
        return false;
    void* pointer = nullptr;
    gProps->propGetPointer(image, kOfxImagePropData, 0, &pointer);
    gProps->propGetInt(image, kOfxImagePropRowBytes, 0, rowBytes);
    // The order is x1, y1, x2, y2, with the upper corner exclusive, so x2 - x1 is the width.
    int corners[4] = {};
    gProps->propGetIntN(image, kOfxImagePropBounds, 4, corners);
    *bounds = OfxRectI{corners[0], corners[1], corners[2], corners[3]};
    *data = static_cast<char*>(pointer);
    gEffects->clipReleaseImage(image);
    return *data != nullptr;
}

OfxStatus renderEverything(const void* handle) {
    OfxParamSetHandle set = paramSetOf(handle);
    OfxParamHandle param = nullptr;
    RenderJob job;
    int invert = 0;
    // Stays kOfxStatOK unless the renderStatus parameter supplies something else.
    int status = kOfxStatOK;
    gParams->paramGetHandle(set, "gain", &param, nullptr);
    gParams->paramGetValue(param, &job.gain);
    gParams->paramGetHandle(set, "invert", &param, nullptr);
    gParams->paramGetValue(param, &invert);
    gParams->paramGetHandle(set, "renderStatus", &param, nullptr);
    gParams->paramGetValue(param, &status);
    job.invert = invert != 0;

    char* source = nullptr;
    OfxRectI bounds{};
    // A missing source ends the check early. Both calls fill the same bounds, so the size used
    // below is that of the output image.
    if (!imageOf(handle, kOfxImageEffectSimpleSourceClipName, &source, &job.sourceRowBytes, &bounds) ||
        !imageOf(handle, kOfxImageEffectOutputClipName, &job.output, &job.outputRowBytes, &bounds))
        return kOfxStatFailed;
    job.source = source;
    job.width = bounds.x2 - bounds.x1;
    job.height = bounds.y2 - bounds.y1;
    // Keeps the render on one thread if the host does not report a number.
    unsigned cpus = 1;
    gThreads->multiThreadNumCPUs(&cpus);
    gThreads->multiThread(renderRows, cpus, &job);
    // Returned after the pixels have been written, so a failing status comes with a finished
    // output image; this lets a test prove that the host discards it.
    return status;
}

// What the journal line of an action adds: the parameter an InstanceChanged names, the
// project size of a new instance, and the window and output row bytes of a render.
std::string detailsOf(std::string_view action, const void* handle, OfxPropertySetHandle inArgs) {
    if (action == kOfxActionBeginInstanceChanged || action == kOfxActionInstanceChanged ||
        action == kOfxActionEndInstanceChanged) {
        char* name = nullptr;
        // A begin or end action without a parameter name adds nothing to its line, which is how
        // the journal tells a dictionary update from a single edit.
        if (gProps->propGetString(inArgs, kOfxPropName, 0, &name) == kOfxStatOK && name && *name) return std::string(" ") + name;
        return {};
    }
    if (action == kOfxActionCreateInstance) {
        double size[2] = {};
        // Read from the instance itself, so the journal shows the size that the plug-in really
        // sees during creation.
        gProps->propGetDoubleN(effectProperties(handle), kOfxImageEffectPropProjectSize, 2, size);
        return " " + std::to_string(static_cast<int>(size[0])) + "x" + std::to_string(static_cast<int>(size[1]));
    }
    if (action == kOfxImageEffectActionRender) {
        int window[4] = {};
        gProps->propGetIntN(inArgs, kOfxImageEffectPropRenderWindow, 4, window);
        char* output = nullptr;
        int rowBytes = 0;
        OfxRectI bounds{};
        // The result is not checked: without an output image the row size in the line is simply 0.
        imageOf(handle, kOfxImageEffectOutputClipName, &output, &rowBytes, &bounds);
        // A 3 x 2 render with tightly packed rows gives " 3x2 48".
        return " " + std::to_string(window[2] - window[0]) + "x" + std::to_string(window[3] - window[1]) + " " +
               std::to_string(rowBytes);
    }
    return {};
}

// The attribute is needed because each build refers to only some of the entry functions in its
// table.
[[maybe_unused]] OfxStatus everythingEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs, OfxPropertySetHandle) {
    const std::string_view a = action;
    // Handled before the general path because its journal line carries the context. It returns
    // before the forced statuses are looked up, so they do not affect it.
    if (a == kOfxImageEffectActionDescribeInContext) {
        note(kEverything, std::string(action) + " " + contextOf(inArgs));
        defineClip(handle, kOfxImageEffectSimpleSourceClipName);
        defineClip(handle, kOfxImageEffectOutputClipName);
        defineEverythingParameters(paramSetOf(handle));
        return kOfxStatOK;
    }
    // Also runs for Load, when the suites are not fetched yet; that works because detailsOf uses
    // them only for actions that come later.
    note(kEverything, std::string(action) + detailsOf(a, handle, inArgs));
    OfxStatus forced = kOfxStatOK;
    // Looked up for every remaining action, but Load and Describe return below without using it.
    const bool isForced = forcedStatus(a, &forced);
    if (a == kOfxActionLoad) return fetchSuites();
    if (a == kOfxActionDescribe) {
        describe(handle, "Everything", "Vantrel Tests", {kOfxImageEffectContextGeneral, kOfxImageEffectContextFilter});
        return kOfxStatOK;
    }
    if (a == kOfxImageEffectActionRender) {
        // The render is carried out even when a status is forced, which then only replaces the
        // answer.
        const OfxStatus status = renderEverything(handle);
        return isForced ? forced : status;
    }
    // Covers the creation, change, sequence and purge actions, for which "reply default" counts as
    // success with the host.
    return isForced ? forced : kOfxStatReplyDefault;
}

// ---- A general-context effect without a Source clip -----------------------------------------

constexpr const char* kGeneralOnly = "org.vantrel.test.GeneralOnly";

[[maybe_unused]] OfxStatus generalOnlyEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs, OfxPropertySetHandle) {
    const std::string_view a = action;
    if (a == kOfxImageEffectActionDescribeInContext) {
        note(kGeneralOnly, std::string(action) + " " + contextOf(inArgs));
        // Without a source clip the instance can be created but not rendered, and the host reports
        // that the context exposes no Source/Output.
        defineClip(handle, kOfxImageEffectOutputClipName);
        defineParam(paramSetOf(handle), kOfxParamTypeDouble, "amount", "Amount");
        return kOfxStatOK;
    }
    note(kGeneralOnly, action);
    if (a == kOfxActionLoad) return fetchSuites();
    if (a == kOfxActionDescribe) {
        // Leaves out the label, so the host has to show the identifier in its place.
        describe(handle, nullptr, nullptr, {kOfxImageEffectContextGeneral}, "true");
        return kOfxStatOK;
    }
    return kOfxStatReplyDefault;
}

// ---- A generator: no context the host can use ----------------------------------------------

constexpr const char* kGenerator = "org.vantrel.test.Generator";

[[maybe_unused]] OfxStatus generatorEntry(const char* action, const void* handle, OfxPropertySetHandle, OfxPropertySetHandle) {
    note(kGenerator, action);
    const std::string_view a = action;
    if (a == kOfxActionLoad) return fetchSuites();
    // This context alone keeps the plug-in out of the renderable list, although it loads and
    // describes itself without an error.
    if (a == kOfxActionDescribe) describe(handle, "Generator", nullptr, {kOfxImageEffectContextGenerator});
    return kOfxStatOK;
}

[[maybe_unused]] OfxStatus otherApiEntry(const char* action, const void*, OfxPropertySetHandle, OfxPropertySetHandle) {
    // Every action is noted, so a call to this plug-in would show up in the journal.
    note("org.vantrel.test.OtherAPI", action);
    return kOfxStatOK;
}

// ---- Plug-ins that fail -------------------------------------------------------------------

constexpr const char* kLoadFails = "org.vantrel.test.LoadFails";
constexpr const char* kDescribeFails = "org.vantrel.test.DescribeFails";
constexpr const char* kInContextFails = "org.vantrel.test.DescribeInContextFails";
constexpr const char* kReplyDefault = "org.vantrel.test.ReplyDefault";

[[maybe_unused]] OfxStatus loadFailsEntry(const char* action, const void*, OfxPropertySetHandle, OfxPropertySetHandle) {
    note(kLoadFails, action);
    // Fails before any suite is fetched; the other actions would succeed, so Load is the single
    // cause of the rejection.
    return std::string_view(action) == kOfxActionLoad ? kOfxStatFailed : kOfxStatOK;
}

[[maybe_unused]] OfxStatus describeFailsEntry(const char* action, const void*, OfxPropertySetHandle, OfxPropertySetHandle) {
    note(kDescribeFails, action);
    const std::string_view a = action;
    if (a == kOfxActionLoad) return fetchSuites();
    // Load has to succeed first, so that the failure is tied to Describe.
    return a == kOfxActionDescribe ? kOfxStatErrUnknown : kOfxStatOK;
}

[[maybe_unused]] OfxStatus inContextFailsEntry(const char* action, const void* handle, OfxPropertySetHandle, OfxPropertySetHandle) {
    note(kInContextFails, action);
    const std::string_view a = action;
    if (a == kOfxActionLoad) return fetchSuites();
    // A complete description with a context that Everything also offers, so that the failure comes
    // from the next step.
    if (a == kOfxActionDescribe) describe(handle, "In Context Fails", nullptr, {kOfxImageEffectContextFilter});
    return a == kOfxImageEffectActionDescribeInContext ? kOfxStatErrUnsupported : kOfxStatOK;
}

[[maybe_unused]] OfxStatus replyDefaultEntry(const char* action, const void* handle, OfxPropertySetHandle, OfxPropertySetHandle) {
    note(kReplyDefault, action);
    const std::string_view a = action;
    // Even a plug-in that answers "reply default" has to fetch the suites here, because the
    // describing code below uses them.
    if (a == kOfxActionLoad && fetchSuites() != kOfxStatOK) return kOfxStatErrMissingHostFeature;
    if (a == kOfxActionDescribe)
        describe(handle, "Reply Default", "Vantrel Tests", {kOfxImageEffectContextGeneral, kOfxImageEffectContextFilter});
    // Defines both clips but no parameters, which leaves a usable effect with an empty parameter
    // list.
    if (a == kOfxImageEffectActionDescribeInContext) {
        defineClip(handle, kOfxImageEffectSimpleSourceClipName);
        defineClip(handle, kOfxImageEffectOutputClipName);
    }
    return kOfxStatReplyDefault;
}

[[maybe_unused]] OfxStatus anonymousEntry(const char* action, const void*, OfxPropertySetHandle, OfxPropertySetHandle) {
    // The null identifier makes the journal line start with "?".
    note(nullptr, action);
    return kOfxStatFailed;
}

// Every plug-in gets the same setHost, so whichever is set up last determines the shared host
// pointer.
OfxPlugin makePlugin(const char* identifier, unsigned major, unsigned minor, OfxPluginEntryPoint* entry,
                     const char* api = kOfxImageEffectPluginApi) {
    return OfxPlugin{api, 1, identifier, major, minor, setHost, entry};
}

#ifdef VT_TEST_EFFECTS_FAILING
// The position in the table is the index the host asks for.
OfxPlugin gPlugins[] = {
    makePlugin(kLoadFails, 1, 0, loadFailsEntry),
    makePlugin(kDescribeFails, 1, 0, describeFailsEntry),
    makePlugin(kInContextFails, 1, 0, inContextFailsEntry),
    makePlugin(kReplyDefault, 3, 1, replyDefaultEntry),
    makePlugin(nullptr, 0, 0, anonymousEntry),
};
// Matches no index, because OfxGetPlugin rejects negative numbers anyway; this build has no null
// entry.
constexpr int kNullEntry = -1;
#else
OfxPlugin gPlugins[] = {
    makePlugin(kEverything, 1, 2, everythingEntry),
    makePlugin(kGeneralOnly, 2, 0, generalOnlyEntry),
    makePlugin(nullptr, 0, 0, nullptr),  // index 2 is answered with a null entry
    makePlugin("org.vantrel.test.OtherAPI", 1, 0, otherApiEntry, "OfxSomeOtherAPI"),
    makePlugin(kGenerator, 1, 0, generatorEntry),
};
// Has to stay equal to the position of the placeholder in the table above; if rows are moved, this
// changes with them.
constexpr int kNullEntry = 2;
#endif

}  // namespace

// Counts the placeholder too, so the host is told about 5 entries in the default build and gets
// null for one of them.
VT_EXPORT int OfxGetNumberOfPlugins(void) { return static_cast<int>(sizeof gPlugins / sizeof gPlugins[0]); }

VT_EXPORT OfxPlugin* OfxGetPlugin(int nth) {
    if (nth < 0 || nth >= OfxGetNumberOfPlugins() || nth == kNullEntry) return nullptr;
    // Points into the static table, so the host must not free it, and it stays valid for as long
    // as the library is loaded.
    return &gPlugins[nth];
}

// The returned text stays valid until the next call, which overwrites the copy.
VT_EXPORT const char* vtTestEffectsJournal(void) {
    std::lock_guard lock(gJournalMutex);
    gJournalCopy = gJournal;
    return gJournalCopy.c_str();
}

VT_EXPORT void vtTestEffectsClearJournal(void) {
    std::lock_guard lock(gJournalMutex);
    // Forced statuses are kept; they have to be undone separately.
    gJournal.clear();
}

// Makes the Everything effect answer `action` with `status`; a negative status undoes that
// (for every action when `action` is empty).
VT_EXPORT void vtTestEffectsForceStatus(const char* action, int status) {
    std::lock_guard lock(gJournalMutex);
    // Negative numbers are taken for undoing, so a negative status cannot be forced this way; a
    // test that needs one for Render, such as -5, sets it through the renderStatus parameter.
    if (status < 0 && !*action)
        gForcedStatuses.clear();
    else if (status < 0)
        gForcedStatuses.erase(action);
    else
        gForcedStatuses[action] = status;
}
