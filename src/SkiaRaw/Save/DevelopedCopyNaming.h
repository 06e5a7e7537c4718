// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>

namespace vt {

// The first free name beside the photograph for a developed copy: "<base><suffix>.<ext>",
// then "<base><suffix> 2.<ext>", " 3", … (the base keeps every dot but the last extension's).
std::filesystem::path pbDevelopedURL(const std::filesystem::path& photo, const std::string& suffix,
                                     const std::string& extension);

// The n-th candidate of that sequence (n = 1 is the plain name).
std::filesystem::path pbDevelopedCandidate(const std::filesystem::path& photo, const std::string& suffix,
                                           const std::string& extension, long n);

}  // namespace vt
