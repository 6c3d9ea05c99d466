// The whole engine behind the module's dispatcher: the real timeline,
// encoder and notifications together.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/text/text_convert.h"
#include "services/multimedia/media/media_probe.h"
#include "services/multimedia/module/manager.h"
#include "services/multimedia/module/reply_writer.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

namespace mm = mev::svc::multimedia;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Sent {
  std::string target;
  std::wstring payload;
};

std::mutex g_lock;
std::vector<Sent> g_sent;

int record(const char*, std::intptr_t, std::intptr_t, std::intptr_t p3, std::intptr_t p4) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_sent.push_back({reinterpret_cast<const char*>(p3), reinterpret_cast<const wchar_t*>(p4)});
  return 0;
}

std::vector<Sent> sent() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_sent;
}

std::wstring value(const std::wstring& json, const wchar_t* key) {
  bo::common::Json_Document document;
  if (!document.parse(json)) return L"<not json>";
  return document.get_string(key);
}

std::wstring wide(const fs::path& path) { return bo::common::to_wide(path.string()); }

// The first message to target after `from` whose payload satisfies pred.
bool find_sent(size_t from, const std::string& target,
               const std::function<bool(const std::wstring&)>& pred, std::wstring* payload) {
  const std::vector<Sent> all = sent();
  for (size_t i = from; i < all.size(); ++i) {
    if (all[i].target != target || !pred(all[i].payload)) continue;
    if (payload) *payload = all[i].payload;
    return true;
  }
  return false;
}

fs::path fixture(const std::string& name, const std::function<bool(const fs::path&)>& make) {
  return aro::test::cached_fixture(name, make);
}

class Engine_E2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!aro::test::ffmpeg_available()) GTEST_SKIP() << "no ffmpeg tool";
    {
      std::lock_guard<std::mutex> guard(g_lock);
      g_sent.clear();
    }
    manager_.set_host_entry(&record);
    mm::set_default_picture_duration_us(1000000);
  }
  void TearDown() override { mm::set_default_picture_duration_us(mm::PICTURE_DURATION_US); }

  std::wstring request(const std::string& name, const std::wstring& payload = L"{}") {
    Memory_Buffer reply;
    manager_.dispatch(name, payload, &reply);
    return mm::reply_text(reply);
  }

  // Adds the files in order through the add worker; the final clip list.
  std::wstring add(const std::vector<fs::path>& files) {
    std::wstring payload = L"{\"count\":\"" + std::to_wstring(files.size()) + L"\",\"clips\":[";
    for (size_t i = 0; i < files.size(); ++i) {
      if (i) payload += L",";
      payload += L"{\"file_name\":\"" + wide(files[i]) + L"\",\"sort_id\":\"" + std::to_wstring(i) +
                 L"\"}";
    }
    payload += L"]}";
    const size_t before = sent().size();
    request("multimedia.add_clips", payload);
    std::wstring list;
    EXPECT_TRUE(aro::test::wait_for(
        [&] {
          return find_sent(
              before, "gui.operationcontainer.add_clip_state",
              [](const std::wstring& p) { return value(p, L"state") == L"1"; }, &list);
        },
        60s));
    return list;
  }

  std::wstring encode_start(const fs::path& folder, const std::string& name) {
    return request("multimedia.encode_start",
                   L"{\"start_pos\":\"0\",\"end_pos\":\"-1\",\"des_file_name\":\"" +
                       bo::common::to_wide(name) + L"\",\"des_file_path\":\"" + wide(folder) +
                       L"\"}");
  }

  mm::Manager manager_;
};

TEST_F(Engine_E2E, StopMidEncodeLeavesNoFile) {
  aro::test::Clip_Spec spec;
  spec.width = 320;
  spec.height = 240;
  spec.duration_s = 20.0;
  const fs::path video =
      fixture("e2e_long.mp4", [&](const fs::path& out) { return aro::test::make_clip(out, spec); });
  ASSERT_FALSE(video.empty());
  add({video});
  const fs::path folder = aro::test::make_temp_subdir("e2e-stop");
  const size_t before = sent().size();
  ASSERT_EQ(encode_start(folder, "stopped.mp4"), L"confirm");
  // Wait for the first progress report, then stop.
  ASSERT_TRUE(aro::test::wait_for(
      [&] {
        return find_sent(
            before, "gui.livewindow.encode_state",
            [](const std::wstring& p) { return value(p, L"state") == L"1"; }, nullptr);
      },
      60s));
  EXPECT_EQ(request("multimedia.encode_stop"), L"confirm");
  EXPECT_FALSE(fs::exists(folder / "stopped.mp4"));
  for (const auto& entry : fs::directory_iterator(folder)) ADD_FAILURE() << entry.path();
}

}  // namespace
