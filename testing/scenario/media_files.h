#pragma once
// The files of a scenario's assets, made on demand and the same on every call:
// - HEIC: real HEVC-coded grids built by testing/heif's builder with an Exif item, decodable by Zentrix:
//   384 x 256 (a 3 x 2 grid of 128 x 128 tiles), or as phones take them 4032 x 3024 (8 x 6 tiles of 512).
// - JPEG: a test picture encoded with libjpeg.
// - Movies (.MOV, .MP4 and Live Photo movies): QuickTime files with one Motion-JPEG video track, which any
//   player opens.
// Every file carries its asset's id in a comment (JPEG) or a "free" box (HEIC, movies), so no two assets'
// files are the same bytes; a wanted size is reached with pseudo-random bytes after the picture (JPEG) or in
// that box.
#include <cstdint>
#include <string>
#include <vector>

#include "testing/scenario/scenario.h"

namespace lumora::scenario {

std::vector<uint8_t> AssetFileBytes(const TScenario& scenario, const TAsset& asset);
// A Live Photo's movie (empty for any other asset).
std::vector<uint8_t> MovieFileBytes(const TAsset& asset);

// A JPEG of testing::MakeTestPicture(width, height, seed), cached.
const std::vector<uint8_t>& PictureJpeg(int width, int height, int seed);

// A QuickTime movie (an MPEG-4 one when mp4) of `frames` Motion-JPEG frames at 10 per second, followed by a
// "free" box holding tag and then padding up to `size` bytes (when size is larger than the movie).
std::vector<uint8_t> MakeMovie(int width, int height, int frames, bool mp4, const std::string& tag, uint64_t size = 0);

}  // namespace lumora::scenario
