#include "tests/journeys/driver/journey.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include <QUrl>

#include "tests/journeys/driver/last_words.h"
#include "tests/journeys/driver/sweeper.h"
#include "tests/journeys/driver/time_limit.h"
#include "tests/support/sitesim_fixture.h"
#include "tests/support/test_env.h"
#include "tests/support/xvfb_display.h"

namespace aro::journey {
namespace {

// One display for the test process; the journeys of one process take turns.
// A display that does not start fails the journey that asked for it,
// saying why.
const std::string& display() {
  static aro::test::Xvfb_Display xvfb;
  std::string why;
  if (!xvfb.start(&why)) throw Journey_Error("no X display: " + why);
  return xvfb.display();
}

fs::path failures_folder() {
  const char* chosen = std::getenv("ARO_JOURNEY_FAILURES");
  return chosen ? fs::path(chosen) : fs::path(JOURNEY_FAILURES_DIR);
}

// The process's folder and shared block go however the process ends.
void sweep_the_process() {
  static const bool told = [] {
    if (!std::getenv("ARO_KEEP_TEST_DIR")) sweep_folder(aro::test::temp_dir());
    sweep_block(aro::test::private_block_name());
    return true;
  }();
  (void)told;
}

}  // namespace

Program_Options recording_opener(const fs::path& folder, const fs::path& record) {
  const fs::path bin = folder / "bin";
  fs::create_directories(bin);
  // The record appears whole or not at all (put in place by a rename): a
  // journey waits for it to exist and then reads it.
  const std::string r = record.string();
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\n{ cat '" << r
                                  << "' 2>/dev/null; echo \"$@\"; } > '" << r << ".$$' && mv -f '"
                                  << r << ".$$' '" << r << "'\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  Program_Options o;
  const char* path = std::getenv("PATH");
  o.environment["PATH"] = bin.string() + ":" + (path ? path : "/usr/bin:/bin");
  o.environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (folder / "no-bus").string();
  return o;
}

std::string opened_paths(const fs::path& record) {
  std::ifstream in(record);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    const QUrl url(QString::fromStdString(line));
    out += (url.isLocalFile() ? url.toLocalFile().toStdString() : line) + "\n";
  }
  return out;
}

sitesim::Site_Sim& Journey::sim() { return aro::test::shared_sitesim(); }

void Journey::SetUp() {
  sweep_the_process();
  sim().reset();
  folder_ = aro::test::make_temp_subdir("journey");
  media_ = std::make_unique<Media_Maker>(folder_ / "media");
  fs::create_directories(folder_ / "media");
  program_ = std::make_unique<Program>(folder_, display());
  const std::vector<fs::path> kept = {program_->log_file(), program_->output_file()};
  Time_Limit::start_journey(failure_path(), kept);
  Last_Words::journey_started(failure_path().filename().string(), kept);
  program_->start(options());
}

void Journey::save_photo_show(const std::string& name) {
  const fs::path photo1 = media().image("a.jpg");
  const fs::path photo2 = media().colour_image("b.jpg", "0x3070c0");
  app().click("QNavigationWnd_btnDynamicPhoto");
  app().click("mv_add_Qinitialise");
  app().choose_files({photo1, photo2});
  app().wait_gone("mv_add_Qinitialise");
  app().click("photoWnd_QOperationContainer/btnSave_QContainer");
  app().type_into("class=QPhotoSaveWnd/class=CustomizeLineEdit&nth=0", name);
  app().click("class=QPhotoSaveWnd/btnOK_buttom");
  app().wait_shown("btnEditAgain_QMvSaveCompletedWnd", std::chrono::seconds(120));
}

void Journey::TearDown() {
  if (program_) {
    if (HasFailure()) save_failure();
    // However the journey went, the program must end well: a crash, a hang
    // or a failed stop fails it.
    program_->stop();
    const std::string fault = program_->ending_fault();
    if (!fault.empty()) {
      const fs::path out = failure_folder(false);
      std::error_code ec;
      fs::copy_file(program_->log_file(), out / "Aro.log", fs::copy_options::overwrite_existing,
                    ec);
      fs::copy_file(program_->output_file(), out / "aro.out", fs::copy_options::overwrite_existing,
                    ec);
      ADD_FAILURE() << "Aro did not end well: " << fault << " (its log is kept in " << out.string()
                    << ")\n"
                    << program_->log_tail(30);
    }
  }
  program_.reset();
  media_.reset();
  sim().reset();
  Time_Limit::end_journey();
  Last_Words::journey_ended();
}

// Where this journey's failure is kept beside the build.
fs::path Journey::failure_path() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return failures_folder() / (std::string(info->test_suite_name()) + "." + info->name());
}

// The folder kept beside the build for this journey's failure (emptied
// first when fresh).
fs::path Journey::failure_folder(bool fresh) {
  const fs::path out = failure_path();
  std::error_code ec;
  if (fresh) fs::remove_all(out, ec);
  fs::create_directories(out, ec);
  return out;
}

// What the screen showed when the journey failed, kept beside the build.
void Journey::save_failure() {
  const fs::path out = failure_folder(true);
  std::error_code ec;
  std::string screen;
  try {
    if (program_->running()) {
      fs::copy_file(program_->screenshot("failure-screen"), out / "screen.png", ec);
      screen = program_->windows_text() + "\n" + program_->screen_text();
    }
  } catch (const Journey_Error& e) {
    screen = std::string("(the screen could not be read: ") + e.what() + ")\n";
  }
  std::ofstream(out / "screen.txt") << screen;
  fs::copy_file(program_->log_file(), out / "Aro.log", ec);
  fs::copy_file(program_->output_file(), out / "aro.out", ec);
  ADD_FAILURE() << "What the screen showed (kept in " << out.string() << "):\n"
                << screen << program_->log_tail(30);
}

}  // namespace aro::journey
