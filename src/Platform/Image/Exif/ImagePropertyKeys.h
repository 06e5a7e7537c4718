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

inline constexpr const char* kExifDictionary = "{Exif}";
inline constexpr const char* kExifExposureTime = "ExposureTime";            // double, seconds
inline constexpr const char* kExifFNumber = "FNumber";                      // double
inline constexpr const char* kExifISOSpeedRatings = "ISOSpeedRatings";      // array of integers
inline constexpr const char* kExifFocalLength = "FocalLength";              // double, millimetres
inline constexpr const char* kExifLensModel = "LensModel";                  // text
inline constexpr const char* kExifDateTimeOriginal = "DateTimeOriginal";    // text "yyyy:MM:dd HH:mm:ss"
inline constexpr const char* kExifDateTimeDigitized = "DateTimeDigitized";  // text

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
