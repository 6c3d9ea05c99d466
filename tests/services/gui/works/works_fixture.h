#pragma once
// What the works screens' tests share: a private data folder per test (its
// own "saved" folder and Works.db), a host entry that keeps the basic
// service's configuration in memory and records every message, the
// runners of the works page replaced by recorders, and a wait that keeps
// the Qt event loop turning.

#include <gtest/gtest.h>

#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "services/gui/works/db/works_info.h"

namespace works_test {

// The configuration the fake basic service holds (wide keys and values).
std::map<std::wstring, std::wstring>& config();
// A wide path as the file system takes it (UTF-8, whatever the locale).
std::filesystem::path fs_path(const std::wstring& path);
// Names of the messages sent through the host entry, in order.
std::vector<std::string> sent_messages();
// The targets of the service requests sent ("upload_pl.refresh", ...), in
// order, with their payloads (UTF-8 for wide ones).
std::vector<std::pair<std::string, std::string>> sent_requests();

class Works_Screen_Test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path saved() const;
  // Stores a work of the kind whose file exists (bytes long) in the saved
  // folder; name is the display name.
  WorksInfo store_work(int kind, const std::wstring& name, const std::wstring& date,
                       int64_t size = 16, int64_t duration = 1'000'000);
  // uuids stored for the kind, as the database holds them.
  std::vector<std::wstring> stored_uuids(int kind);

  std::vector<QString> prompts_;
  // What the confirmation runner does: the answer and whether to check
  // the box; the hook runs while the box is "open".
  int confirm_answer_ = 1;
  int confirm_check_ = -1;  // -1 leaves the box as it was
  std::function<void()> while_confirming_;
  std::vector<bool> boxes_checked_;  // the box's state as it was shown
  std::vector<QString> folders_shown_;
  std::vector<QString> files_opened_;
  bool open_result_ = true;
  std::function<bool(const QString&)> remover_;

  // The upload pages' runners: every modal dialog run (its class name, and
  // for the second site's form "SelectVideoDialog:<path>"), every warning
  // box text (answered with warning_answer_), every address opened.
  std::vector<std::string> dialogs_;
  std::vector<QString> warnings_;
  int warning_answer_ = 1;
  std::vector<QString> urls_;

 private:
  std::filesystem::path home_;
};

// Turns the event loop until pred holds or the time-out passes.
bool qt_wait(const std::function<bool()>& pred,
             std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace works_test
