// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Client/Container.h"
#include "VTLibraryKit/FolderShare/VTFolderShareCore.h"

#include <memory>

namespace vt::VTFolderShareCore {

// Runs blocking work on a worker queue and answers on `queue`, else on the database's
// container's answer queue, else on the worker itself.
template <class T>
void runOnWorker(const DatabasePtr& database, std::function<VTFolderShareResult<T>()> work, Completion<T> done,
                 platform::QueuePtr queue) {
    if (!queue && database) {
        if (auto container = database->container()) queue = container->answerQueue();
    }
    platform::DispatchQueue::global(platform::QoS::utility)
        ->async([work = std::move(work), done = std::move(done), queue]() mutable {
            auto result = std::make_shared<VTFolderShareResult<T>>(work());
            if (!done) return;
            if (queue)
                queue->async([done, result] { done(std::move(*result)); });
            else
                done(std::move(*result));
        });
}

}  // namespace vt::VTFolderShareCore
