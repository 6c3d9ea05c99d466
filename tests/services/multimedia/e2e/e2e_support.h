#pragma once
// The whole engine behind the module's dispatcher, as the end-to-end tests
// drive it: requests through a Manager, notifications recorded from its host
// entry, and readers of what an encode wrote.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <mutex>
#include <vector>

#include "common/media/itransfer_live.h"
#include "services/multimedia/module/manager.h"

namespace aro::test::e2e {

namespace fs = std::filesystem;

// The host entry every test manager sends through; it records the messages.
int record(const char* message, std::intptr_t, std::intptr_t, std::intptr_t p3, std::intptr_t p4);
void clear_sent();
size_t sent_count();

// A value of a JSON payload ("<not json>" when it is none).
std::wstring value(const std::wstring& json, const wchar_t* key);
std::wstring wide(const fs::path& path);
std::string narrow(const std::wstring& text);
// A value of the first element of a list in a JSON payload ("" when none).
std::wstring json_list_value(const std::wstring& json, const wchar_t* list, const wchar_t* key);

// The first message to target after `from` whose payload satisfies pred.
bool find_sent(size_t from, const std::string& target,
               const std::function<bool(const std::wstring&)>& pred, std::wstring* payload);

struct Stream_Figures {
  bool has_video = false;
  bool has_audio = false;
  int width = 0;
  int height = 0;
  int pictures = 0;           // decoded pictures
  double video_s = 0;         // the end of the last picture
  double audio_s = 0;         // the end of the last sound packet
  double first_video_s = -1;  // time of the first picture
  double first_audio_s = -1;  // time of the first sound packet
  int video_codec = 0;
  int audio_codec = 0;
  int rotation = 0;  // degrees the pictures' display matrix turns them, 0 none
};

// Reads every packet of the file (decoding the pictures) and notes where
// each stream begins and ends.
bool read_streams(const fs::path& file, Stream_Figures& out);

// The bit rate of the file's pictures: the bytes of its first video
// stream's packets over their time (their number over the stream's frame
// rate), bits per second; 0 when the file has none.
double picture_bit_rate(const fs::path& file);

// Where the packets of the file's first video (or sound) stream lie in it,
// in the order they are read.
std::vector<int64_t> packet_positions(const fs::path& file, bool video);

// Overwrites, in place, every byte of each packet of the file's sound whose
// time lies in [from_s, to_s) with noise (or zeros), as a damaged stretch of
// a recording; the number of packets overwritten.
int damage_sound(const fs::path& file, double from_s, double to_s, bool zeros = false);

// One decoded picture of a file as 8-bit gray values (its luma plane), the
// first one at or after at_s.
struct Gray_Picture {
  int width = 0;
  int height = 0;
  double time_s = 0;
  std::vector<uint8_t> luma;
  uint8_t at(int x, int y) const { return luma[static_cast<size_t>(y) * width + x]; }
};
bool grab_picture(const fs::path& file, double at_s, Gray_Picture& out);
// The same at each of several times (in increasing order), in one reading.
bool grab_pictures(const fs::path& file, const std::vector<double>& at_s,
                   std::vector<Gray_Picture>& out);

// Where the flashes (bright middle of the picture) and the beeps (loud
// sound after a quiet stretch) begin in an encoded file, in seconds.
struct Marks {
  std::vector<double> flashes;
  std::vector<double> beeps;
};
bool find_marks(const fs::path& file, Marks& out);
double nearest(const std::vector<double>& list, double t);

// The live window's stand-in: records each preview picture's time, size, the
// grey of its middle pixel and the width of what is not black in it.
class Frame_Receiver : public ITransferLive {
 public:
  struct Shown {
    int64_t time_us = 0;
    int width = 0;
    int height = 0;
    int middle_grey = -1;
    int content_width = 0;  // from the leftmost to the rightmost pixel that is not black
  };
  void transferFrame(QImage* image, int* time) override;
  std::vector<Shown> shown();
  std::vector<int64_t> times();

 private:
  std::mutex lock_;
  std::vector<Shown> shown_;
};

// A manager with the engine running, its notifications recorded.
class Engine_Test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::wstring request(const std::string& name, const std::wstring& payload = L"{}");
  // Adds the files in order through the add worker; the final clip list.
  std::wstring add(const std::vector<fs::path>& files);
  // The ids of a clip list.
  static std::vector<int> ids_of(const std::wstring& list);
  std::wstring encode_start(const fs::path& folder, const std::string& name, int64_t start_us = 0,
                            int64_t end_us = -1);
  // The final encode state after `from`: state 0 (pts -1 and "error" on a
  // failure).
  bool wait_encode_end(size_t from, std::wstring& payload);
  // Encodes the whole project into folder/name; the final state's payload
  // ("" when none came).
  std::wstring encode(const fs::path& folder, const std::string& name, int64_t start_us = 0,
                      int64_t end_us = -1);

  // The preview's pictures go to receiver_ (off: to no one).
  void set_receiver(bool on);
  // Plays the whole project into receiver_ until the play ends (bounded),
  // then stops it; whether it ended.
  bool play_whole();

  // Outlives the engine (ended in TearDown), which may still hand it a
  // picture when a test ends early.
  Frame_Receiver receiver_;
  mev::svc::multimedia::Manager manager_;
};

}  // namespace aro::test::e2e
