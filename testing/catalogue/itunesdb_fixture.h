#pragma once
// Binary music databases (iTunesDB and its compressed form) for the music catalogue's tests and fuzzer.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lumora::testing {

struct TITunesTrack {
  uint32_t id = 0;
  std::vector<std::pair<uint32_t, std::string>> strings;  // string child type, ASCII text
};

struct TITunesPlaylist {
  std::string name;
  uint32_t master = 0;  // 1 for the library's master list
  std::vector<uint32_t> items;
};

// Header, a track holder and a playlist holder.
std::vector<uint8_t> BuildITunesDB(const std::vector<TITunesTrack>& tracks,
                                   const std::vector<TITunesPlaylist>& playlists);
// Two tracks (11 "One", 12 "Two" on album "Alb"), the master list and "Road Trip" holding 12.
std::vector<uint8_t> BuildSampleITunesDB();
// The compressed form: the header as it is, the rest one zlib stream.
std::vector<uint8_t> CompressITunesDB(const std::vector<uint8_t>& db);

// A hostile file: every track is a short record whose header length points at one shared chain of
// `children` string children, and every playlist one whose header length points at one shared name and
// `children` playlist items.
std::vector<uint8_t> BuildITunesDBWithSharedChildren(uint32_t tracks, uint32_t playlists, uint32_t children);

}  // namespace lumora::testing
