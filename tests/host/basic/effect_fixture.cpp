/*
 * Builds effect packs and puts the process-wide Effect_DL_Manager into a known state around each
 * test. SetUp clears the folders of earlier packs, removes the pauses between tries and zips the
 * output of catalogues() with a sound into pack_. A Step_Gate hooks into the same manager: the
 * thread that reaches the named step sleeps there, while the test learns of it through
 * wait_reached and lets it go with release.
 */
#include "tests/host/basic/effect_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <thread>

#include "common/effects/effect_catalogue.h"
#include "common/fs/data_folders.h"
#include "host/basic/effect_dl_manager.h"
#include "tests/support/test_env.h"

namespace aro::test {

using mev::svc::basic::Effect_DL_Manager;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kCatalogue =
    R"({"uuid":"2","themes":[{"category_id":"a","category_name":"A","list":[]}]})";

// A failed ASSERT returns from this function only; the calling test goes on unless it checks for
// the failure.
void write_big_zip(const fs::path& path, const std::vector<Entry>& entries) {
  fs::create_directories(path.parent_path());
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_TRUE(zf);
  for (const Entry& e : entries) {
    zip_fileinfo info{};
    // The last argument asks for zip64 sizes, which must be settled before any data is written:
    // 0xffffffff is where the 32-bit size fields end.
    ASSERT_EQ(zipOpenNewFileInZip64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    Z_DEFLATED, 1, e.size >= 0xffffffffu),
              ZIP_OK);
    const std::string bytes =
        !e.text.empty()
            ? e.text
            : std::string(static_cast<std::size_t>(std::min<std::uint64_t>(e.size, 1 << 20)),
                          e.byte);
    const std::uint64_t size = e.text.empty() ? e.size : e.text.size();
    // An entry of 2621440 repeated bytes goes out as 1048576, 1048576 and 524288. A size of 0
    // skips the loop, so an empty block never spins here.
    for (std::uint64_t left = size; left > 0;) {
      const auto n = static_cast<unsigned>(std::min<std::uint64_t>(left, bytes.size()));
      ASSERT_EQ(zipWriteInFileInZip(zf, bytes.data(), n), ZIP_OK);
      left -= n;
    }
    zipCloseFileInZip(zf);
  }
  zipClose(zf, nullptr);
}

Step_Gate::Step_Gate(std::string step) : step_(std::move(step)) {
  Effect_DL_Manager::instance().set_step_hook([this](const char* name) {
    if (step_ != name) return;
    std::unique_lock<std::mutex> guard(lock_);
    reached_ = true;
    changed_.notify_all();
    // Waiting gives up the lock, so wait_reached and release can take it. open_ stays true once
    // set, so later passes through the step do not stop.
    changed_.wait(guard, [this] { return open_; });
  });
}

Step_Gate::~Step_Gate() {
  // Must come first: a thread still held in the hook would be waiting on members that are about to
  // be destroyed.
  release();
  Effect_DL_Manager::instance().set_step_hook(nullptr);
}

bool Step_Gate::wait_reached(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, timeout, [this] { return reached_; });
}

void Step_Gate::release() {
  std::lock_guard<std::mutex> guard(lock_);
  open_ = true;
  changed_.notify_all();
}

bool eventually(const std::function<bool()>& test, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!test()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A path that cannot be read gives 0, so two missing files compare as equal.
ino_t inode_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

void Effects::SetUp() {
  Basic_Fixture::SetUp();
  fs::remove_all(bo::utils::app_data_folder_utf8() + "/effect_temp");
  fs::remove_all(Effect_DL_Manager::live_folder());
  fs::remove_all(Effect_DL_Manager::live_folder() + "_");
  fs::remove_all(Effect_DL_Manager::live_folder() + ".new");
  Effect_DL_Manager::Timings timings;
  // A failed download is tried again at once.
  timings.attempt_pause_ms = 0;
  timings.backoff_first_ms = 0;
  Effect_DL_Manager::instance().set_timings(timings);
  std::vector<std::pair<std::string, std::string>> entries = {{"effects/", ""}};
  for (const auto& catalogue : catalogues()) entries.push_back(catalogue);
  entries.emplace_back("effects/sound/a.mp3", std::string(3000, 's'));
  pack_ = make_zip(entries);
}

std::vector<std::pair<std::string, std::string>> catalogues() {
  std::vector<std::pair<std::string, std::string>> out = {{"effects/theme.cfg", kCatalogue}};
  // Starts at 1 because theme.cfg is already in the list; the entry at index n therefore belongs
  // to type n, which callers that pick by index rely on.
  for (int type = 1; type < bo::effects::k_catalogue_types; ++type) {
    out.emplace_back(std::string("effects/") + bo::effects::catalogue_type_name(type) + ".cfg",
                     std::string(R"({"uuid":"2",")") + bo::effects::catalogue_list_key(type) +
                         R"(":[{"category_id":"a","category_name":"A","list":[]}]})");
  }
  return out;
}

// The manager outlives the test, so a mover or hook left in it would act in the next one.
void Effects::TearDown() {
  Effect_DL_Manager::instance().stop(0);
  Effect_DL_Manager::instance().set_tree_mover(nullptr);
  Effect_DL_Manager::instance().set_step_hook(nullptr);
  Basic_Fixture::TearDown();
}

fs::path Effects::temp_folder() { return bo::utils::app_data_folder_utf8() + "/effect_temp"; }

fs::path Effects::live() { return Effect_DL_Manager::live_folder(); }

void Effects::make_live() {
  fs::remove_all(live());
  write_file(live() / "theme.cfg", "old");
}

std::pair<int, std::string> Effects::result() {
  auto sent = host_.messages("service-name.gui.download_effect_result");
  if (sent.empty()) return {-1, ""};
  return {static_cast<int>(sent.back().p3), sent.back().bytes};
}

std::string Effects::staged() { return Effect_DL_Manager::staged_pack_path(); }

// Counts requests, not finished packs: a download resumed in six parts counts as 6.
std::size_t Effects::pack_downloads() {
  return journal().count(sitesim::Peer::product, "/onlineconfig/effects.zip");
}

}  // namespace aro::test
