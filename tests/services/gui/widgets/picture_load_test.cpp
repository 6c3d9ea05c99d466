// Outside pictures are decoded off the window's thread: the window answers
// while a picture is held in its decoder, the result comes back on the
// window's thread, a load that goes first gets nothing, and the stop ends
// a decoder wherever it is.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include <QObject>
#include <QTest>
#include <QTimer>

#include "services/gui/widgets/picture_load.h"
#include "services/gui/widgets/picture_workers.h"
#include "tests/services/gui/widgets/ordinary_pictures.h"
#include "tests/services/gui/widgets/outside_pictures.h"
#include "tests/services/gui/widgets/picture_decoders.h"
#include "tests/support/test_env.h"

namespace {

using namespace std::chrono_literals;

// Holds every decoding at its start until released, and says on which
// thread it ran.
class Decode_Gate {
 public:
  Decode_Gate() {
    setPictureDecodeHook([this](const QString&) {
      std::unique_lock<std::mutex> guard(lock_);
      thread_ = std::this_thread::get_id();
      changed_.notify_all();
      changed_.wait_for(guard, 10s, [this] { return open_; });
    });
  }
  ~Decode_Gate() {
    release();
    setPictureDecodeHook(nullptr);
  }
  std::optional<std::thread::id> wait_reached() {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait_for(guard, 10s, [this] { return thread_.has_value(); });
    return thread_;
  }
  void release() {
    std::lock_guard<std::mutex> guard(lock_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::optional<std::thread::id> thread_;
  bool open_ = false;
};

QString lying_icon() {
  const auto path = aro::test::make_temp_subdir("lying") / "logo.png";
  aro::test::write_file(path, aro::test::icon_holding(aro::test::blank_png(12000, 12000), 16));
  return QString::fromStdString(path.string());
}

TEST(PictureLoad, DecodesOffTheWindowsThreadWhileTheWindowAnswers) {
  const QString path = lying_icon();
  Decode_Gate gate;
  QObject owner;
  auto* load = new PictureLoad(path, QSize(80, 80), &owner);
  std::optional<BoundedPicture> got;
  std::thread::id delivered_on;
  QObject::connect(load, &PictureLoad::loaded, &owner, [&](const BoundedPicture& picture) {
    got = picture;
    delivered_on = std::this_thread::get_id();
  });

  const std::optional<std::thread::id> decoder = gate.wait_reached();
  ASSERT_TRUE(decoder.has_value());
  EXPECT_NE(*decoder, std::this_thread::get_id()) << "decoded on the window's thread";
  // The picture is held in its decoder: the window's events go on.
  bool answered = false;
  QTimer::singleShot(0, &owner, [&answered] { answered = true; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 5000));
  EXPECT_FALSE(got.has_value());

  gate.release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 30000));
  EXPECT_EQ(delivered_on, std::this_thread::get_id());
  EXPECT_TRUE(got->refused);
  EXPECT_TRUE(got->image.isNull());
  EXPECT_EQ(got->size, QSize(12000, 12000));
}

TEST(PictureLoad, ALoadThatGoesFirstGetsNothing) {
  const QString path = lying_icon();
  bool delivered = false;
  // The gate outlives the decoding it holds: the decoder runs its hook.
  Decode_Gate gate;
  {
    QObject owner;
    auto* load = new PictureLoad(path, QSize(80, 80), &owner);
    QObject::connect(load, &PictureLoad::loaded, [&delivered] { delivered = true; });
    ASSERT_TRUE(gate.wait_reached().has_value());
  }
  // The owner went while its picture was held in the decoder; the decoder
  // is done with it once it is shut down.
  gate.release();
  shutdownPictureDecoder();
  QCoreApplication::processEvents();
  EXPECT_FALSE(delivered);
}

// A decoder that never answers (as one stuck in a picture would): the stop
// ends it and returns, whatever it does.
TEST(PictureLoad, TheStopEndsADecoderThatNeverAnswers) {
  const auto folder = aro::test::make_temp_subdir("stuck");
  const auto started = folder / "started";
  const auto program = folder / "stuck_decoder";
  std::ofstream(program) << "#!/bin/sh\necho $$ > '" << started.string() << ".part' && mv '"
                         << started.string() << ".part' '" << started.string()
                         << "'\nexec sleep 600\n";
  ::chmod(program.c_str(), 0700);
  aro::test::Env_Override decoder("ARO_PICTURE_DECODER", program.string());
  QObject owner;
  new PictureLoad(lying_icon(), QSize(80, 80), &owner);
  ASSERT_TRUE(aro::test::wait_for([&] { return std::filesystem::exists(started); }, 30s))
      << "the decoder was never started";
  int pid = 0;
  std::ifstream(started) >> pid;
  ASSERT_GT(pid, 0);

  auto stop = std::async(std::launch::async, [] { shutdownPictureDecoder(); });
  ASSERT_EQ(stop.wait_for(20s), std::future_status::ready) << "the stop waits for the decoder";
  EXPECT_TRUE(aro::test::wait_for([pid] { return ::kill(pid, 0) != 0 && errno == ESRCH; }))
      << "the decoder still runs";
}

// The plug-in's start has both decoders running before any picture is
// asked, and a stop ends them, however soon after the start it comes.
TEST(PictureLoad, TheStartHasTheDecodersRunningBeforeAnyPictureAndTheStopEndsThem) {
  shutdownPictureDecoder();
  ASSERT_TRUE(aro::test::wait_for([] { return aro::test::picture_decoder_pids().empty(); }));
  startPictureDecoder();
  ASSERT_TRUE(
      aro::test::wait_for([] { return aro::test::picture_decoder_pids().size() == 2; }, 60s))
      << "the decoders were not started ahead of the pictures";
  shutdownPictureDecoder();
  EXPECT_TRUE(aro::test::wait_for([] { return aro::test::picture_decoder_pids().empty(); }))
      << "a decoder outlived the stop";
  // A stop while the decoders are being started.
  for (int i = 0; i < 20; ++i) {
    startPictureDecoder();
    if (i % 2 == 1)
      aro::test::wait_for([] { return !aro::test::picture_decoder_pids().empty(); }, 60s);
    shutdownPictureDecoder();
    const std::vector<pid_t> left = aro::test::picture_decoder_pids();
    ASSERT_TRUE(aro::test::wait_for([&] { return aro::test::all_ended(left); }))
        << "a decoder outlived the stop " << i;
    ASSERT_TRUE(aro::test::picture_decoder_pids().empty()) << "a decoder started after the stop";
  }
}

// A panel of ordinary tiles of every kind, loaded at once as the window
// loads them: each is shown, two decoders at the most do it all and last,
// and the stop leaves none.
TEST(PictureLoad, APanelOfOrdinaryTilesIsShownByTwoLastingDecodersThatTheStopEnds) {
  endPictureWorkers();
  ASSERT_TRUE(aro::test::wait_for([] { return aro::test::picture_decoder_pids().empty(); }));
  // Each kind once, small, mid-sized and large in turn: a panel as packs
  // fill it, sized to fill well inside the wait on a busy machine.
  std::vector<QString> files;
  const QSize sizes[] = {{48, 48}, {300, 200}, {1024, 1024}};
  for (const auto& kind : aro::test::ordinary_pictures())
    files.push_back(QString::fromStdString(
        aro::test::ordinary_picture_file(kind, sizes[files.size() % 3]).string()));
  QObject panel;
  std::size_t loaded = 0;
  std::size_t shown = 0;
  for (const QString& file : files) {
    auto* load = new PictureLoad(file, QSize(80, 80), &panel);
    QObject::connect(load, &PictureLoad::loaded, &panel, [&](const BoundedPicture& picture) {
      ++loaded;
      if (!picture.image.isNull()) ++shown;
    });
  }
  std::size_t most_decoders = 0;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        most_decoders = std::max(most_decoders, aro::test::picture_decoder_pids().size());
        return loaded == files.size();
      },
      100000));
  EXPECT_EQ(shown, files.size());
  EXPECT_LE(most_decoders, 2u);
  EXPECT_FALSE(aro::test::picture_decoder_pids().empty()) << "the decoders did not last";

  shutdownPictureDecoder();
  EXPECT_TRUE(aro::test::wait_for([] { return aro::test::picture_decoder_pids().empty(); }))
      << "a decoder outlived the stop";
}

}  // namespace
