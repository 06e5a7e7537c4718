// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Suites/OFXParameterSuite.h"

#include "OFX/Effect/OFXEffect.h"
#include "OFX/Suites/OFXSuiteGuard.h"

#include <cstdarg>

namespace vt {

namespace {

using detail::ofxGuarded;

// Lets plug-ins define parameters and read or write their values through C variable arguments.
// paramDefine and paramGetHandle turn a name in a set into a handle; the value calls cast that
// handle back to an OFXParameter and walk its components, taking one argument per component in the
// type its kind dictates. paramGetValue and paramGetValueAtTime share writeValues, while
// paramSetValue keeps the integer and real lists in step. The key-frame calls answer as for a
// parameter that has no keys.
std::size_t componentCount(const OFXParameter& p) { return static_cast<std::size_t>(p.kind.components); }

// Writes each component through the pointer the plug-in passed for it; past the end of the
// lists it writes the zero value, and null destinations are skipped.
void writeValues(const OFXParameter& p, va_list args) {
    for (std::size_t i = 0; i < componentCount(p); ++i) {
        switch (p.kind.kind) {
        case OFXValueKind::text: {
            // The argument is taken before the null test, because va_arg is what moves on to the
            // next component's pointer; skipping it would shift the later ones.
            char** out = va_arg(args, char**);
            // Plug-ins get the stored bytes and promise not to write through them.
            if (out) *out = const_cast<char*>(i < p.texts.size() ? p.texts[i].c_str() : "");
            break;
        }
        case OFXValueKind::integer: {
            int* out = va_arg(args, int*);
            // The list can be shorter than the component count: with one stored integer and two
            // components, the second pointer receives 0.
            if (out) *out = i < p.integers.size() ? p.integers[i] : 0;
            break;
        }
        case OFXValueKind::real: {
            double* out = va_arg(args, double*);
            if (out) *out = i < p.reals.size() ? p.reals[i] : 0.0;
            break;
        }
        // Without a value kind the argument type is unknown, so nothing may be taken from the
        // list.
        case OFXValueKind::none:
            return;
        }
    }
}

OfxStatus paramDefine(OfxParamSetHandle paramSet, const char* type, const char* name,
                      OfxPropertySetHandle* propertySet) {
    if (!paramSet || !type || !name) return kOfxStatErrBadHandle;
    return ofxGuarded([&] {
        OFXParameter& p = OFXParameterSet::fromHandle(paramSet)->define(name, type);
        if (propertySet) *propertySet = p.properties.handle();
        return kOfxStatOK;
    });
}

OfxStatus paramGetHandle(OfxParamSetHandle paramSet, const char* name, OfxParamHandle* param,
                         OfxPropertySetHandle* propertySet) {
    if (!paramSet || !name) return kOfxStatErrBadHandle;
    OFXParameter* p = OFXParameterSet::fromHandle(paramSet)->find(name);
    // An unknown name leaves both outputs untouched. Either output may be null when the plug-in
    // wants just the other.
    if (!p) return kOfxStatErrUnknown;
    if (param) *param = p->handle();
    if (propertySet) *propertySet = p->properties.handle();
    return kOfxStatOK;
}

OfxStatus paramSetGetPropertySet(OfxParamSetHandle paramSet, OfxPropertySetHandle* propHandle) {
    if (!paramSet || !propHandle) return kOfxStatErrBadHandle;
    *propHandle = OFXParameterSet::fromHandle(paramSet)->properties.handle();
    return kOfxStatOK;
}

OfxStatus paramGetPropertySet(OfxParamHandle param, OfxPropertySetHandle* propHandle) {
    if (!param || !propHandle) return kOfxStatErrBadHandle;
    *propHandle = OFXParameter::fromHandle(param)->properties.handle();
    return kOfxStatOK;
}

OfxStatus paramGetValue(OfxParamHandle param, ...) {
    if (!param) return kOfxStatErrBadHandle;
    va_list args;
    va_start(args, param);
    writeValues(*OFXParameter::fromHandle(param), args);
    va_end(args);
    return kOfxStatOK;
}

// Values do not animate, so the value at any time is the value.
OfxStatus paramGetValueAtTime(OfxParamHandle param, OfxTime time, ...) {
    if (!param) return kOfxStatErrBadHandle;
    va_list args;
    // va_start has to name the last fixed parameter, so the value pointers are read from after the
    // time.
    va_start(args, time);
    writeValues(*OFXParameter::fromHandle(param), args);
    va_end(args);
    return kOfxStatOK;
}

OfxStatus paramGetDerivative(OfxParamHandle param, OfxTime time, ...) {
    if (!param) return kOfxStatErrBadHandle;
    const OFXParameter& p = *OFXParameter::fromHandle(param);
    va_list args;
    va_start(args, time);
    for (std::size_t i = 0; i < componentCount(p); ++i) {
        // A constant value has slope 0. Text has no derivative, so its arguments are neither read
        // nor written.
        if (p.kind.kind == OFXValueKind::integer) {
            if (int* out = va_arg(args, int*)) *out = 0;
        } else if (p.kind.kind == OFXValueKind::real) {
            if (double* out = va_arg(args, double*)) *out = 0.0;
        }
    }
    va_end(args);
    return kOfxStatOK;
}

OfxStatus paramGetIntegral(OfxParamHandle, OfxTime, OfxTime, ...) { return kOfxStatErrUnsupported; }

OfxStatus paramSetValue(OfxParamHandle param, ...) {
    if (!param) return kOfxStatErrBadHandle;
    OFXParameter& p = *OFXParameter::fromHandle(param);
    va_list args;
    va_start(args, param);
    // The status is held until after va_end, which must run in this function even when the body
    // throws; ofxGuarded turns the exception into a status first.
    const OfxStatus status = ofxGuarded([&] {
        const std::size_t count = componentCount(p);
        // Has to come before the indexed writes below, which have no bounds check of their own.
        p.growValues(count);
        for (std::size_t i = 0; i < count; ++i) {
            switch (p.kind.kind) {
            case OFXValueKind::text: {
                const char* text = va_arg(args, const char*);
                // Null text is stored as empty, since a string cannot be assigned from a null
                // pointer.
                p.texts[i] = text ? text : "";
                break;
            }
            case OFXValueKind::integer: {
                const int n = va_arg(args, int);
                p.integers[i] = n;
                // Both numeric lists are filled so that either can be read later: 3 is stored as 3
                // and as 3.0.
                p.reals[i] = n;
                break;
            }
            case OFXValueKind::real: {
                // A float passed through variable arguments is promoted to double, so this reads
                // both correctly.
                const double x = va_arg(args, double);
                p.reals[i] = x;
                p.integers[i] = ofxRoundedInteger(x);
                break;
            }
            case OFXValueKind::none:
                break;
            }
        }
        return kOfxStatOK;
    });
    va_end(args);
    return status;
}

OfxStatus paramSetValueAtTime(OfxParamHandle, OfxTime, ...) { return kOfxStatErrUnsupported; }

OfxStatus paramGetNumKeys(OfxParamHandle, unsigned int* numberOfKeys) {
    if (numberOfKeys) *numberOfKeys = 0;
    return kOfxStatOK;
}

// Fills in a fixed time but still fails, since without keys no index is valid.
OfxStatus paramGetKeyTime(OfxParamHandle, unsigned int, OfxTime* time) {
    if (time) *time = 0.0;
    return kOfxStatErrUnknown;
}

OfxStatus paramGetKeyIndex(OfxParamHandle, OfxTime, int, int* index) {
    if (index) *index = -1;
    return kOfxStatErrUnknown;
}

// There are no keys to remove, so the request is already met and success is the answer.
OfxStatus paramDeleteKey(OfxParamHandle, OfxTime) { return kOfxStatOK; }
OfxStatus paramDeleteAllKeys(OfxParamHandle) { return kOfxStatOK; }
OfxStatus paramCopy(OfxParamHandle, OfxParamHandle, OfxTime, const OfxRangeD*) { return kOfxStatErrUnsupported; }
// Begin and end do nothing but succeed, so a plug-in that brackets its changes with them can carry
// on.
OfxStatus paramEditBegin(OfxParamSetHandle, const char*) { return kOfxStatOK; }
OfxStatus paramEditEnd(OfxParamSetHandle) { return kOfxStatOK; }

// Filled by position, so the entries must stay in the field order of OfxParameterSuiteV1.
constexpr OfxParameterSuiteV1 kParameterSuite{
    paramDefine,        paramGetHandle,   paramSetGetPropertySet, paramGetPropertySet, paramGetValue,
    paramGetValueAtTime, paramGetDerivative, paramGetIntegral,     paramSetValue,       paramSetValueAtTime,
    paramGetNumKeys,    paramGetKeyTime,  paramGetKeyIndex,       paramDeleteKey,      paramDeleteAllKeys,
    paramCopy,          paramEditBegin,   paramEditEnd,
};

}  // namespace

const OfxParameterSuiteV1& ofxParameterSuite() { return kParameterSuite; }

}  // namespace vt
