// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/CloudError.h"
#include "Publish/PublishExporter.h"
#include "Publish/PublishValues.h"
#include "Publish/Service/PublishServiceError.h"

#include <string>
#include <variant>

namespace vt {

// What a stopped wait between retries ends with: the run was cancelled while it slept.
struct TaskCancellation {
    bool operator==(const TaskCancellation&) const = default;
};

// Any error a publishing step can end with, kept as it was raised; the service's one error
// mapping turns it into the PublishError users see.
struct PublishFailure {
    using Error = std::variant<PublishError, cloud::CloudError, PublishServiceError, PublishExporter::ExportError,
                               TaskCancellation>;
    Error error;

    PublishFailure(PublishError e) : error(std::move(e)) {}
    PublishFailure(cloud::CloudError e) : error(std::move(e)) {}
    PublishFailure(PublishServiceError e) : error(std::move(e)) {}
    PublishFailure(PublishExporter::ExportError e) : error(std::move(e)) {}
    PublishFailure(TaskCancellation e) : error(e) {}

    template <class T>
    const T* as() const { return std::get_if<T>(&error); }
    const cloud::CloudError* cloudError() const { return as<cloud::CloudError>(); }

    // The text shown for the error itself.
    std::string localizedDescription() const;
    // The whole error as a log line shows it (a cloud error with its code name and number).
    std::string fullDescription() const;
};

}  // namespace vt
