// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OFX/ABI/OfxCore.h"
#include "OFX/Property/OFXPropertySet.h"

namespace vt {

// The host record every plug-in receives through setHost: the host description and the
// suite lookup. One per process, never destroyed; the description is filled on the first
// scan and stays as it is afterwards.
class OFXHostRecord {
public:
    static OFXHostRecord& shared();

    // Fills the description the first time; later calls do nothing. Called under the host lock.
    void fillDescriptionOnce();

    OfxHost* host() { return &host_; }
    const OFXPropertySet& description() const { return description_; }

    OFXHostRecord();
    OFXHostRecord(const OFXHostRecord&) = delete;
    OFXHostRecord& operator=(const OFXHostRecord&) = delete;

private:
    OFXPropertySet description_;
    OfxHost host_{};
    bool filled_ = false;
};

}  // namespace vt
