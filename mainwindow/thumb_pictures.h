#pragma once
// The pictures of a thumbnail view whose thumbnails are ASTC records of one file (the newest layout).
//
// The window's thread never decodes and never waits for a decode: worker threads read the records and decode
// them with the decoder library, in the tiles' order (so the first screenful comes first), and ahead of that
// whatever a paint asks for. Each picture arrives on the window's thread through its event loop. Pictures are
// kept only within a memory budget, those nearest the tile painted last first; a tile whose picture was
// dropped asks again when it is painted. A view of any size thus holds about the same memory.
//
// Workers that make no progress for the stall limit are given up and a new set is started once; when the new
// set stalls too, the view is finished without them: every tile still without a picture is marked as a
// failed decode is. Workers are never joined by the window: a stalled one only holds its own share.
#include <QImage>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "controls/iphone_image.h"
#include "platform/programs/kelvex/kelvex_decoder.h"

class QObject;
class QTimer;

namespace lumora {

class TThumbPictureStore : public TTilePictureSource {
 public:
  struct TOptions {
    std::string path;                    // the compressed thumbnail file
    kelvex::TAstcGeometry geometry;      // blocks and picture size of a record
    int64_t recordLength = 14428;        // record n starts at n x recordLength
    int side = 68;                       // the tile's side in pixels
    int64_t budgetBytes = 64 << 20;      // pictures kept at most
    int workers = 3;                     // decoding threads
    int stallLimitMs = 5000;             // no picture for this long while work waits: the workers stalled
    int64_t firstScreenful = 0;          // tiles decoded while the view is built (0: all)
    std::function<void()> beforeDecode;  // tests: runs on a worker before each record
  };
  enum TState : uint8_t { tsWaiting, tsMade, tsFailed };
  // A tile's picture arrived, failed or was given up (window's thread).
  using TChangeHook = std::function<void(int64_t key)>;

  explicit TThumbPictureStore(TOptions options);
  ~TThumbPictureStore();
  TThumbPictureStore(const TThumbPictureStore&) = delete;
  TThumbPictureStore& operator=(const TThumbPictureStore&) = delete;

  // Opens the file (a regular file, read without following a link) and starts the workers. False when it
  // cannot be read: the view then says so instead of showing tiles that will never get a picture.
  bool Open();
  void SetChangeHook(TChangeHook hook) { FHook = std::move(hook); }

  // A tile for record; its key is the number of tiles added before it.
  int64_t Add(int32_t record);
  // No more tiles come.
  void Complete();
  int64_t Count() const { return static_cast<int64_t>(FState.size()); }

  // For painting: the tile's picture when it is kept (the tile counts as seen now); null otherwise, and then
  // the picture is asked for ahead of everything else unless the tile's decode failed (state tsFailed).
  const QImage* Picture(int64_t key, TState& state);
  const QImage* TilePicture(int64_t key, bool& failed) override;
  TState StateOf(int64_t key) const;
  bool Kept(int64_t key) const { return FPictures.count(key) != 0; }
  // Every tile's picture was made once (kept or dropped since) or failed, and no more tiles come.
  bool AllDone() const { return FComplete && FWaiting == 0; }
  int64_t KeptBytes() const { return FKeptBytes; }
  int Restarts() const { return FRestarts; }
  bool GivenUp() const { return FGivenUp; }

  // The workers' side, and the pass that takes their results on the window's thread.
  struct TShared;
  void Drain();

 private:
  void StartWorkers();
  void Keep(int64_t key, QImage picture);
  void CheckProgress();
  void GiveUp();

  TOptions FOptions;
  std::shared_ptr<TShared> FShared;
  std::unique_ptr<QObject> FContext;  // receives the workers' results on the window's thread
  QTimer* FWatch = nullptr;           // owned by FContext
  TChangeHook FHook;
  std::vector<int32_t> FRecords;
  std::vector<TState> FState;
  int64_t FWaiting = 0;
  bool FComplete = false;
  std::map<int64_t, QImage> FPictures;
  int64_t FKeptBytes = 0;
  int64_t FLastSeen = 0;
  std::set<int64_t> FAsked;  // asked ahead and not yet back
  std::chrono::steady_clock::time_point FLastProgress;
  int FRestarts = 0;
  bool FGivenUp = false;
};

}  // namespace lumora
