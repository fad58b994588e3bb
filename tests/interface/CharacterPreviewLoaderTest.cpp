/*
 * Checks how character pictures are decoded, cached and published, with real files in a temporary
 * folder. The loader and the model take a main queue and a decoder: the decoder runs on a thread
 * of its own and the result comes back through the queue, so a test has to run the event loop
 * before it can see one. CountingDecoder shows whether a request was decoded or met by the cache.
 * GatedDecoder stops one decode half-way, so that the test decides how requests and destruction
 * overlap.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QImage>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "interface/CharacterPreviewLoader.h"
#include "interface/CharacterPreviewModel.h"
#include "platform/qt/QtMainQueue.h"
#include "support/QtEventLoop.h"
#include "support/TempDir.h"

namespace pellowynd {
namespace {

using testing::runEventsUntil;
using testing::TempDir;

QUrl fileUrl(const std::filesystem::path& path) {
  return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

void writePng(const std::filesystem::path& path, int width, int height, QColor colour) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(colour);
  // ASSERT needs a function returning void and leaves this helper alone; the calling test goes on.
  ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
}

void setModificationTime(const std::filesystem::path& path, time_t seconds) {
  // Sets access and modification time to a whole second. The modification time is part of the
  // cache key, so a test can make two versions of a file look the same or different without
  // waiting for the clock.
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Loads through a loader and runs the event loop until the completion arrives.
CharacterPreviewResult loadAndWait(CharacterPreviewLoader& loader, const QUrl& location) {
  std::optional<CharacterPreviewResult> result;
  loader.load(location, [&](const CharacterPreviewResult& r) { result = r; });
  EXPECT_TRUE(runEventsUntil([&] { return result.has_value(); }, 10'000));
  // After ten seconds without a result the EXPECT has failed, and the default result lets the
  // caller carry on.
  return result.value_or(CharacterPreviewResult{});
}

// The default decoder, counting its calls.
struct CountingDecoder {
  // Shared with each copy of the decoder, and atomic because the decoder counts on the loader's
  // thread while the test reads here.
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  CharacterPreviewLoader::Decoder decoder() const {
    return [calls = calls](const QUrl& location) {
      ++*calls;
      return CharacterPreviewLoader::decodePreview(location, 120);
    };
  }
};

TEST(CharacterPreviewLoader, DecodesToThePaneSizeAndTellsWhatIsMissingFromWhatIsBroken) {
  TempDir dir;
  writePng(dir.path() / "wide.png", 1000, 500, Qt::red);
  writePng(dir.path() / "small.png", 40, 30, Qt::blue);
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // decode. The next line leaves a file of no bytes.
  std::ofstream(dir.path() / "text.png") << "not an image at all";
  std::ofstream(dir.path() / "empty.png");

  struct Case {
    QUrl location;
    CharacterPreviewStatus status;
    QSize size;
  };
  // The longer side is brought down to 120 in proportion, so 1000 by 500 becomes 120 by 60, while
  // 40 by 30 is not enlarged. What exists but gives no picture is invalid, a folder included; an
  // absent file or a web address is unavailable.
  const Case cases[] = {
      {fileUrl(dir.path() / "wide.png"), CharacterPreviewStatus::available, QSize(120, 60)},
      {fileUrl(dir.path() / "small.png"), CharacterPreviewStatus::available, QSize(40, 30)},
      {fileUrl(dir.path() / "text.png"), CharacterPreviewStatus::invalid, QSize(0, 0)},
      {fileUrl(dir.path() / "empty.png"), CharacterPreviewStatus::invalid, QSize(0, 0)},
      {fileUrl(dir.path()), CharacterPreviewStatus::invalid, QSize(0, 0)},
      {fileUrl(dir.path() / "absent.png"), CharacterPreviewStatus::unavailable, QSize(0, 0)},
      {QUrl("https://artwork.example.org/stickers/a.png"), CharacterPreviewStatus::unavailable, QSize(0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location.toString().toStdString());
    const CharacterPreviewResult result = CharacterPreviewLoader::decodePreview(c.location, 120);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.image.size(), c.size);
    EXPECT_EQ(result.image.isNull(), c.status != CharacterPreviewStatus::available);
  }
  const QImage wide = CharacterPreviewLoader::decodePreview(cases[0].location, 120).image;
  // The centre of the 120 by 60 picture: scaling has kept the contents, not just the size.
  EXPECT_EQ(QColor(wide.pixel(60, 30)), QColor(Qt::red));
}

TEST(CharacterPreviewLoader, KeyIsPathAndShortestModificationTime) {
  EXPECT_EQ(CharacterPreviewLoader::cacheKey("/a/b.png", std::nullopt), "/a/b.png|0");
  EXPECT_EQ(CharacterPreviewLoader::cacheKey("/a/b.png", 1700000000.0), "/a/b.png|1700000000");
  EXPECT_EQ(CharacterPreviewLoader::cacheKey("/a/b.png", 1700000000.25), "/a/b.png|1700000000.25");
  // Near 1.7 billion, neighbouring doubles lie about 0.00000024 apart, so these two are different
  // times. Printed with six decimals both would end in .000000 and two versions of a file would
  // share a key.
  EXPECT_NE(CharacterPreviewLoader::cacheKey("/a/b.png", 1700000000.0000002),
            CharacterPreviewLoader::cacheKey("/a/b.png", 1700000000.0000004));
}

TEST(CharacterPreviewLoader, DecodesEachFileVersionOnceWhateverItsStatus) {
  TempDir dir;
  const auto path = dir.path() / "art.png";
  CountingDecoder counting;
  QtMainQueue queue;
  CharacterPreviewLoader loader(queue, counting.decoder());

  // Not there yet: unavailable, cached under the time 0.
  EXPECT_EQ(loadAndWait(loader, fileUrl(path)).status, CharacterPreviewStatus::unavailable);
  EXPECT_EQ(loadAndWait(loader, fileUrl(path)).status, CharacterPreviewStatus::unavailable);
  // Still 1: the second request was answered from the cache, so failures are remembered as well as
  // pictures.
  EXPECT_EQ(*counting.calls, 1);

  // Once it exists, its time is in the key and it is decoded.
  writePng(path, 10, 10, Qt::green);
  setModificationTime(path, 1'700'000'000);
  EXPECT_EQ(loadAndWait(loader, fileUrl(path)).status, CharacterPreviewStatus::available);
  EXPECT_EQ(*counting.calls, 2);

  // Replaced with the same time: the cached picture. Rewritten with a new time: decoded again.
  writePng(path, 10, 10, Qt::black);
  // Writing has moved the time on, so it is put back. The key is then the old one, and the green
  // picture is returned although the file is black.
  setModificationTime(path, 1'700'000'000);
  EXPECT_EQ(QColor(loadAndWait(loader, fileUrl(path)).image.pixel(0, 0)), QColor(Qt::green));
  EXPECT_EQ(*counting.calls, 2);
  setModificationTime(path, 1'700'000'100);
  EXPECT_EQ(QColor(loadAndWait(loader, fileUrl(path)).image.pixel(0, 0)), QColor(Qt::black));
  EXPECT_EQ(*counting.calls, 3);

  // A file that fails is not decoded again while it stays the same.
  const auto broken = dir.path() / "broken.gif";
  // Starts with a GIF signature but holds no picture, so it is the decode that fails, not the
  // search for the file.
  std::ofstream(broken) << "GIF89a truncated";
  EXPECT_EQ(loadAndWait(loader, fileUrl(broken)).status, CharacterPreviewStatus::invalid);
  EXPECT_EQ(loadAndWait(loader, fileUrl(broken)).status, CharacterPreviewStatus::invalid);
  // One decode each for the absent file, the green picture, the black one and this file.
  EXPECT_EQ(*counting.calls, 4);
}

// A decoder that holds the decode of one file until the test lets it go.
struct GatedDecoder {
  // Held by shared pointer, because a decode may still be stopped here after the model that asked
  // for it is gone. The mutex guards open and entered; finished is atomic, as the tests read it
  // without the lock.
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool entered = false;
    std::atomic<int> finished{0};
  };
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  // Has to be set before decoder() is called: the decoder takes a copy of the name, whereas the
  // gate is shared.
  QString gatedName;

  CharacterPreviewLoader::Decoder decoder() const {
    return [gate = gate, gatedName = gatedName](const QUrl& location) {
      if (location.fileName() == gatedName) {
        std::unique_lock lock(gate->mutex);
        gate->entered = true;
        gate->changed.notify_all();
        // The wait gives up the mutex, which lets waitUntilEntered and release get in. Its
        // condition is tested first, so a gate that is already open does not hold the decode.
        gate->changed.wait(lock, [&] { return gate->open; });
      }
      // The lock ended with the block above, so the decode itself runs without it.
      auto result = CharacterPreviewLoader::decodePreview(location, 64);
      ++gate->finished;
      return result;
    };
  }
  // Blocks the test's thread without running events, which works because the decoder is on another
  // thread. Calling it before a load of the gated file would wait for ever.
  void waitUntilEntered() const {
    std::unique_lock lock(gate->mutex);
    gate->changed.wait(lock, [&] { return gate->entered; });
  }
  void release() const {
    std::lock_guard lock(gate->mutex);
    // Never closed again: later decodes of the same file pass straight through.
    gate->open = true;
    gate->changed.notify_all();
  }
};

TEST(CharacterPreviewModel, PublishesOnlyTheNewestRequest) {
  TempDir dir;
  writePng(dir.path() / "a.png", 8, 8, Qt::red);
  writePng(dir.path() / "b.png", 8, 8, Qt::blue);
  GatedDecoder gated;
  gated.gatedName = "a.png";
  QtMainQueue queue;
  CharacterPreviewModel model(queue, gated.decoder());
  std::vector<QColor> shown;
  QObject::connect(&model, &CharacterPreviewModel::resultChanged, [&] {
    // A result without a picture is noted as an invalid colour, so an announcement of any kind
    // lengthens the list.
    shown.push_back(model.hasImage() ? QColor(model.result().image.pixel(0, 0)) : QColor());
  });

  model.load(fileUrl(dir.path() / "a.png"));
  gated.waitUntilEntered();
  model.load(fileUrl(dir.path() / "b.png"));  // queued behind A on the serial executor
  gated.release();
  ASSERT_TRUE(runEventsUntil([&] { return model.hasImage(); }, 10'000));
  runEventsUntil([] { return false; }, 100);  // A's late result, if it were published, lands here
  // One entry means that neither the two calls of load nor the overtaken result of a.png announced
  // anything.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], QColor(Qt::blue));
}

TEST(CharacterPreviewModel, NoLocationIsUnavailableAtOnceAndDropsEarlierLoads) {
  TempDir dir;
  writePng(dir.path() / "a.png", 8, 8, Qt::red);
  GatedDecoder gated;
  gated.gatedName = "a.png";
  QtMainQueue queue;
  CharacterPreviewModel model(queue, gated.decoder());

  model.load(fileUrl(dir.path() / "a.png"));
  gated.waitUntilEntered();
  model.load(QUrl());
  EXPECT_EQ(model.result().status, CharacterPreviewStatus::unavailable);  // synchronously
  // Taken after the empty request and compared at the end, so a late result that counted as a
  // change would show.
  const auto generation = model.generation();
  gated.release();
  // Nothing signals that a result was dropped, so the event loop runs for a fixed time in which a
  // late one could arrive.
  runEventsUntil([] { return false; }, 200);
  EXPECT_FALSE(model.hasImage());
  EXPECT_EQ(model.result().status, CharacterPreviewStatus::unavailable);
  EXPECT_EQ(model.generation(), generation);
}

TEST(CharacterPreviewModel, AModelDestroyedWhileItsDecodeRunsIsLeftAlone) {
  TempDir dir;
  writePng(dir.path() / "a.png", 8, 8, Qt::red);
  GatedDecoder gated;
  gated.gatedName = "a.png";
  {
    // Queue and model live in this block, the gate outside it. The model, declared last, is
    // destroyed first, while its decode is still held.
    QtMainQueue queue;
    CharacterPreviewModel model(queue, gated.decoder());
    model.load(fileUrl(dir.path() / "a.png"));
    gated.waitUntilEntered();
    EXPECT_EQ(gated.gate->finished, 0);
  }  // destroyed with its decode half-way: had destruction waited for it, this would hang
  gated.release();
  // The begun decode runs to its end on the executor's thread; nothing of it reaches the model.
  EXPECT_TRUE(runEventsUntil([&] { return gated.gate->finished == 1; }, 10'000));
  // Gives a stray completion the chance to run; the test passes by getting through this.
  runEventsUntil([] { return false; }, 100);
}

}  // namespace
}  // namespace pellowynd

int main(int argc, char** argv) {
  // The main queue and runEventsUntil depend on Qt's event loop, which needs an application
  // object.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
