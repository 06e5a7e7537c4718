// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/Service/PublishFailure.h"

namespace vt {

namespace {
// Supplies the text for each kind of error a PublishFailure can hold, chosen by std::visit from
// the alternative in place. An alternative added to the Error variant needs an overload here.
struct Describe {
    std::string operator()(const PublishError& e) const { return e.errorDescription(); }
    std::string operator()(const cloud::CloudError& e) const { return e.shownText(); }
    std::string operator()(const PublishServiceError& e) const { return e.errorDescription(); }
    std::string operator()(const PublishExporter::ExportError& e) const { return e.errorDescription(); }
    std::string operator()(const TaskCancellation&) const { return "The operation was cancelled."; }
};
}  // namespace

std::string PublishFailure::localizedDescription() const { return std::visit(Describe{}, error); }

std::string PublishFailure::fullDescription() const {
    // Only a cloud error has a longer form for logs; the others give the same text as
    // localizedDescription.
    if (const auto* cloud = cloudError()) return cloud->text();
    return localizedDescription();
}

}  // namespace vt
