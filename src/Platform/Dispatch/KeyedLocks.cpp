// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/KeyedLocks.h"

namespace vt::platform {

// Counts its holder in the key's slot under the registry mutex, then locks the slot; the last user
// out erases it.
KeyedLocks::Held::Held(KeyedLocks& locks, std::string key) : locks_(locks), key_(std::move(key)) {
    {
        std::lock_guard guard(locks_.mutex_);
        auto& slot = locks_.slots_[key_];
        if (!slot) slot = std::make_shared<Slot>();
        ++slot->users;
        slot_ = slot;
    }
    // Taken outside the registry mutex, so waiting here blocks no other key.
    slot_->mutex.lock();
}

KeyedLocks::Held::~Held() {
    slot_->mutex.unlock();
    std::lock_guard guard(locks_.mutex_);
    if (--slot_->users == 0) locks_.slots_.erase(key_);
}

}  // namespace vt::platform
