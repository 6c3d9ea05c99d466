// The task files of a user across log-ins: the lists are loaded with the
// log-in, a log-out writes them back whole, and another account's log-in
// changes neither user's files.

#include <gtest/gtest.h>

#include "common/text/text_convert.h"
#include "tests/services/upload_pl/support/upl_fixture.h"
#include "tests/support/test_env.h"

namespace aro::test::upl {
namespace {

using bo::common::to_wide;

class Accounts : public Upload_Fixture {
 protected:
  std::vector<std::string> saved_ids(const std::filesystem::path& file) {
    std::vector<std::string> ids;
    for (const Entry& e : entries_of(to_wide(aro::test::read_file(file)))) {
      ids.push_back(e.count("id") ? e.at("id") : e.at("item_id"));
    }
    return ids;
  }
  std::vector<std::string> loaded_ids() {
    std::vector<std::string> ids;
    for (const auto& m : sent("service-name.gui.uploading-load")) {
      for (const Entry& e : entries_of(m.payload)) ids.push_back(e.at("id"));
    }
    return ids;
  }
  void write_corpus(const std::filesystem::path& folder, const std::string& name) {
    write_file(folder / (name.rfind("uploading", 0) == 0 ? "uploading" : "uploaded"),
               aro::test::read_file(std::filesystem::path(ARO_UPL_CORPUS) / name));
  }
  bool exists_in_list(const std::filesystem::path& file) {
    return value_of(command("check_exist_upload",
                            L"{\"file_path\":\"" + to_wide(file.string()) + L"\"}"),
                    "is_exist") == "true";
  }
};

TEST_F(Accounts, ALogInLoadsTheTasksAndALogOutNeverEmptiesTheirFiles) {
  // The program starts again with tasks and finished uploads on disk.
  log_out();
  write_corpus(task_folder(), "uploading_good");
  write_corpus(task_folder(), "uploaded_good");
  h.clear();
  log_in();
  EXPECT_EQ(loaded_ids(), (std::vector<std::string>{"101", "102"}));
  ASSERT_EQ(sent("service-name.gui.uploaded-load").size(), 1u);
  EXPECT_EQ(entries_of(sent("service-name.gui.uploaded-load")[0].payload).size(), 3u);

  log_out();
  // A command of the family after the log-out saves no list of nobody's.
  command("noop");
  command("stop", L"{\"all\":\"1\"}");
  EXPECT_EQ(saved_ids(task_folder() / "uploading"), (std::vector<std::string>{"101", "102"}));
  EXPECT_EQ(saved_ids(task_folder() / "uploaded").size(), 3u);
}

TEST_F(Accounts, AFinishedUploadJoinsTheFinishedUploadsOfEarlierRuns) {
  log_out();
  write_corpus(task_folder(), "uploaded_good");
  log_in();
  const int id = add(make_file("joined.mp4", 262144, 91));
  ASSERT_TRUE(pulse_until_state(id, 2));
  pulse();
  command("noop");
  const auto items = saved_ids(task_folder() / "uploaded");
  EXPECT_EQ(items.size(), 4u);
  EXPECT_NE(std::find(items.begin(), items.end(), item_id_of(id)), items.end());
}

TEST_F(Accounts, AnotherAccountsLogInKeepsBothAccountsTasks) {
  // The first account's task runs, its pieces crawling.
  sim().set_value("site2.fault.piece", "kind=delay;delay=5000");
  const auto first_file = make_file("first.mp4", 2 * 262144, 92);
  const int first = add(first_file);
  ASSERT_TRUE(pulse_until_state(first, 1));
  const std::filesystem::path first_folder = task_folder();
  const std::string first_uid = uid;

  // The second account has tasks of its own and logs in without a log-out.
  uid = first_uid + "b";
  write_corpus(task_folder(), "uploading_good");
  h.clear();
  log_in();
  EXPECT_EQ(loaded_ids(), (std::vector<std::string>{"101", "102"}));
  EXPECT_FALSE(exists_in_list(first_file));
  command("noop");
  EXPECT_EQ(saved_ids(task_folder() / "uploading"), (std::vector<std::string>{"101", "102"}));
  EXPECT_EQ(saved_ids(first_folder / "uploading"),
            (std::vector<std::string>{std::to_string(first)}));

  // Back to the first account: its task comes back and finishes.
  const std::filesystem::path second_folder = task_folder();
  uid = first_uid;
  sim().set_value("site2.fault.piece", "");
  h.clear();
  log_in();
  EXPECT_EQ(loaded_ids(), (std::vector<std::string>{std::to_string(first)}));
  ASSERT_TRUE(pulse_until_state(first, 2));
  EXPECT_EQ(sha256_of(sim().value("site2.file." + item_id_of(first))), sha256_of(first_file));
  command("noop");
  EXPECT_EQ(saved_ids(second_folder / "uploading"), (std::vector<std::string>{"101", "102"}));
}

}  // namespace
}  // namespace aro::test::upl
