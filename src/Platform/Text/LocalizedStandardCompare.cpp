// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Text/LocalizedStandardCompare.h"

#include "Platform/Dispatch/NoDestructor.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <cstring>
#include <vector>

namespace vt::platform {

namespace {

// The process locale's collator at a strength, with or without numeric ordering. Built
// once per use; ICU allows concurrent reads on one collator.
class NameCollator {
public:
    NameCollator(UCollationStrength strength, bool numeric) {
        UErrorCode status = U_ZERO_ERROR;
        collator_ = ucol_open(collationLocale().c_str(), &status);
        if (U_FAILURE(status) || !collator_) {
            status = U_ZERO_ERROR;
            collator_ = ucol_open("", &status);
        }
        if (!collator_) return;
        status = U_ZERO_ERROR;
        if (numeric) ucol_setAttribute(collator_, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
        ucol_setStrength(collator_, strength);
    }

    const UCollator* get() const { return collator_; }

private:
    // The "C" and POSIX locales map to en_US_POSIX, whose collation is plain ASCII order
    // with case significant; file lists use the root order there.
    static std::string collationLocale() {
        const char* current = uloc_getDefault();
        const std::string locale = current ? current : "";
        if (locale.rfind("en_US_POSIX", 0) == 0 || locale == "c" || locale == "posix") return "";
        return locale;
    }

    UCollator* collator_ = nullptr;
};

// Primary strength (case and accents ignored), digit runs by value.
const UCollator* collator() {
    static detail::NoDestructor<NameCollator> instance(UCOL_PRIMARY, true);
    return instance->get();
}

// UTF-8 to UTF-16 into a per-thread buffer.
const std::vector<UChar>& toUTF16(std::string_view text, int32_t& length) {
    thread_local std::vector<UChar> buffer;
    if (buffer.size() < text.size() + 1) buffer.resize(text.size() + 1);
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(buffer.data(), static_cast<int32_t>(buffer.size()), &length, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) length = 0;
    return buffer;
}

}  // namespace

std::string localizedStandardSortKey(std::string_view text) {
    const UCollator* c = collator();
    if (!c) return std::string(text);
    int32_t length = 0;
    const auto& utf16 = toUTF16(text, length);
    std::string key(64 + static_cast<std::size_t>(length) * 4, '\0');
    auto* bytes = reinterpret_cast<uint8_t*>(key.data());
    int32_t needed = ucol_getSortKey(c, utf16.data(), length, bytes, static_cast<int32_t>(key.size()));
    if (needed > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<std::size_t>(needed));
        bytes = reinterpret_cast<uint8_t*>(key.data());
        needed = ucol_getSortKey(c, utf16.data(), length, bytes, needed);
    }
    // Drop the terminating zero byte: keys then compare as plain byte strings.
    key.resize(needed > 0 ? static_cast<std::size_t>(needed - 1) : 0);
    return key;
}

int localizedStandardCompare(std::string_view a, std::string_view b) {
    const int r = localizedStandardSortKey(a).compare(localizedStandardSortKey(b));
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
    static detail::NoDestructor<NameCollator> secondary(UCOL_SECONDARY, false);
    const UCollator* c = secondary->get();
    if (!c) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult order = ucol_strcollUTF8(c, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                                    static_cast<int32_t>(b.size()), &status);
    if (U_FAILURE(status)) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    return order == UCOL_LESS ? -1 : (order == UCOL_GREATER ? 1 : 0);
}

}  // namespace vt::platform
