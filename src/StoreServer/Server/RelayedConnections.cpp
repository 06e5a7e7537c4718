// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreServer/Server/RelayedConnections.h"

namespace vt::storeserver {

// Keeps a map from peer to shared connection under one mutex; adding a peer again replaces its
// entry, and a connection already found outlives its removal, since the finder shares ownership of
// it.
void RelayedConnections::add(const std::string& peer, std::shared_ptr<Connection> connection) {
    std::lock_guard lock(mutex_);
    connections_[peer] = std::move(connection);
}

void RelayedConnections::remove(const std::string& peer) {
    std::lock_guard lock(mutex_);
    connections_.erase(peer);
}

std::shared_ptr<RelayedConnections::Connection> RelayedConnections::find(const std::string& peer) const {
    std::lock_guard lock(mutex_);
    auto it = connections_.find(peer);
    return it == connections_.end() ? nullptr : it->second;
}

}  // namespace vt::storeserver
