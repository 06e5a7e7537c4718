// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaRaw/Film/RawFilmEngine.h"

namespace vt {

class PBRawEditModel;

// The develop record of every off-screen develop (film-engine bakes, thumbnails, developed
// pixels and saved copies): the desat-white anchor only while Desat white is below −0.001,
// the print bounds only with print simulation, each measured first; the CMYK debug plate off.
PBAdjustValues pbFilmDevelopValues(PBRawEditModel& model);

// The inputs of a film-engine bake from the edit model and the working raster: the develop
// record above and the signature inputs. The render callable is the caller's to add.
RawFilmEngine::Capture pbCaptureOFXBake(PBRawEditModel& model, const TextureRef& fullRaster);

}  // namespace vt
