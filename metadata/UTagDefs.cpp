#include "metadata/UTagDefs.h"

#include <algorithm>
#include <unordered_map>

namespace fennrow {

namespace {

using C = ETagClass;
namespace t = tifftype;

struct TRow {
  uint16_t Group;
  uint16_t Number;
  const char* Name;
  uint16_t Type;
  uint32_t Count;
  ETagClass Class;
  const char* Description;
};

constexpr uint16_t P = groupid::Primary, T = groupid::Thumbnail, E = groupid::Exif, G = groupid::Gps,
                   I = groupid::Interop;

// clang-format off
const TRow kRows[] = {
  // Interoperability directory
  {I, 0x0001, "InterOpIndex", t::Ascii, 4, C::StringTag, "Interoperability index"},
  {I, 0x0002, "InterOpVersion", t::Undefined, 4, C::VersionTag, "Interoperability version"},
  {I, 0x1000, "RelatedImageFileFormat", t::Ascii, 0, C::StringTag, "Related image file format"},
  {I, 0x1001, "RelatedImageWidth", t::Short, 1, C::IntegerTag, "Related image width"},
  {I, 0x1002, "RelatedImageHeight", t::Short, 1, C::IntegerTag, "Related image height"},

  // Primary directory (IFD0)
  {P, 0x000B, "ProcessingSoftware", t::Ascii, 0, C::StringTag, "Processing software"},
  {P, 0x00FE, "SubfileType", t::Long, 1, C::IntegerTag, "New subfile type"},
  {P, 0x00FF, "OldSubfileType", t::Short, 1, C::IntegerTag, "Subfile type"},
  {P, 0x0100, "ImageWidth", t::Long, 1, C::IntegerTag, "Image width"},
  {P, 0x0101, "ImageHeight", t::Long, 1, C::IntegerTag, "Image height"},
  {P, 0x0101, "ImageLength", t::Long, 1, C::IntegerTag, "Image length"},
  {P, 0x0102, "BitsPerSample", t::Short, 3, C::IntegerTag, "Bits per sample"},
  {P, 0x0103, "Compression", t::Short, 1, C::IntegerTag, "Compression scheme"},
  {P, 0x0106, "PhotometricInterpretation", t::Short, 1, C::IntegerTag, "Pixel composition"},
  {P, 0x0107, "Thresholding", t::Short, 1, C::IntegerTag, "Thresholding"},
  {P, 0x0108, "CellWidth", t::Short, 1, C::IntegerTag, "Cell width"},
  {P, 0x0109, "CellHeight", t::Short, 1, C::IntegerTag, "Cell height"},
  {P, 0x010A, "FillOrder", t::Short, 1, C::IntegerTag, "Fill order"},
  {P, 0x010D, "DocumentName", t::Ascii, 0, C::StringTag, "Document name"},
  {P, 0x010E, "ImageDescription", t::Ascii, 0, C::StringTag, "Image description"},
  {P, 0x010F, "Make", t::Ascii, 0, C::StringTag, "Camera make"},
  {P, 0x0110, "Model", t::Ascii, 0, C::StringTag, "Camera model"},
  {P, 0x0111, "StripOffsets", t::Long, 0, C::OffsetTag, "Image data location"},
  {P, 0x0112, "Orientation", t::Short, 1, C::IntegerTag, "Orientation of image"},
  {P, 0x0115, "SamplesPerPixel", t::Short, 1, C::IntegerTag, "Number of components"},
  {P, 0x0116, "RowsPerStrip", t::Long, 1, C::IntegerTag, "Number of rows per strip"},
  {P, 0x0117, "StripByteCounts", t::Long, 0, C::IntegerTag, "Bytes per compressed strip"},
  {P, 0x0118, "MinSampleValue", t::Short, 0, C::IntegerTag, "Minimum sample value"},
  {P, 0x0119, "MaxSampleValue", t::Short, 0, C::IntegerTag, "Maximum sample value"},
  {P, 0x011A, "XResolution", t::Rational, 1, C::FloatTag, "Image resolution in width direction"},
  {P, 0x011B, "YResolution", t::Rational, 1, C::FloatTag, "Image resolution in height direction"},
  {P, 0x011C, "PlanarConfiguration", t::Short, 1, C::IntegerTag, "Image data arrangement"},
  {P, 0x011D, "PageName", t::Ascii, 0, C::StringTag, "Page name"},
  {P, 0x011E, "XPosition", t::Rational, 1, C::FloatTag, "X position"},
  {P, 0x011F, "YPosition", t::Rational, 1, C::FloatTag, "Y position"},
  {P, 0x0120, "FreeOffsets", t::Long, 0, C::OffsetTag, "Free offsets"},
  {P, 0x0121, "FreeByteCounts", t::Long, 0, C::IntegerTag, "Free byte counts"},
  {P, 0x0122, "GrayResponseUnit", t::Short, 1, C::IntegerTag, "Gray response unit"},
  {P, 0x0123, "GrayResponseCurve", t::Short, 0, C::IntegerTag, "Gray response curve"},
  {P, 0x0124, "T4Options", t::Long, 1, C::IntegerTag, "T4 options"},
  {P, 0x0125, "T6Options", t::Long, 1, C::IntegerTag, "T6 options"},
  {P, 0x0128, "ResolutionUnit", t::Short, 1, C::IntegerTag, "Unit of X and Y resolution"},
  {P, 0x0129, "PageNumber", t::Short, 2, C::IntegerTag, "Page number"},
  {P, 0x012D, "TransferFunction", t::Short, 768, C::IntegerTag, "Transfer function"},
  {P, 0x0131, "Software", t::Ascii, 0, C::StringTag, "Software used"},
  {P, 0x0132, "DateTime", t::Ascii, 20, C::DateTimeTag, "File change date and time"},
  {P, 0x013B, "Artist", t::Ascii, 0, C::StringTag, "Person who created the image"},
  {P, 0x013C, "HostComputer", t::Ascii, 0, C::StringTag, "Host computer"},
  {P, 0x013D, "Predictor", t::Short, 1, C::IntegerTag, "Predictor"},
  {P, 0x013E, "WhitePoint", t::Rational, 2, C::FloatTag, "White point chromaticity"},
  {P, 0x013F, "PrimaryChromaticities", t::Rational, 6, C::FloatTag, "Chromaticities of primaries"},
  {P, 0x0140, "ColorMap", t::Short, 0, C::IntegerTag, "Color map"},
  {P, 0x0141, "HalftoneHints", t::Short, 2, C::IntegerTag, "Halftone hints"},
  {P, 0x0142, "TileWidth", t::Long, 1, C::IntegerTag, "Tile width"},
  {P, 0x0143, "TileLength", t::Long, 1, C::IntegerTag, "Tile length"},
  {P, 0x0144, "TileOffsets", t::Long, 0, C::OffsetTag, "Tile offsets"},
  {P, 0x0145, "TileByteCounts", t::Long, 0, C::IntegerTag, "Tile byte counts"},
  {P, 0x014A, "SubIFDs", t::Long, 0, C::OffsetTag, "Sub-image directories"},
  {P, 0x014C, "InkSet", t::Short, 1, C::IntegerTag, "Ink set"},
  {P, 0x0151, "TargetPrinter", t::Ascii, 0, C::StringTag, "Target printer"},
  {P, 0x0152, "ExtraSamples", t::Short, 0, C::IntegerTag, "Extra samples"},
  {P, 0x0153, "SampleFormat", t::Short, 0, C::IntegerTag, "Sample format"},
  {P, 0x015B, "JPEGTables", t::Undefined, 0, C::BinaryTag, "JPEG tables"},
  {P, 0x0211, "YCbCrCoefficients", t::Rational, 3, C::FloatTag, "Color space transformation matrix coefficients"},
  {P, 0x0212, "YCbCrSubsamping", t::Short, 2, C::IntegerTag, "Subsampling ratio of Y to C"},
  {P, 0x0213, "YCbCrPositioning", t::Short, 1, C::IntegerTag, "Y and C positioning"},
  {P, 0x0214, "ReferenceBlackWhite", t::Rational, 6, C::FloatTag, "Pair of black and white reference values"},
  {P, 0x02BC, "ExtensibleMetadataPlatform", t::Byte, 0, C::BinaryTag, "XMP packet"},
  {P, 0x4746, "Rating", t::Short, 1, C::IntegerTag, "Rating"},
  {P, 0x4749, "RatingPercent", t::Short, 1, C::IntegerTag, "Rating in percent"},
  {P, 0x828D, "CFARepeatPatternDim", t::Short, 2, C::IntegerTag, "CFA repeat pattern dimension"},
  {P, 0x828E, "CFAPattern2", t::Byte, 0, C::BinaryTag, "CFA pattern"},
  {P, 0x8298, "Copyright", t::Ascii, 0, C::StringTag, "Copyright holder"},
  {P, 0x83BB, "IPTC/NAA", t::Long, 0, C::BinaryTag, "IPTC-NAA record"},
  {P, 0x8649, "ImageResources", t::Byte, 0, C::BinaryTag, "Image resource block"},
  {P, 0x8769, "ExifOffset", t::Long, 1, C::SubIFDTag, "EXIF directory pointer"},
  {P, 0x8773, "InterColorProfile", t::Undefined, 0, C::BinaryTag, "ICC profile"},
  {P, 0x8825, "GPSInfo", t::Long, 1, C::SubIFDTag, "GPS directory pointer"},
  {P, 0x9C9B, "XPTitle", t::Byte, 0, C::XPTag, "Title"},
  {P, 0x9C9C, "XPComment", t::Byte, 0, C::XPTag, "Comment"},
  {P, 0x9C9D, "XPAuthor", t::Byte, 0, C::XPTag, "Author"},
  {P, 0x9C9E, "XPKeywords", t::Byte, 0, C::XPTag, "Keywords"},
  {P, 0x9C9F, "XPSubject", t::Byte, 0, C::XPTag, "Subject"},
  {P, 0xA480, "GDALMetadata", t::Ascii, 0, C::StringTag, "GDAL metadata"},
  {P, 0xC4A5, "PrintIM", t::Undefined, 0, C::BinaryTag, "Print image matching"},
  {P, 0xC612, "DNGVersion", t::Byte, 4, C::BinaryTag, "DNG version"},
  {P, 0xC614, "UniqueCameraModel", t::Ascii, 0, C::StringTag, "Unique camera model"},
  {P, 0xEA1C, "Padding", t::Undefined, 0, C::BinaryTag, "Padding"},

  // Thumbnail directory (IFD1)
  {T, 0x0100, "ThumbnailWidth", t::Long, 1, C::IntegerTag, "Thumbnail width"},
  {T, 0x0101, "ThumbnailHeight", t::Long, 1, C::IntegerTag, "Thumbnail height"},
  {T, 0x0101, "ThumbnailLength", t::Long, 1, C::IntegerTag, "Thumbnail length"},
  {T, 0x0103, "ThumbnailCompression", t::Short, 1, C::IntegerTag, "Thumbnail compression"},
  {T, 0x0112, "Orientation", t::Short, 1, C::IntegerTag, "Thumbnail orientation"},
  {T, 0x011A, "ThumbnailXResolution", t::Rational, 1, C::FloatTag, "Thumbnail X resolution"},
  {T, 0x011B, "ThumbnailYResolution", t::Rational, 1, C::FloatTag, "Thumbnail Y resolution"},
  {T, 0x0128, "ThumbnailResolutionUnit", t::Short, 1, C::IntegerTag, "Thumbnail resolution unit"},
  {T, 0x0132, "DateTime", t::Ascii, 20, C::DateTimeTag, "Thumbnail date and time"},
  {T, 0x0201, "ThumbnailOffset", t::Long, 1, C::OffsetTag, "Offset of the thumbnail image"},
  {T, 0x0202, "ThumbnailSize", t::Long, 1, C::IntegerTag, "Size of the thumbnail image"},
  {T, 0x0213, "YCbCrPositioning", t::Short, 1, C::IntegerTag, "Thumbnail Y and C positioning"},

  // EXIF directory
  {E, 0x0100, "ImageWidth", t::Long, 1, C::IntegerTag, "Image width"},
  {E, 0x0101, "ImageHeight", t::Long, 1, C::IntegerTag, "Image height"},
  {E, 0x0103, "Compression", t::Short, 1, C::IntegerTag, "Compression scheme"},
  {E, 0x010F, "Make", t::Ascii, 0, C::StringTag, "Camera make"},
  {E, 0x0110, "Model", t::Ascii, 0, C::StringTag, "Camera model"},
  {E, 0x0112, "Orientation", t::Short, 1, C::IntegerTag, "Orientation of image"},
  {E, 0x011A, "XResolution", t::Rational, 1, C::FloatTag, "Image resolution in width direction"},
  {E, 0x0128, "ResolutionUnit", t::Short, 1, C::IntegerTag, "Unit of resolution"},
  {E, 0x0132, "DateTime", t::Ascii, 20, C::DateTimeTag, "File change date and time"},
  {E, 0x013B, "Artist", t::Ascii, 0, C::StringTag, "Person who created the image"},
  {E, 0x829A, "ExposureTime", t::Rational, 1, C::ExposureTimeTag, "Exposure time"},
  {E, 0x829D, "FNumber", t::Rational, 1, C::FloatTag, "F number"},
  {E, 0x8822, "ExposureProgram", t::Short, 1, C::IntegerTag, "Exposure program"},
  {E, 0x8824, "SpectralSensitivity", t::Ascii, 0, C::StringTag, "Spectral sensitivity"},
  {E, 0x8827, "ISOSpeedRatings", t::Short, 0, C::IntegerTag, "Photographic sensitivity"},
  {E, 0x8828, "OECF", t::Undefined, 0, C::BinaryTag, "Optoelectric conversion factor"},
  {E, 0x8830, "SensitivityType", t::Short, 1, C::IntegerTag, "Sensitivity type"},
  {E, 0x8831, "StandardOutputSensitivity", t::Long, 1, C::IntegerTag, "Standard output sensitivity"},
  {E, 0x8832, "RecommendedExposureIndex", t::Long, 1, C::IntegerTag, "Recommended exposure index"},
  {E, 0x8833, "ISOSpeed", t::Long, 1, C::IntegerTag, "ISO speed"},
  {E, 0x8834, "ISOSpeedLatitudeyyy", t::Long, 1, C::IntegerTag, "ISO speed latitude yyy"},
  {E, 0x8835, "ISOSpeedLatitudezzz", t::Long, 1, C::IntegerTag, "ISO speed latitude zzz"},
  {E, 0x9000, "ExifVersion", t::Undefined, 4, C::VersionTag, "EXIF version"},
  {E, 0x9003, "DateTimeOriginal", t::Ascii, 20, C::DateTimeTag, "Date and time of original data generation"},
  {E, 0x9004, "DateTimeDigitized", t::Ascii, 20, C::DateTimeTag, "Date and time of digital data generation"},
  {E, 0x9010, "OffsetTime", t::Ascii, 7, C::StringTag, "Offset of DateTime from UTC"},
  {E, 0x9011, "OffsetTimeOriginal", t::Ascii, 7, C::StringTag, "Offset of DateTimeOriginal from UTC"},
  {E, 0x9012, "OffsetTimeDigitized", t::Ascii, 7, C::StringTag, "Offset of DateTimeDigitized from UTC"},
  {E, 0x9101, "ComponentsConfiguration", t::Undefined, 4, C::ComponentsConfigTag, "Meaning of each component"},
  {E, 0x9102, "CompressedBitsPerPixel", t::Rational, 1, C::FloatTag, "Image compression mode"},
  {E, 0x9201, "ShutterSpeedValue", t::SRational, 1, C::ShutterSpeedTag, "Shutter speed"},
  {E, 0x9202, "ApertureValue", t::Rational, 1, C::ApertureTag, "Aperture"},
  {E, 0x9203, "BrightnessValue", t::SRational, 1, C::FloatTag, "Brightness"},
  {E, 0x9204, "ExposureBiasValue", t::SRational, 1, C::FloatTag, "Exposure bias"},
  {E, 0x9205, "MaxApertureValue", t::Rational, 1, C::ApertureTag, "Maximum lens aperture"},
  {E, 0x9206, "SubjectDistance", t::Rational, 1, C::FloatTag, "Subject distance"},
  {E, 0x9207, "MeteringMode", t::Short, 1, C::IntegerTag, "Metering mode"},
  {E, 0x9208, "LightSource", t::Short, 1, C::IntegerTag, "Light source"},
  {E, 0x9209, "Flash", t::Short, 1, C::IntegerTag, "Flash"},
  {E, 0x920A, "FocalLength", t::Rational, 1, C::FloatTag, "Lens focal length"},
  {E, 0x9214, "SubjectArea", t::Short, 0, C::IntegerTag, "Subject area"},
  {E, 0x927C, "MakerNote", t::Undefined, 0, C::MakerNoteTag, "Manufacturer notes"},
  {E, 0x9286, "UserComment", t::Undefined, 0, C::UserCommentTag, "User comments"},
  {E, 0x9290, "SubSecTime", t::Ascii, 0, C::StringTag, "DateTime subseconds"},
  {E, 0x9291, "SubSecTimeOriginal", t::Ascii, 0, C::StringTag, "DateTimeOriginal subseconds"},
  {E, 0x9292, "SubSecTimeDigitized", t::Ascii, 0, C::StringTag, "DateTimeDigitized subseconds"},
  {E, 0x9400, "AmbientTemperature", t::SRational, 1, C::FloatTag, "Temperature"},
  {E, 0x9401, "Humidity", t::Rational, 1, C::FloatTag, "Humidity"},
  {E, 0x9402, "Pressure", t::Rational, 1, C::FloatTag, "Pressure"},
  {E, 0x9403, "WaterDepth", t::SRational, 1, C::FloatTag, "Water depth"},
  {E, 0x9404, "Acceleration", t::Rational, 1, C::FloatTag, "Acceleration"},
  {E, 0x9405, "CameraElevationAngle", t::SRational, 1, C::FloatTag, "Camera elevation angle"},
  {E, 0xA000, "FlashPixVersion", t::Undefined, 4, C::VersionTag, "Supported Flashpix version"},
  {E, 0xA001, "ColorSpace", t::Short, 1, C::IntegerTag, "Color space information"},
  {E, 0xA002, "ExifImageWidth", t::Long, 1, C::IntegerTag, "Valid image width"},
  {E, 0xA003, "ExifImageHeight", t::Long, 1, C::IntegerTag, "Valid image height"},
  {E, 0xA004, "RelatedSoundFile", t::Ascii, 13, C::StringTag, "Related audio file"},
  {E, 0xA005, "InterOperabilityOffset", t::Long, 1, C::SubIFDTag, "Interoperability directory pointer"},
  {E, 0xA20B, "FlashEnergy", t::Rational, 1, C::FloatTag, "Flash energy"},
  {E, 0xA20C, "SpatialFrequencyResponse", t::Undefined, 0, C::BinaryTag, "Spatial frequency response"},
  {E, 0xA20E, "FocalPlaneXResolution", t::Rational, 1, C::FloatTag, "Focal plane X resolution"},
  {E, 0xA20F, "FocalPlaneYResolution", t::Rational, 1, C::FloatTag, "Focal plane Y resolution"},
  {E, 0xA210, "FocalPlaneResolutionUnit", t::Short, 1, C::IntegerTag, "Focal plane resolution unit"},
  {E, 0xA214, "SubjectLocation", t::Short, 2, C::IntegerTag, "Subject location"},
  {E, 0xA215, "ExposureIndex", t::Rational, 1, C::FloatTag, "Exposure index"},
  {E, 0xA217, "SensingMethod", t::Short, 1, C::IntegerTag, "Sensing method"},
  {E, 0xA300, "FileSource", t::Undefined, 1, C::BinaryTag, "File source"},
  {E, 0xA301, "SceneType", t::Undefined, 1, C::BinaryTag, "Scene type"},
  {E, 0xA302, "CFAPattern", t::Undefined, 0, C::BinaryTag, "CFA pattern"},
  {E, 0xA401, "CustomRendered", t::Short, 1, C::IntegerTag, "Custom image processing"},
  {E, 0xA402, "ExposureMode", t::Short, 1, C::IntegerTag, "Exposure mode"},
  {E, 0xA403, "WhiteBalance", t::Short, 1, C::IntegerTag, "White balance"},
  {E, 0xA404, "DigitalZoomRatio", t::Rational, 1, C::FloatTag, "Digital zoom ratio"},
  {E, 0xA405, "FocalLengthIn35mmFilm", t::Short, 1, C::IntegerTag, "Focal length in 35 mm film"},
  {E, 0xA406, "SceneCaptureType", t::Short, 1, C::IntegerTag, "Scene capture type"},
  {E, 0xA407, "GainControl", t::Short, 1, C::IntegerTag, "Gain control"},
  {E, 0xA408, "Contrast", t::Short, 1, C::IntegerTag, "Contrast"},
  {E, 0xA409, "Saturation", t::Short, 1, C::IntegerTag, "Saturation"},
  {E, 0xA40A, "Sharpness", t::Short, 1, C::IntegerTag, "Sharpness"},
  {E, 0xA40B, "DeviceSettingDescription", t::Undefined, 0, C::BinaryTag, "Device settings description"},
  {E, 0xA40C, "SubjectDistanceRange", t::Short, 1, C::IntegerTag, "Subject distance range"},
  {E, 0xA420, "ImageUniqueID", t::Ascii, 33, C::StringTag, "Unique image ID"},
  {E, 0xA430, "CameraOwnerName", t::Ascii, 0, C::StringTag, "Camera owner name"},
  {E, 0xA431, "BodySerialNumber", t::Ascii, 0, C::StringTag, "Body serial number"},
  {E, 0xA432, "LensSpecification", t::Rational, 4, C::FloatTag, "Lens specification"},
  {E, 0xA433, "LensMake", t::Ascii, 0, C::StringTag, "Lens make"},
  {E, 0xA434, "LensModel", t::Ascii, 0, C::StringTag, "Lens model"},
  {E, 0xA435, "LensSerialNumber", t::Ascii, 0, C::StringTag, "Lens serial number"},
  {E, 0xA460, "CompositeImage", t::Short, 1, C::IntegerTag, "Composite image"},
  {E, 0xA461, "SourceImageNumberOfCompositeImage", t::Short, 2, C::IntegerTag, "Source image number"},
  {E, 0xA462, "SourceExposureTimesOfCompositeImage", t::Undefined, 0, C::BinaryTag, "Source exposure times"},
  {E, 0xA500, "Gamma", t::Rational, 1, C::FloatTag, "Gamma"},
  {E, 0xEA1C, "Padding", t::Undefined, 0, C::BinaryTag, "Padding"},
  {E, 0xEA1D, "OffsetSchema", t::SLong, 1, C::IntegerTag, "Offset schema"},

  // GPS directory
  {G, 0x0000, "GPSVersionID", t::Byte, 4, C::VersionTag, "GPS tag version"},
  {G, 0x0001, "GPSLatitudeRef", t::Ascii, 2, C::StringTag, "North or south latitude"},
  {G, 0x0002, "GPSLatitude", t::Rational, 3, C::GPSPositionTag, "Latitude"},
  {G, 0x0003, "GPSLongitudeRef", t::Ascii, 2, C::StringTag, "East or west longitude"},
  {G, 0x0004, "GPSLongitude", t::Rational, 3, C::GPSPositionTag, "Longitude"},
  {G, 0x0005, "GPSAltitudeRef", t::Byte, 1, C::IntegerTag, "Altitude reference"},
  {G, 0x0006, "GPSAltitude", t::Rational, 1, C::FloatTag, "Altitude"},
  {G, 0x0007, "GPSTimeStamp", t::Rational, 3, C::GPSPositionTag, "GPS time (atomic clock)"},
  {G, 0x0008, "GPSSatellites", t::Ascii, 0, C::StringTag, "GPS satellites used for measurement"},
  {G, 0x0009, "GPSStatus", t::Ascii, 2, C::StringTag, "GPS receiver status"},
  {G, 0x000A, "GPSMeasureMode", t::Ascii, 2, C::StringTag, "GPS measurement mode"},
  {G, 0x000B, "GPSDOP", t::Rational, 1, C::FloatTag, "Measurement precision"},
  {G, 0x000C, "GPSSpeedRef", t::Ascii, 2, C::StringTag, "Speed unit"},
  {G, 0x000D, "GPSSpeed", t::Rational, 1, C::FloatTag, "Speed of GPS receiver"},
  {G, 0x000E, "GPSTrackRef", t::Ascii, 2, C::StringTag, "Reference for direction of movement"},
  {G, 0x000F, "GPSTrack", t::Rational, 1, C::FloatTag, "Direction of movement"},
  {G, 0x0010, "GPSImageDirectionRef", t::Ascii, 2, C::StringTag, "Reference for direction of image"},
  {G, 0x0011, "GPSImageDirection", t::Rational, 1, C::FloatTag, "Direction of image"},
  {G, 0x0012, "GPSMapDatum", t::Ascii, 0, C::StringTag, "Geodetic survey data used"},
  {G, 0x0013, "GPSDestLatitudeRef", t::Ascii, 2, C::StringTag, "Reference for latitude of destination"},
  {G, 0x0014, "GPSDestLatitude", t::Rational, 3, C::GPSPositionTag, "Latitude of destination"},
  {G, 0x0015, "GPSDestLongitudeRef", t::Ascii, 2, C::StringTag, "Reference for longitude of destination"},
  {G, 0x0016, "GPSDestLongitude", t::Rational, 3, C::GPSPositionTag, "Longitude of destination"},
  {G, 0x0017, "GPSDestBearingRef", t::Ascii, 2, C::StringTag, "Reference for bearing of destination"},
  {G, 0x0018, "GPSDestBearing", t::Rational, 1, C::FloatTag, "Bearing of destination"},
  {G, 0x0019, "GPSDestDistanceRef", t::Ascii, 2, C::StringTag, "Reference for distance to destination"},
  {G, 0x001A, "GPSDestDistance", t::Rational, 1, C::FloatTag, "Distance to destination"},
  {G, 0x001B, "GPSProcessingMode", t::Undefined, 0, C::BinaryTag, "Name of GPS processing method"},
  {G, 0x001C, "GPSAreaInformation", t::Undefined, 0, C::BinaryTag, "Name of GPS area"},
  {G, 0x001D, "GPSDateStamp", t::Ascii, 11, C::StringTag, "GPS date"},
  {G, 0x001E, "GPSDifferential", t::Short, 1, C::IntegerTag, "GPS differential correction"},
  {G, 0x001F, "GPSHPositioningError", t::Rational, 1, C::FloatTag, "Horizontal positioning error"},
};
// clang-format on

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool SameTextIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

TTagGroup TagGroupOfId(uint32_t id) {
  switch (GroupOf(id)) {
    case groupid::Primary:
      return TTagGroup::tgExifPrimary;
    case groupid::Thumbnail:
      return TTagGroup::tgExifThumbnail;
    case groupid::Exif:
      return TTagGroup::tgExifSub;
    case groupid::Interop:
      return TTagGroup::tgExifInterop;
    case groupid::Gps:
      return TTagGroup::tgExifGps;
    case groupid::MakerNote:
      return TTagGroup::tgExifMakerNote;
    case groupid::Iptc:
      return TTagGroup::tgIPTC;
    default:
      return TTagGroup::tgUnknown;
  }
}

std::string_view TagGroupName(TTagGroup group) {
  switch (group) {
    case TTagGroup::tgJFIF:
      return "JFIF";
    case TTagGroup::tgExifPrimary:
      return "IFD0";
    case TTagGroup::tgExifThumbnail:
      return "IFD1";
    case TTagGroup::tgExifSub:
      return "EXIF";
    case TTagGroup::tgExifInterop:
      return "INTEROP";
    case TTagGroup::tgExifGps:
      return "GPS";
    case TTagGroup::tgExifMakerNote:
      return "MAKERNOTE";
    case TTagGroup::tgExifMakerNoteSub:
      return "MAKERNOTE_SUBIFD";
    case TTagGroup::tgIPTC:
      return "IPTC";
    case TTagGroup::tgUnknown:
      break;
  }
  return {};
}

std::string_view TagGroupAltName(TTagGroup group) {
  switch (group) {
    case TTagGroup::tgJFIF:
      return "JPEG";
    case TTagGroup::tgExifPrimary:
      return "Primary";
    case TTagGroup::tgExifThumbnail:
      return "Thumbnail";
    case TTagGroup::tgExifSub:
      return "EXIF";
    case TTagGroup::tgExifInterop:
      return "InterOperability";
    case TTagGroup::tgExifGps:
      return "GPS";
    case TTagGroup::tgExifMakerNote:
      return "Maker Notes";
    case TTagGroup::tgExifMakerNoteSub:
      return "Maker Notes Subdir";
    case TTagGroup::tgIPTC:
      return "IPTC";
    case TTagGroup::tgUnknown:
      break;
  }
  return {};
}

TTagName::TTagName(std::string_view name) : m_Tag(name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return;
  m_Qualified = true;
  m_Group = name.substr(0, dot);
  m_Tag = name.substr(dot + 1);
}

bool TTagName::InGroup(uint32_t id) const {
  const TTagGroup group = TagGroupOfId(id);
  return group != TTagGroup::tgUnknown && (SameTextIgnoringAsciiCase(TagGroupName(group), m_Group) ||
                                           SameTextIgnoringAsciiCase(TagGroupAltName(group), m_Group));
}

bool IsNumericClass(ETagClass c) {
  switch (c) {
    case C::NumericTag:
    case C::IntegerTag:
    case C::OffsetTag:
    case C::SubIFDTag:
    case C::FloatTag:
    case C::GPSPositionTag:
    case C::ExposureTimeTag:
    case C::ShutterSpeedTag:
    case C::ApertureTag:
      return true;
    default:
      return false;
  }
}

bool IsIntegerClass(ETagClass c) {
  return c == C::IntegerTag || c == C::OffsetTag || c == C::SubIFDTag;
}

bool IsFloatClass(ETagClass c) {
  return c == C::FloatTag || c == C::GPSPositionTag || c == C::ExposureTimeTag || c == C::ShutterSpeedTag ||
         c == C::ApertureTag;
}

bool IsStringClass(ETagClass c) {
  return c == C::StringTag || c == C::DateTimeTag;
}

bool IsBinaryClass(ETagClass c) {
  return c == C::BinaryTag || c == C::VersionTag || c == C::ComponentsConfigTag || c == C::UserCommentTag ||
         c == C::XPTag || c == C::MakerNoteTag;
}

ETagClass DefaultClassForType(uint16_t type) {
  switch (type) {
    case t::Byte:
    case t::Short:
    case t::Long:
    case t::SByte:
    case t::SShort:
    case t::SLong:
      return C::IntegerTag;
    case t::Rational:
    case t::SRational:
    case t::Float:
    case t::Double:
      return C::FloatTag;
    case t::Ascii:
      return C::StringTag;
    case t::Ifd:
      return C::OffsetTag;
    default:
      return C::BinaryTag;
  }
}

const TTagDefList& TTagDefList::Instance() {
  static const TTagDefList list;
  return list;
}

TTagDefList::TTagDefList() {
  m_Items.reserve(std::size(kRows));
  for (const TRow& r : kRows) {
    TTagDef def;
    def.Id = MakeTagId(r.Group, r.Number);
    def.Name = r.Name;
    def.Description = r.Description;
    def.Type = r.Type;
    def.Count = r.Count;
    def.Class = r.Class;
    m_IndexById.emplace(def.Id, m_Items.size());
    m_Items.push_back(std::move(def));
  }
  auto names = [this](const char* name, std::vector<std::pair<int, std::string>> values) {
    for (TTagDef& d : m_Items) {
      if (d.Name == name) d.ValueNames = values;
    }
  };
  names("Orientation", {{1, "Normal"},
                        {2, "Mirror horizontal"},
                        {3, "Rotate 180"},
                        {4, "Mirror vertical"},
                        {5, "Mirror horizontal and rotate 270 CW"},
                        {6, "Rotate 90 CW"},
                        {7, "Mirror horizontal and rotate 90 CW"},
                        {8, "Rotate 270 CW"}});
  names("ResolutionUnit", {{1, "None"}, {2, "inches"}, {3, "cm"}});
  names("ThumbnailResolutionUnit", {{1, "None"}, {2, "inches"}, {3, "cm"}});
  names("YCbCrPositioning", {{1, "Centered"}, {2, "Co-sited"}});
  names("ExposureProgram", {{0, "Not defined"},
                            {1, "Manual"},
                            {2, "Program AE"},
                            {3, "Aperture-priority AE"},
                            {4, "Shutter speed priority AE"},
                            {5, "Creative"},
                            {6, "Action"},
                            {7, "Portrait"},
                            {8, "Landscape"}});
  names("ColorSpace", {{1, "sRGB"}, {2, "Adobe RGB"}, {0xFFFF, "Uncalibrated"}});
  names("MeteringMode", {{0, "Unknown"},
                         {1, "Average"},
                         {2, "Center-weighted average"},
                         {3, "Spot"},
                         {4, "Multi-spot"},
                         {5, "Multi-segment"},
                         {6, "Partial"},
                         {255, "Other"}});
}

const TTagDef* TTagDefList::FindById(uint32_t id) const {
  auto it = m_IndexById.find(id);
  return it == m_IndexById.end() ? nullptr : &m_Items[it->second];
}

const TTagDef* TTagDefList::FindByName(std::string_view name) const {
  const TTagName wanted(name);
  for (const TTagDef& d : m_Items) {
    if (wanted.Matches(d.Id, d.Name)) return &d;
  }
  return nullptr;
}

}  // namespace fennrow
