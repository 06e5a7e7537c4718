// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OFX/ABI/OfxMessage.h"

namespace vt {

// The message suite, one table for versions 1 and 2 (version 2 begins with version 1's
// function). Messages go to the log as "[OFX <type>] <text>", the text cut at 1023 bytes;
// every message answers OK, so questions are never answered yes or no.
const OfxMessageSuiteV2& ofxMessageSuite();

}  // namespace vt
