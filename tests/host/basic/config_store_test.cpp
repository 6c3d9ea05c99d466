// The configuration store behind get-config, put-config and
// save-config-file: merges, broadcasts, what reaches cf.dat and when, and
// a file that survives being killed mid-save.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>
#include <vector>

#include "common/fs/data_folders.h"
#include "common/io/memory_buffer.h"
#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "host/basic/config.h"
#include "tests/host/basic/basic_test_support.h"
#include "tests/support/test_env.h"

namespace aro::test {
namespace {

using mev::svc::basic::Config;

std::filesystem::path cf_dat() {
  return std::filesystem::path(bo::utils::config_folder_utf8()) / "cf.dat";
}

std::string file_text(const std::filesystem::path& path) {
  return std::filesystem::exists(path) ? read_file(path) : std::string();
}

// The buffer's address travels as a message parameter, and the text is read as soon as send
// returns. Its length is in bytes: with 4-byte wide characters, 40 bytes are 10 characters.
std::wstring get_config(Basic_Module& module) {
  Memory_Buffer reply(nullptr, 4096, 1);
  EXPECT_EQ(module.send("internal.get-config", 0, reinterpret_cast<std::intptr_t>(&reply)), 0);
  EXPECT_EQ(reply.length() % sizeof(wchar_t), 0u);
  // A wide NUL follows the text without being counted.
  EXPECT_EQ(*reinterpret_cast<const wchar_t*>(reply.end), L'\0');
  return std::wstring(reinterpret_cast<const wchar_t*>(reply.begin),
                      reply.length() / sizeof(wchar_t));
}

class ConfigStore : public Basic_Fixture {};

TEST_F(ConfigStore, PutConfigMergesBroadcastsAndWaitsForSave) {
  Basic_Module module(host_);
  ASSERT_EQ(module.begin(), 0);
  // Every module hears the whole configuration once the store is loaded.
  auto initial = host_.messages("service-name.broadcast.put-config");
  ASSERT_EQ(initial.size(), 1u);
  EXPECT_EQ(initial[0].p3, 1001);
  EXPECT_NE(initial[0].payload.find(L"\"effect_download_status\": \"0\""), std::wstring::npos);
  host_.clear();
  const std::string before = file_text(cf_dat());

  const std::wstring change = L"{\"close_for_exit\":\"true\",\"skin_colour\":\"蓝\"}";
  // The 7 is a sender other than 1001, the number the module puts on its own broadcasts.
  EXPECT_EQ(
      module.send("internal.put-config", 0, 0, 7, reinterpret_cast<std::intptr_t>(change.c_str())),
      0);
  auto heard = host_.messages("service-name.broadcast.put-config");
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].p3, 1001);
  EXPECT_EQ(heard[0].payload, change) << "the received text, not the merged whole";
  // Compares addresses, not text: the broadcast passes on the sender's own pointer, so the text
  // has to stay alive while the modules listen.
  EXPECT_EQ(reinterpret_cast<const wchar_t*>(heard[0].p4), change.c_str());

  const std::wstring merged = get_config(module);
  EXPECT_NE(merged.find(L"\"close_for_exit\": \"true\""), std::wstring::npos);
  EXPECT_NE(merged.find(L"\"skin_colour\": \"\\u84DD\""), std::wstring::npos);
  EXPECT_EQ(file_text(cf_dat()), before) << "put-config alone writes nothing";

  // The module's own broadcast coming back is ignored; a missing text too.
  const std::wstring own = L"{\"close_for_exit\":\"false\"}";
  module.send("internal.put-config", 0, 0, 1001, reinterpret_cast<std::intptr_t>(own.c_str()));
  module.send("internal.put-config", 0, 0, 7, 0);
  // Still only the broadcast of the first put: an ignored put neither announces nor merges
  // anything.
  EXPECT_EQ(host_.count("service-name.broadcast.put-config"), 1u);
  EXPECT_NE(get_config(module).find(L"\"close_for_exit\": \"true\""), std::wstring::npos);

  EXPECT_EQ(module.send("internal.save-config-file"), 0);
  const std::string saved = file_text(cf_dat());
  EXPECT_NE(saved.find("\"close_for_exit\": \"true\""), std::string::npos);
  EXPECT_NE(saved.find("\"skin_colour\": \"\\u84DD\""), std::string::npos);
  // The mask drops the set-id and sticky bits; the rest must be exactly 0600, so neither group nor
  // others may read the file.
  EXPECT_EQ(std::filesystem::status(cf_dat()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(ConfigStore, PutsReadsAndSavesFromSeveralThreadsLoseNothing) {
  // Modules put, read and save the store from their own threads; every
  // change must reach the file whole.
  Basic_Module module(host_);
  ASSERT_EQ(module.begin(), 0);
  constexpr int kThreads = 4;
  constexpr int kPuts = 25;
  std::vector<std::thread> threads;
  // The keys run from k0_0 to k3_24, 100 in all, and no two puts share one. A key missing at the
  // end is therefore a lost update, not a matter of order.
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&module, t] {
      for (int i = 0; i < kPuts; ++i) {
        const std::wstring change = L"{\"k" + std::to_wstring(t) + L"_" + std::to_wstring(i) +
                                    L"\":\"v" + std::to_wstring(i) + L"\"}";
        // The text lives for one pass of the loop, so send must be finished with it when it
        // returns.
        module.send("internal.put-config", 0, 0, 7,
                    reinterpret_cast<std::intptr_t>(change.c_str()));
      }
    });
  }
  threads.emplace_back([&module] {
    for (int i = 0; i < 10; ++i) {
      Memory_Buffer reply(nullptr, 4096, 1);
      module.send("internal.get-config", 0, reinterpret_cast<std::intptr_t>(&reply));
      module.send("internal.save-config-file");
    }
  });
  for (auto& thread : threads) thread.join();
  // The saves above may have run before the last puts; only one made after every thread has ended
  // must hold all the keys.
  ASSERT_EQ(module.send("internal.save-config-file"), 0);
  const std::string saved = file_text(cf_dat());
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kPuts; ++i) {
      // For t = 2 and i = 7 this is "k2_7": "v7". The quote after the key keeps k2_1 from being
      // found in k2_10.
      const std::string entry = "\"k" + std::to_string(t) + "_" + std::to_string(i) + "\": \"v" +
                                std::to_string(i) + "\"";
      EXPECT_NE(saved.find(entry), std::string::npos) << entry;
    }
  }
}

TEST_F(ConfigStore, KeysNoItemKnowsSurviveTheNextSave) {
  // Written before the module begins, because that is when the store is loaded. The default of
  // works_delete_file is false, so reading true shows that the value came from this file.
  write_file(cf_dat(), "{\n    \"foreign\": \"kept\",\n    \"works_delete_file\": \"true\"\n}\n");
  {
    Basic_Module module(host_);
    ASSERT_EQ(module.begin(), 0);
    const std::wstring text = get_config(module);
    EXPECT_NE(text.find(L"\"foreign\": \"kept\""), std::wstring::npos);
    EXPECT_NE(text.find(L"\"works_delete_file\": \"true\""), std::wstring::npos);
    EXPECT_NE(text.find(L"\"upgrade_recommend_last_check\": \"0\""), std::wstring::npos);
  }
  // Stopping the module wrote the file back.
  const std::string saved = file_text(cf_dat());
  EXPECT_NE(saved.find("\"foreign\": \"kept\""), std::string::npos);
  // This key was not in the file written above, so finding it proves that the file was rewritten
  // with the defaults filled in.
  EXPECT_NE(saved.find("\"user_guide_switch\": \"1111\""), std::string::npos);
}

TEST_F(ConfigStore, AbsentKeysReadAsTheirDefaultsAndWorkFoldersAreMade) {
  write_file(cf_dat(), "{\"autorun\": \"false\"}");
  Basic_Module module(host_);
  ASSERT_EQ(module.begin(), 0);
  const std::wstring text = get_config(module);
  EXPECT_NE(text.find(L"\"works_delete_file\": \"false\""), std::wstring::npos);
  EXPECT_NE(text.find(L"\"first_time_run\": \"true\""), std::wstring::npos);
  for (const char* folder : {"图片MV", "美化视频", "剪切视频", "拼接视频", "剪辑视频"})
    EXPECT_TRUE(std::filesystem::is_directory(temp_dir() / "works" / folder)) << folder;
}

TEST_F(ConfigStore, PutConfigLogLineHidesSecrets) {
  bo::common::Log_Manager log;
  log.set_sinks(bo::common::MEM);
  log.set_mask(0xF);
  bo::common::install_log(&log, false);
  {
    Basic_Module module(host_);
    ASSERT_EQ(module.begin(), 0);
    const std::wstring change =
        L"{\"user_name\":\"alice\",\"user_pwd\":\"hunter2\",\"Access_Token\":\"tok-123\","
        L"\"site_password\":\"pw-9\",\"client_secret\":\"sec-7\"}";
    module.send("internal.put-config", 0, 0, 7, reinterpret_cast<std::intptr_t>(change.c_str()));
    // Text that does not parse has no keys to pick secrets out by, yet hunter3 must not reach the
    // log either.
    module.send("internal.put-config", 0, 0, 7,
                reinterpret_cast<std::intptr_t>(L"not json, user_pwd=hunter3"));
  }
  bo::common::install_log(nullptr, false);
  const std::string text = log.memory_text();
  // Shows that the line was logged and that harmless values stay readable; on an empty log the
  // search for secrets below would pass without proving anything.
  EXPECT_NE(text.find("alice"), std::string::npos);
  EXPECT_NE(text.find("***"), std::string::npos);
  for (const char* secret : {"hunter2", "tok-123", "pw-9", "sec-7", "hunter3"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

// Without the simulator's fixture: a child forked from a process whose
// other threads may hold the allocator's locks can hang in it (the address
// checker's allocator is not locked around a fork), and the file needs none
// of them.
class ConfigStoreFile : public ::testing::Test {};

// A child saves the store in a loop and is killed at a random moment; every
// time, what is left is a whole file of one of the values it wrote.
TEST_F(ConfigStoreFile, SavesKilledAtAnyMomentLeaveAReadableFile) {
  // The fork gives each child its own copy of the opened store. What a child puts never reaches
  // the parent's copy, so the parent can learn of it only through the file.
  Config& config = Config::instance();
  config.open();
  std::mt19937 random(12345);
  for (int round = 0; round < 12; ++round) {
    int progress[2];
    ASSERT_EQ(::pipe(progress), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(progress[0]);
      std::wstring padding(4000, L'x');  // a file of more than one page
      // The loop has no end of its own: the child leaves by the kill, or by _exit if the pipe
      // fails, and never returns into the test runner it was copied from.
      for (unsigned i = 0;; ++i) {
        config.put(
            L"{\"effect_file_md5\":\"" + std::to_wstring(i) + L"\",\"pad\":\"" + padding + L"\"}",
            true);
        config.save_file();
        // Sent only after save_file has returned, so each byte in the pipe stands for a finished
        // save.
        const char tick = 1;
        if (::write(progress[1], &tick, 1) != 1) ::_exit(1);
      }
    }
    ::close(progress[1]);
    const int saves = 1 + static_cast<int>(random() % 8);
    char tick;
    // Waits for 1 to 8 finished saves. The child does not wait for its reader, so the kill may
    // fall anywhere in a later save. With the parent's writing end closed, a child that dies early
    // makes read return 0, which fails the test instead of hanging it.
    for (int i = 0; i < saves; ++i) ASSERT_EQ(::read(progress[0], &tick, 1), 1);
    ::kill(child, SIGKILL);
    // The child is reaped before the file is read, so it can no longer be writing.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(progress[0]);

    Config& reread = Config::instance();
    reread.open();
    std::wstring md5;
    ASSERT_TRUE(reread.item_text(L"effect_file_md5", md5)) << "round " << round;
    EXPECT_FALSE(md5.empty()) << "round " << round;
    std::wstring pad;
    ASSERT_TRUE(reread.item_text(L"pad", pad)) << "round " << round;
    EXPECT_EQ(pad.size(), 4000u) << "round " << round;
  }
}

}  // namespace
}  // namespace aro::test
