#pragma once
// Constant vocabularies of the content server's records: the content-kind keys,
// the file formats of a download, the content types and the small enumerations
// the records carry as numbers.
namespace arstage {

// Content-kind keys. They are also the first directory level of the file cache
// and the "type" sent back when a file is downloaded.
struct MarkerType {
  static constexpr const char MARKER[] = "marker_condition";
  static constexpr const char MARKERLESS[] = "markerless_condition";
  static constexpr const char CLIENT[] = "client";
  static constexpr const char STAMP[] = "stamp_rally";
};

// The format of a downloadable file ("format" of a download, second cache level).
struct FormatType {
  static constexpr const char MARKER[] = "marker";
  static constexpr const char CONTENT[] = "content";
  static constexpr const char THUMBNAIL[] = "thumbnail";
};

// Values of ContentData::Type; each one selects a content driver.
struct DriverTypes {
  static constexpr const char VIDEO[] = "video";
  static constexpr const char IMAGE[] = "image";
  static constexpr const char MODEL[] = "model";
  static constexpr const char OBJ[] = "obj";
  static constexpr const char AUDIO[] = "audio";
  static constexpr const char TEXT[] = "text";
  static constexpr const char URL[] = "url";
};

// Full-screen fitting of a content (ContentData::FitContentType).
enum class FittingType : int { FitInParent = 1, EnvelopeParent = 2 };

// Allowed device orientations (ContentData::AnchorType, written as decimal text).
enum class OrientationAllow : int { Both = 0, LandscapeOnly = 1, PortraitOnly = 2 };

// State of a list image while the content browser fetches it.
enum class ContentImageState : int { Loading = 0, Failed = 1, Success = 2 };

}  // namespace arstage
