#pragma once
// The journey fixture: each test starts the real program (program.h) on the
// process's private X display, with a fresh home and a fresh simulator
// journal, and ends it afterwards. When a test fails, the screen is saved
// (screen.png), the shown widgets listed (screen.txt) and the program's log
// kept, in journey-failures/<Suite>.<Test>/ under the build folder; the
// failure message says where.
//
//   class PhotoJourney : public aro::journey::Journey {};
//
//   TEST_F(PhotoJourney, AddsPhotosThroughTheFileDialog) {
//     const auto photo = media().image("a.jpg");
//     app().click("QNavigationWnd_btnDynamicPhoto");
//     app().click("text=添加");
//     app().choose_files({photo});
//     app().wait_until("the strip shows the photo", [&] { ... });
//     EXPECT_EQ(probe(saved).video_streams(), 1);    // media_checks.h
//   }
//
// A test that needs other settings or arguments overrides options().
// Steps throw Journey_Error; GoogleTest reports it as the test's failure.
// After each test the program is stopped as a desktop's logout stops it
// (SIGTERM): a crash, a hang or an exit status other than 0 fails the test
// too (Program::ending_fault).
// A journey ends by its own limit before ctest's time-out would kill it,
// its screen and log kept as for a failure (time_limit.h), and leaves
// nothing on the machine however its process ends (sweeper.h).

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/journeys/driver/media_checks.h"
#include "tests/journeys/driver/program.h"
#include "tools/sitesim/site_sim.h"

namespace aro::journey {

// Options whose desktop opener (xdg-open) is a script in `folder` that
// writes each request to `record` instead of opening anything; without a
// session bus nothing else opens folders or files either.
Program_Options recording_opener(const fs::path& folder, const fs::path& record);
// What the recording opener was given, one a line, file URLs turned back
// into paths.
std::string opened_paths(const fs::path& record);

class Journey : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // What the program starts with; the default is no arguments and the
  // simulator's addresses.
  virtual Program_Options options() { return {}; }

  Program& app() { return *program_; }
  // The journey's own folder (media made for it, files it saves).
  const fs::path& folder() const { return folder_; }
  // Media made for this journey in its folder (media_checks.h).
  Media_Maker& media() { return *media_; }
  // The simulator every journey talks to, with its records of requests.
  static sitesim::Site_Sim& sim();

  // Makes a photo slide-show of two photos and saves it under name, as a
  // person does; returns when the save-completed window shows.
  void save_photo_show(const std::string& name);

 private:
  void save_failure();
  static fs::path failure_path();
  fs::path failure_folder(bool fresh);

  fs::path folder_;
  std::unique_ptr<Program> program_;
  std::unique_ptr<Media_Maker> media_;
};

}  // namespace aro::journey
