// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Feedback/Crash/CrashReport.h"

#include <string>

class QMessageBox;

namespace vt {

// The question about the last run's crash report: application-modal, "Send Report" as the
// default button, "Don't Send", "Always do this", and the report itself as details.
QMessageBox* makeCrashReportConsentAlert(const std::string& details);
CrashReportAnswer askCrashReportConsent(const std::string& details);

}  // namespace vt
