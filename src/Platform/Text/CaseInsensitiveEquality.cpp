// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Text/CaseInsensitiveEquality.h"

#include <unicode/unistr.h>
#include <unicode/unorm2.h>

namespace vt::platform {

// Identical bytes answer at once; otherwise both texts become UTF-16 and ICU compares them under
// case folding and canonical equivalence in one call.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a == b) return true;
    const auto wide = [](std::string_view text) {
        return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    };
    const icu::UnicodeString wideA = wide(a), wideB = wide(b);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t order = unorm_compare(wideA.getBuffer(), wideA.length(), wideB.getBuffer(), wideB.length(),
                                        U_COMPARE_IGNORE_CASE | U_FOLD_CASE_DEFAULT, &status);
    // On an ICU error the order means nothing, so the texts count as different.
    return U_SUCCESS(status) && order == 0;
}

}  // namespace vt::platform
