// The character library at 2,000 records and the preview cache at 200 previews.
//
// Filtering: the time from one keystroke in the search field (AppState's search text set) to the
// list model having removed and inserted its rows, over a word typed and deleted again. The
// yardstick, measured in the same run, is what a list without a model would pay: the bridge's
// filtered-records list rebuilt as QML values on each keystroke.
//
// Previews: 200 artwork files of 1,200 x 900 pixels loaded through one preview loader for the
// settings window's 120-point pane and the management window's 210-point pane. The figure is the
// memory the cached previews hold, against what the same files cost decoded at their own size.
#include <QCoreApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/state/AppState.h"
#include "interface/AppStateBridge.h"
#include "interface/CharacterLibraryModel.h"
#include "interface/CharacterPreviewLoader.h"
#include "platform/qt/QtMainQueue.h"
#include "support/QtEventLoop.h"
#include "support/TempDir.h"

namespace {

using namespace pellowynd;
using Clock = std::chrono::steady_clock;

class NoCoordinator : public AppCoordinating {
 public:
  void commit(const TovrelSettings&) override {}
  void nextReaction() override {}
  void updatePresentation(bool) override {}
  void pause() override {}
  void startSignalObservers() override {}
  void rotateCharacter(bool) override {}
  void startZAVISync(bool) override {}
};

std::vector<CharacterRecord> records(int count) {
  const char* first[] = {"Quillan", "Sevrine", "Mirelle", "Obbly",  "Pip",
                         "Zoë",     "Ansel",   "Brisa",   "Corwin", "Dalia"};
  const char* last[] = {"Ashdown", "Kael", "Thornquist", "Marrowby", "Hart", "Lindqvist", "Okafor", "Renaud"};
  const char* series[] = {"The Lantern Cartographers", "Saltwind Chronicle", "Teapot Orbit",
                          "Clockleaf Hollow"};
  std::vector<CharacterRecord> result;
  for (int i = 0; i < count; ++i) {
    result.push_back({"id-" + std::to_string(i), std::string(first[i % 10]) + " " + last[(i / 10) % 8],
                      series[i % 4], i % 5 == 0 ? CharacterSource::custom : CharacterSource::vorn,
                      std::nullopt, std::nullopt, "Original"});
  }
  return result;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}
double percentile95(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, values.size() * 95 / 100)];
}

void filtering() {
  AppState state;
  TovrelSettings all = state.settings();
  all.character.sourceFilter = CharacterSourceFilter::all;
  state.setSettings(all);
  state.setCharacterRecords(records(2000));
  NoCoordinator coordinator;
  AppStateBridge bridge(state, coordinator);
  CharacterLibraryModel model(state);

  const std::string word = "mirelle thornquist";
  std::vector<std::string> keystrokes;
  for (std::size_t n = 1; n <= word.size(); ++n) keystrokes.push_back(word.substr(0, n));
  for (std::size_t n = word.size(); n-- > 0;) keystrokes.push_back(word.substr(0, n));

  std::vector<double> modelTimes;
  std::vector<double> rebuildTimes;
  for (int round = 0; round < 20; ++round) {
    for (const std::string& text : keystrokes) {
      const auto start = Clock::now();
      state.setCharacterSearch(text);
      const auto middle = Clock::now();
      const QVariantList rebuilt = bridge.filteredCharacterRecords();
      const auto end = Clock::now();
      if (static_cast<int>(rebuilt.size()) != model.rowCount())
        std::printf("mismatch at \"%s\"\n", text.c_str());
      // The model's time includes the bridge's announcement of the change, as in the window.
      modelTimes.push_back(std::chrono::duration<double, std::milli>(middle - start).count());
      rebuildTimes.push_back(std::chrono::duration<double, std::milli>(end - middle).count());
    }
  }
  std::printf(
      "filter per keystroke, 2000 records: median %.3f ms, p95 %.3f ms (goal < 2 ms); "
      "yardstick QML list rebuild median %.3f ms; ratio %.2f\n",
      median(modelTimes), percentile95(modelTimes), median(rebuildTimes),
      median(modelTimes) / median(rebuildTimes));
}

void previews() {
  pellowynd::testing::TempDir dir;
  QImage art(1200, 900, QImage::Format_ARGB32);
  std::vector<QUrl> files;
  for (int i = 0; i < 200; ++i) {
    art.fill(QColor::fromHsv(i % 360, 200, 220));
    const QString path =
        QString::fromStdString((dir.path() / ("art-" + std::to_string(i) + ".png")).string());
    art.save(path, "PNG", 90);
    files.push_back(QUrl::fromLocalFile(path));
  }
  const double fullBytes = 200.0 * 1200 * 900 * 4;
  for (const int side : {120, 210}) {
    QtMainQueue queue;
    CharacterPreviewLoader loader(
        queue, [side](const QUrl& url) { return CharacterPreviewLoader::decodePreview(url, side); });
    double cachedBytes = 0;
    int done = 0;
    const auto start = Clock::now();
    for (const QUrl& file : files) {
      loader.load(file, [&](const CharacterPreviewResult& result) {
        cachedBytes += static_cast<double>(result.image.sizeInBytes());
        ++done;
      });
    }
    pellowynd::testing::runEventsUntil([&] { return done == 200; }, 600'000);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf(
        "200 previews at %d px: cached %.2f MiB, decoded at file size %.2f MiB; ratio %.4f; "
        "%.1f ms per preview\n",
        side, cachedBytes / 1048576.0, fullBytes / 1048576.0, cachedBytes / fullBytes, seconds * 1000 / 200);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  filtering();
  previews();
  return 0;
}
