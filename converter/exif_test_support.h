#pragma once
// Exif blocks read back by libexif, a reader of its own, for the converter's tests: what a person's photo
// viewer would find in them (when, where, which way up) and whether the reader found anything corrupt.
#include <gtest/gtest.h>
#include <libexif/exif-data.h>
#include <libexif/exif-log.h>

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "testing/heif/exif_block.h"

namespace zentrix::testing {

struct TExifFacts {
  bool read = false;
  int corrupt = 0;  // libexif's reports of corrupt data
  int orientation = 0;
  std::string make;
  std::string dateTimeOriginal;
  std::string latitudeRef, longitudeRef;
  std::vector<std::uint32_t> latitude, longitude;  // numerator, denominator of degrees, minutes, seconds
  bool hasMakerNote = false;
  std::vector<std::uint8_t> makerNote;
  std::size_t thumbnailBytes = 0;
};

inline void CountCorrupt(ExifLog*, ExifLogCode code, const char*, const char*, va_list, void* facts) {
  if (code == EXIF_LOG_CODE_CORRUPT_DATA) ++static_cast<TExifFacts*>(facts)->corrupt;
}

// payload: an APP1 segment's payload ("Exif\0\0" and the TIFF block).
inline TExifFacts ReadExifWithLibexif(const std::vector<std::uint8_t>& payload) {
  TExifFacts facts;
  ExifData* data = exif_data_new();
  ExifLog* log = exif_log_new();
  if (!data || !log) return facts;
  exif_log_set_func(log, CountCorrupt, &facts);
  exif_data_log(data, log);
  // Read what is there, as it is.
  exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(data, payload.data(), static_cast<unsigned int>(payload.size()));
  const ExifByteOrder order = exif_data_get_byte_order(data);
  auto entry = [&](ExifIfd ifd, ExifTag tag) { return exif_content_get_entry(data->ifd[ifd], tag); };
  auto text = [](ExifEntry* e) {
    if (!e || e->format != EXIF_FORMAT_ASCII || !e->data) return std::string();
    return std::string(reinterpret_cast<const char*>(e->data),
                       strnlen(reinterpret_cast<const char*>(e->data), e->size));
  };
  auto rationals = [&](ExifEntry* e) {
    std::vector<std::uint32_t> v;
    if (!e || e->format != EXIF_FORMAT_RATIONAL) return v;
    for (unsigned long i = 0; i < e->components; ++i) {
      const ExifRational r = exif_get_rational(e->data + 8 * i, order);
      v.push_back(r.numerator);
      v.push_back(r.denominator);
    }
    return v;
  };
  facts.read = entry(EXIF_IFD_0, EXIF_TAG_MAKE) != nullptr;
  if (ExifEntry* e = entry(EXIF_IFD_0, EXIF_TAG_ORIENTATION); e && e->format == EXIF_FORMAT_SHORT) {
    facts.orientation = exif_get_short(e->data, order);
  }
  facts.make = text(entry(EXIF_IFD_0, EXIF_TAG_MAKE));
  facts.dateTimeOriginal = text(entry(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL));
  facts.latitudeRef = text(entry(EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE_REF)));
  facts.longitudeRef = text(entry(EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE_REF)));
  facts.latitude = rationals(entry(EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE)));
  facts.longitude = rationals(entry(EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE)));
  if (ExifEntry* e = entry(EXIF_IFD_EXIF, EXIF_TAG_MAKER_NOTE)) {
    facts.hasMakerNote = true;
    if (e->data) facts.makerNote.assign(e->data, e->data + e->size);
  }
  facts.thumbnailBytes = data->data ? data->size : 0;
  exif_data_unref(data);
  exif_log_unref(log);
  return facts;
}

// What a viewer needs is all there, as the generator wrote it (heiffix::TCameraExif's defaults), and
// nothing of the thumbnail.
inline void ExpectWhenWhereAndWhichWayUp(const TExifFacts& facts) {
  EXPECT_TRUE(facts.read);
  EXPECT_EQ(facts.make, "Lumora Test Camera");
  EXPECT_EQ(facts.orientation, 6);
  EXPECT_EQ(facts.dateTimeOriginal, "2023:05:17 10:42:07");
  EXPECT_EQ(facts.latitudeRef, "N");
  EXPECT_EQ(facts.longitudeRef, "E");
  EXPECT_EQ(facts.latitude, std::vector<std::uint32_t>(heiffix::kExifLatitude, heiffix::kExifLatitude + 6));
  EXPECT_EQ(facts.longitude, std::vector<std::uint32_t>(heiffix::kExifLongitude, heiffix::kExifLongitude + 6));
  EXPECT_EQ(facts.thumbnailBytes, 0u);
}

// The segments of a JPEG from its start to the start of scan, each as its length field declares it: false
// when a length runs past the file or does not land on the next marker.
inline bool JpegSegmentsChain(const std::vector<std::uint8_t>& jpeg, std::vector<std::size_t>* lengths = nullptr) {
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return false;
  std::size_t at = 2;
  while (at + 4 <= jpeg.size()) {
    if (jpeg[at] != 0xFF) return false;
    const int code = jpeg[at + 1];
    const std::size_t length = (std::size_t(jpeg[at + 2]) << 8) | jpeg[at + 3];
    if (length < 2 || at + 2 + length > jpeg.size()) return false;
    if (lengths) lengths->push_back(length);
    if (code == 0xDA) return true;
    at += 2 + length;
  }
  return false;
}

}  // namespace zentrix::testing
