#include "mainwindow/thumb_pictures.h"

#include <QObject>
#include <QTimer>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "catalogue/bitmap_rgb.h"
#include "mainwindow/view_support.h"
#include "platform/rtl/exception_boundary.h"
#include "platform/rtl/file_io.h"

namespace lumora {

// What the workers of one set share with the store. The store gives a set up by cancelling it; its workers
// end when they next look, and the last one frees this.
struct TThumbPictureStore::TShared {
  struct TResult {
    int64_t key = 0;
    QImage picture;
    bool ok = false;
  };

  std::mutex m;
  std::condition_variable cv;
  bool cancelled = false;
  TThumbPictureStore* owner = nullptr;  // null once given up
  QObject* context = nullptr;           // the owner's receiver; null once given up
  rtl::TFileHandle file;
  TOptions options;
  std::vector<int32_t> records;  // the tiles' records, in the tiles' order
  std::vector<uint8_t> made;     // the tile's picture was made (or failed) once
  size_t passNext = 0;
  // While the view is built the pass stops here: the first screenful comes at once, and the window's thread
  // builds the rest of the view without the workers taking the processor from it.
  size_t passLimit = 0;
  std::deque<int64_t> urgent;  // asked for by a paint
  std::vector<TResult> done;

  // The pass has made everything up to its limit and waits for the view to be complete (takes m).
  bool PassRestsAtLimit() {
    std::lock_guard lock(m);
    if (!urgent.empty() || passLimit >= records.size()) return false;
    for (size_t i = 0; i < passLimit; ++i)
      if (!made[i]) return false;
    return true;
  }
  // The next tile of the pass, passing over those made already (under m).
  bool PassWaits() {
    while (passNext < records.size() && made[passNext]) ++passNext;
    return passNext < records.size() && passNext < passLimit;
  }
};

namespace {

// One record into the tile's picture: the whole record, as a tile of the older layouts shows its reader's
// picture (the centred square scaled to the tile).
QImage DecodeRecord(kelvex::TAstcRecordDecoder& decoder, const uint8_t* data, size_t size, int side,
                    std::vector<uint8_t>& rgba) {
  if (!decoder.DecodeRgba(data, size, rgba)) return {};
  const kelvex::TAstcGeometry& g = decoder.Geometry();
  TBitmapRGB bitmap;
  bitmap.SetSizeUninitialized(static_cast<int>(g.width), static_cast<int>(g.height));
  for (unsigned y = 0; y < g.height; ++y) {
    const uint8_t* src = rgba.data() + static_cast<size_t>(y) * g.width * 4;
    uint8_t* dst = bitmap.ScanLine(static_cast<int>(y));
    for (unsigned x = 0; x < g.width; ++x, src += 4, dst += 3) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
  }
  return view::TilePicture(bitmap, TCropRect{0, 0, bitmap.Width(), bitmap.Height()}, side);
}

void RunWorker(std::shared_ptr<TThumbPictureStore::TShared> s) {
  kelvex::TAstcRecordDecoder decoder(s->options.geometry);
  std::vector<uint8_t> record(static_cast<size_t>(std::max<int64_t>(0, s->options.recordLength)));
  std::vector<uint8_t> rgba;
  for (;;) {
    int64_t key = 0;
    int32_t index = 0;
    {
      std::unique_lock lock(s->m);
      s->cv.wait(lock, [&] { return s->cancelled || !s->urgent.empty() || s->PassWaits(); });
      if (s->cancelled) return;
      if (!s->urgent.empty()) {
        key = s->urgent.front();
        s->urgent.pop_front();
      } else {
        key = static_cast<int64_t>(s->passNext++);
      }
      index = s->records[static_cast<size_t>(key)];
    }
    if (s->options.beforeDecode) s->options.beforeDecode();
    QImage picture;
    rtl::CallGuarded("thumbnail decode", [&] {
      const int64_t offset = int64_t{index} * s->options.recordLength;
      if (index >= 0 &&
          rtl::PreadFull(s->file.Get(), record.data(), record.size(), offset) == static_cast<ssize_t>(record.size()))
        picture = DecodeRecord(decoder, record.data(), record.size(), s->options.side, rgba);
    });
    std::lock_guard lock(s->m);
    if (s->cancelled) return;
    s->made[static_cast<size_t>(key)] = 1;
    const bool ok = !picture.isNull();
    s->done.push_back({key, std::move(picture), ok});
    if (s->done.size() == 1 && s->context) {
      TThumbPictureStore* owner = s->owner;
      QMetaObject::invokeMethod(
          s->context, [owner] { owner->Drain(); }, Qt::QueuedConnection);
    }
  }
}

}  // namespace

TThumbPictureStore::TThumbPictureStore(TOptions options)
    : FOptions(std::move(options)), FContext(std::make_unique<QObject>()) {}

TThumbPictureStore::~TThumbPictureStore() {
  if (FShared) {
    std::lock_guard lock(FShared->m);
    FShared->cancelled = true;
    FShared->owner = nullptr;
    FShared->context = nullptr;
    FShared->cv.notify_all();
  }
  // FContext goes now: results already on their way to it are dropped with it.
}

bool TThumbPictureStore::Open() {
  FWatch = new QTimer(FContext.get());
  FWatch->setInterval(std::max(20, FOptions.stallLimitMs / 4));
  QObject::connect(FWatch, &QTimer::timeout, FContext.get(),
                   [this] { rtl::CallGuarded("thumbnail watch", [this] { CheckProgress(); }); });
  StartWorkers();
  return FShared != nullptr;
}

void TThumbPictureStore::StartWorkers() {
  auto s = std::make_shared<TShared>();
  s->file = rtl::OpenFileNotLink(FOptions.path);
  if (!s->file) return;
  s->options = FOptions;
  s->owner = this;
  s->context = FContext.get();
  s->records = FRecords;
  s->made.assign(FRecords.size(), 0);
  s->passLimit = FComplete || FOptions.firstScreenful <= 0 ? SIZE_MAX : static_cast<size_t>(FOptions.firstScreenful);
  for (size_t i = 0; i < FState.size(); ++i) s->made[i] = FState[i] != tsWaiting;
  for (int64_t key : FAsked) s->urgent.push_back(key);
  FShared = s;
  FLastProgress = std::chrono::steady_clock::now();
  for (int i = 0; i < std::max(1, FOptions.workers); ++i) std::thread(RunWorker, s).detach();
  FWatch->start();
}

int64_t TThumbPictureStore::Add(int32_t record) {
  const int64_t key = static_cast<int64_t>(FRecords.size());
  FRecords.push_back(record);
  FState.push_back(tsWaiting);
  ++FWaiting;
  if (FShared && !FGivenUp) {
    std::lock_guard lock(FShared->m);
    FShared->records.push_back(record);
    FShared->made.push_back(0);
    // Beyond the first screenful a tile waits for the view to be complete: waking a worker for it would
    // only cost the window's thread a switch per tile.
    if (FShared->records.size() <= FShared->passLimit) FShared->cv.notify_one();
  }
  return key;
}

void TThumbPictureStore::Complete() {
  FComplete = true;
  if (FShared && !FGivenUp) {
    std::lock_guard lock(FShared->m);
    FShared->passLimit = SIZE_MAX;
    FShared->cv.notify_all();
  }
  if (FGivenUp) GiveUp();  // tiles added after the workers were given up have no picture either
}

TThumbPictureStore::TState TThumbPictureStore::StateOf(int64_t key) const {
  if (key < 0 || key >= Count()) return tsFailed;
  return FState[static_cast<size_t>(key)];
}

const QImage* TThumbPictureStore::Picture(int64_t key, TState& state) {
  state = StateOf(key);
  if (key < 0 || key >= Count()) return nullptr;
  FLastSeen = key;
  const auto found = FPictures.find(key);
  if (found != FPictures.end()) return &found->second;
  if (FGivenUp) state = tsFailed;  // what is not kept now will not come
  if (state == tsFailed || FGivenUp || !FShared || FAsked.count(key)) return nullptr;
  FAsked.insert(key);
  std::lock_guard lock(FShared->m);
  FShared->urgent.push_front(key);
  FShared->cv.notify_one();
  return nullptr;
}

const QImage* TThumbPictureStore::TilePicture(int64_t key, bool& failed) {
  TState state = tsWaiting;
  const QImage* picture = Picture(key, state);
  failed = !picture && state == tsFailed;
  return picture;
}

void TThumbPictureStore::Drain() {
  if (!FShared) return;
  std::vector<TShared::TResult> done;
  {
    std::lock_guard lock(FShared->m);
    done.swap(FShared->done);
  }
  if (!done.empty()) FLastProgress = std::chrono::steady_clock::now();
  for (TShared::TResult& r : done) {
    const size_t i = static_cast<size_t>(r.key);
    FAsked.erase(r.key);
    if (FState[i] == tsWaiting) --FWaiting;
    if (r.ok) {
      FState[i] = tsMade;
      Keep(r.key, std::move(r.picture));
    } else {
      FState[i] = tsFailed;
    }
    if (FHook) FHook(r.key);
  }
}

// Pictures are kept while they fit the budget; beyond it those farthest from the tile painted last go first,
// so the screen and what lies around it stay, whatever the pass decodes meanwhile.
void TThumbPictureStore::Keep(int64_t key, QImage picture) {
  const int64_t bytes = picture.sizeInBytes();
  const auto [at, inserted] = FPictures.insert_or_assign(key, std::move(picture));
  (void)at;
  if (inserted) FKeptBytes += bytes;
  while (FKeptBytes > FOptions.budgetBytes && FPictures.size() > 1) {
    auto first = FPictures.begin();
    auto last = std::prev(FPictures.end());
    auto far = (FLastSeen - first->first) >= (last->first - FLastSeen) ? first : last;
    FKeptBytes -= far->second.sizeInBytes();
    FPictures.erase(far);
  }
}

void TThumbPictureStore::CheckProgress() {
  if (FGivenUp || !FShared) return;
  if (FWaiting == 0 && FAsked.empty()) {
    FLastProgress = std::chrono::steady_clock::now();
    if (FComplete) FWatch->stop();
    return;
  }
  Drain();
  // While the view is built the workers rest once the first screenful is made: that is no stall, however
  // long the build takes.
  if (!FComplete && FAsked.empty() && FShared->PassRestsAtLimit()) {
    FLastProgress = std::chrono::steady_clock::now();
    return;
  }
  const auto quiet = std::chrono::steady_clock::now() - FLastProgress;
  if (quiet < std::chrono::milliseconds(FOptions.stallLimitMs)) return;
  {
    std::lock_guard lock(FShared->m);
    FShared->cancelled = true;
    FShared->owner = nullptr;
    FShared->context = nullptr;
    FShared->cv.notify_all();
  }
  if (FRestarts == 0) {
    ++FRestarts;
    FShared.reset();
    StartWorkers();
    if (FShared) return;
  }
  GiveUp();
}

void TThumbPictureStore::GiveUp() {
  FGivenUp = true;
  if (FWatch) FWatch->stop();
  FAsked.clear();
  for (size_t i = 0; i < FState.size(); ++i) {
    if (FState[i] != tsWaiting) continue;
    FState[i] = tsFailed;
    --FWaiting;
    if (FHook) FHook(static_cast<int64_t>(i));
  }
}

}  // namespace lumora
