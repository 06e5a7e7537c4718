// SPDX-License-Identifier: GPL-3.0-or-later
#include "RawBridge/SensorDevelop.h"

namespace vt {

// Chooses the full-size develop by sensor layout, giving nothing for missing samples, an empty
// active area or an unsupported layout. Bayer, X-Trans and four-colour sensors are refused when
// rotated, while linear and monochrome ones go on regardless of that flag.
std::optional<FloatImage> developFullSensor(const RawSensorData& sensor, const DevelopSettings& settings) {
    if (sensor.samples == nullptr || sensor.activeArea.width <= 0 || sensor.activeArea.height <= 0) {
        return std::nullopt;
    }
    switch (sensor.layout) {
    case SensorLayout::Bayer2x2:
        return sensor.rotated ? std::nullopt : developBayerFull(sensor, settings);
    case SensorLayout::LinearRgb:
    case SensorLayout::Monochrome:
        return developLinearSensor(sensor, settings);
    case SensorLayout::XTrans:
    case SensorLayout::FourColour:
        return sensor.rotated ? std::nullopt : developMosaicFull(sensor, settings);
    case SensorLayout::Other:
        break;
    }
    return std::nullopt;
}

}  // namespace vt
