// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Keys of an image property dictionary (ExifReader::imageProperties): the top level holds the
// size, orientation and colour facts of the first image, and the EXIF and TIFF tags sit in
// sub-dictionaries, with the names the platform's image I/O uses for them.
namespace vt::platform::imageproperty {

inline constexpr const char* kPixelWidth = "PixelWidth";    // integer, stored size
inline constexpr const char* kPixelHeight = "PixelHeight";  // integer, stored size
inline constexpr const char* kOrientation = "Orientation";  // integer 1 to 8, only when the file has one
inline constexpr const char* kColorModel = "ColorModel";    // "RGB", "Gray", "CMYK" or "Lab"
inline constexpr const char* kProfileName = "ProfileName";  // description of the colour profile, when there is one
inline constexpr const char* kDepth = "Depth";              // integer, bits per sample as stored

inline constexpr const char* kExifDictionary = "{Exif}";
inline constexpr const char* kExifExposureTime = "ExposureTime";            // double, seconds
inline constexpr const char* kExifFNumber = "FNumber";                      // double
inline constexpr const char* kExifISOSpeedRatings = "ISOSpeedRatings";      // array of integers
inline constexpr const char* kExifFocalLength = "FocalLength";              // double, millimetres
inline constexpr const char* kExifLensModel = "LensModel";                  // text
inline constexpr const char* kExifDateTimeOriginal = "DateTimeOriginal";    // text "yyyy:MM:dd HH:mm:ss"
inline constexpr const char* kExifDateTimeDigitized = "DateTimeDigitized";  // text
inline constexpr const char* kExifOffsetTimeOriginal = "OffsetTimeOriginal";  // text "+hh:mm"
inline constexpr const char* kExifExposureBiasValue = "ExposureBiasValue";  // double, EV
inline constexpr const char* kExifFocalLenIn35mmFilm = "FocalLenIn35mmFilm";  // integer, millimetres
inline constexpr const char* kExifLensSerialNumber = "LensSerialNumber";    // text

// Facts about the camera and lens that EXIF has no standard tag for (XMP's aux namespace).
inline constexpr const char* kExifAuxDictionary = "{ExifAux}";
inline constexpr const char* kExifAuxLensModel = "LensModel";                // text
inline constexpr const char* kExifAuxLensSerialNumber = "LensSerialNumber";  // text
inline constexpr const char* kExifAuxSerialNumber = "SerialNumber";          // text

inline constexpr const char* kGPSDictionary = "{GPS}";
inline constexpr const char* kGPSLatitude = "Latitude";            // double, degrees, unsigned
inline constexpr const char* kGPSLatitudeRef = "LatitudeRef";      // text "N" or "S"
inline constexpr const char* kGPSLongitude = "Longitude";          // double, degrees, unsigned
inline constexpr const char* kGPSLongitudeRef = "LongitudeRef";    // text "E" or "W"
inline constexpr const char* kGPSAltitude = "Altitude";            // double, metres
inline constexpr const char* kGPSAltitudeRef = "AltitudeRef";      // integer, 1 below sea level

inline constexpr const char* kTIFFDictionary = "{TIFF}";
inline constexpr const char* kTIFFMake = "Make";                // text
inline constexpr const char* kTIFFModel = "Model";              // text
inline constexpr const char* kTIFFDateTime = "DateTime";        // text
inline constexpr const char* kTIFFOrientation = "Orientation";  // integer

inline constexpr const char* kColorModelRGB = "RGB";
inline constexpr const char* kColorModelGray = "Gray";
inline constexpr const char* kColorModelCMYK = "CMYK";
inline constexpr const char* kColorModelLab = "Lab";

}  // namespace vt::platform::imageproperty
