// libFuzzer target: the iTunesDB reader on arbitrary bytes, plain (even first byte) or compressed (odd).

#include <cstddef>
#include <cstdint>
#include <string>

#include "catalogue/fuzz/fuzz_files.h"
#include "catalogue/idevice.h"
#include "foundation/process_messages.h"

namespace {
std::string gDir;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lumora::SetProcessMessagesHook([] { return true; });
  gDir = lumora::fuzz::MakeFuzzFolder("itunesdb");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumora;
  // An empty input has no selector byte.
  if (size == 0) return 0;
  // The first byte only picks the form: odd writes the rest to icdb.qlx and marks the version
  // compressed, even writes it to idb.qlx as plain.
  const bool compressed = data[0] % 2 == 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (!fuzz::PutFile(gDir + (compressed ? "icdb.qlx" : "idb.qlx"), bytes)) return 0;
  TiDevice dev;
  dev.iTunesDBVersion = compressed ? itdbviTunesCDB : itdbviTunesDB;
  dev.ReadiTunesDBiPodMac(gDir);
  TSong song;
  // Each id the reader put in Songs is looked up again, so getSongByID runs over every parsed
  // entry.
  for (const auto& [id, unused] : dev.Songs) dev.getSongByID(id, song);
  return 0;
}
