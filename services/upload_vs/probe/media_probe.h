#pragma once
// The quality class under which the site treats an upload: the file is
// probed with the ffmpeg tool, duration, picture size, video codec and bit
// rate are read from its report, and two quality profiles decide between
// "hd2" (high), "mp4" (standard) and "flv" (low).

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace bo::svc::upload {

struct Probe_Record {
  int width = 0;
  int height = 0;
  int duration = 0;         // whole seconds
  std::string video_codec;  // first word of the video stream description
  int64_t bitrate = 0;      // bits per second
  std::string file;
  std::string report;  // everything the tool wrote
};

struct Quality_Profile {
  int width = 0;
  int height = 0;
  int duration = 0;
  std::map<std::string, int64_t> min_bitrate;  // per video codec
};

// Reads a profile text "{duration|30}{width|600}{bitrate|h264=1000000,...}"
// into profile: the codec map is emptied first; sizes and duration keep
// their values unless the text sets them; values that are not whole numbers
// are ignored.
void load_profile(const std::string& text, Quality_Profile& profile);

// Fills the record's numbers from its report (lines may end with "\r" or
// "\n"). A missing bit rate is computed from the file's size when the
// duration is known.
void parse_probe_report(Probe_Record& probe);

bool profile_accepts(const Quality_Profile& profile, const Probe_Record& probe);
// "hd2" when the second profile accepts, else "mp4" when the first does,
// else "flv".
std::string decide_quality(const Probe_Record& probe, const Quality_Profile& first,
                           const Quality_Profile& second);

// Runs "ffmpeg -hide_banner -nostdin -i <file>" (from the ffmpeg folder
// setting, else PATH) at a lower priority and reads both its output
// streams into the report. The tool is bounded by its own work, not by
// the clock, so a busy machine that slows it down does not end it: it is
// killed once it has used limit_ms of processor time, or when its
// processor time stood still for limit_ms (it waits for what does not
// come); *overran is set then. 0 when the report was read, -1 when the
// tool could not run or was killed. started learns the tool's pid.
int probe_video_file(Probe_Record& probe, int limit_ms, bool* overran = nullptr,
                     const std::function<void(int pid)>& started = {});

// The two profiles of the service and the whole probe-and-decide step.
// Each probe is bounded by the setting upload_probe_timeout_ms (see
// probe_video_file); a stop ends those that run.
class Media_Prober {
 public:
  void load_profiles(const std::string& first_text, const std::string& second_text);

  struct Outcome {
    std::string format;    // "hd2", "mp4" or "flv"; "flv" when the tool gives nothing usable
    bool overran = false;  // the tool passed its limit and was ended
    bool cut = false;      // a stop ended the tool
  };
  Outcome probe(const std::string& file);
  // Ends every probe that runs, and each one that starts until allow().
  void cut_all();
  void allow();

 private:
  std::mutex lock_;
  Quality_Profile first_;
  Quality_Profile second_;
  std::set<int> tools_;  // pids of the tools that run
  bool cutting_ = false;
};

}  // namespace bo::svc::upload
