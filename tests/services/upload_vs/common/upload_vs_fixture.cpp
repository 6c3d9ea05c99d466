/*
 * Drives the upload plug-in by sending it messages through one harness shared by the whole
 * process, and turns the messages it sends back into values a test can compare. SetUp writes the
 * settings, makes a new user, logs in and sends a first packet, in that order, so each test begins
 * with its own task folder. Notifications collect in the harness; catch_up parses the new ones
 * into packets_ and states_, from which the query and wait helpers answer. Waiting is active:
 * pulse_until sends a pulse before each look at the condition.
 */
#include "tests/services/upload_vs/common/upload_vs_fixture.h"

#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <random>
#include <thread>

#include "common/io/memory_buffer.h"
#include "common/stat/stat_record.h"
#include "tests/support/test_env.h"

namespace aro::test {
namespace {

// Counts the users of this process; together with the process id it gives each test a user id, and
// so a task folder, of its own.
std::atomic<int> g_user{0};

}  // namespace

// Covers both kinds of quotes because add_packet puts values into single-quoted attributes. It
// goes through the input and not the output, so the ampersand of an inserted entity is not escaped
// again.
std::string xml_attr(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Runs before the first SetUp, which is what loads the plug-in. The final 0 lets a value already
// in the environment win over FAST_TIMING.
void Upload_Vs_Fixture::SetUpTestSuite() {
  // Read once, when the plug-in's controller is made.
  ::setenv("ARO_UPLOAD_VS_TIMING", FAST_TIMING, 0);
}

// Loads the plug-in on the first call and keeps it until the process ends. Without it no test can
// run, so a failed load aborts. The readers copy the message content into the record, and catch_up
// later parses that copy.
Plugin_Harness& Upload_Vs_Fixture::harness() {
  static Plugin_Harness* h = [] {
    auto* made = new Plugin_Harness();
    if (made->load(ARO_UPLOAD_VS_PLUGIN) != 0) std::abort();
    made->set_reader("service-name.gui.upload-vs", [](Recorded_Message* m) {
      const auto* buffer = reinterpret_cast<const Memory_Buffer*>(m->p1);
      if (buffer) m->bytes = buffer->str();
      if (m->p3) m->target = reinterpret_cast<const char*>(m->p3);
    });
    made->set_reader("service-name.basic.put-config", [](Recorded_Message* m) {
      const auto* buffer = reinterpret_cast<const Memory_Buffer*>(m->p1);
      if (buffer) m->bytes = buffer->str();
    });
    return made;
  }();
  return *h;
}

void Upload_Vs_Fixture::SetUp() {
  Sitesim_Fixture::SetUp();
  use_settings({});
  // Drops what the initialisation in use_settings may have caused, so the test sees messages from
  // its own login onwards.
  harness().clear();
  user_id_ = "user" + std::to_string(::getpid()) + "_" + std::to_string(++g_user);
  dir_ = make_temp_subdir("upload_vs");
  login(1);
  // The first packet links the window layer.
  send_packet(packet("upload.init-check"));
}

namespace {

// The files the tests upload are random bytes the ffmpeg tool cannot make
// out; its stand-in says so at once, where the real tool, at its lower
// priority, waits long for a turn on a busy machine.
std::string quick_tool_folder() {
  // Made once per process and then shared. The script needs the execute permission set below, as a
  // newly written file does not carry it.
  static const std::string folder = [] {
    const auto made = make_temp_subdir("quick_ffmpeg");
    write_file(made / "ffmpeg", "#!/bin/sh\necho 'Invalid data found when processing input'\n");
    std::filesystem::permissions(made / "ffmpeg", std::filesystem::perms::owner_all);
    return made.string();
  }();
  return folder;
}

}  // namespace

// Starts from the defaults on each call, so settings of an earlier call do not linger. Extras are
// entered last and win: passing only upload_give_up_ms leaves the time-out at IO_TIMEOUT_MS. The
// file must be written before the init message that has it read.
void Upload_Vs_Fixture::use_settings(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> all{{"upload_io_timeout_ms", std::to_string(IO_TIMEOUT_MS)},
                                         {"upload_give_up_ms", std::to_string(GIVE_UP_MS)},
                                         {"ffmpeg_folder", quick_tool_folder()}};
  for (const auto& [key, value] : extra) all[key] = value;
  write_settings(all);
  // The plug-in reads them again when it is initialised.
  harness().send("internal.init");
}

// Stops the service while the user is still logged in, then logs out and empties the harness
// before the base fixture takes its own part down.
void Upload_Vs_Fixture::TearDown() {
  harness().send("internal.stop");
  login(3);
  harness().clear();
  Sitesim_Fixture::TearDown();
}

// Builds the login data anew, with a token for state 1 and an empty one for other states.
// access_token_ is read here, so a test that changes it must log in again for the change to count.
void Upload_Vs_Fixture::login(int state) {
  login_info_ = Login_Info();
  login_info_.login_state = state;
  login_info_.user_name = "tester";
  login_info_.user_id = user_id_;
  login_info_.access_token = state == 1 ? access_token_ : "";
  harness().send("internal.login-state", 0, 0, 0, reinterpret_cast<std::intptr_t>(&login_info_));
}

std::string Upload_Vs_Fixture::send_packet(const std::string& text, int* result) {
  Memory_Buffer reply;
  // The text lives as long as the connection word the service keeps.
  static thread_local std::string kept;
  // Each thread has its own copy, and the pointer passed on is good until that thread sends its
  // next packet.
  kept = text;
  const int r = harness().send("internal.xml", 0, reinterpret_cast<std::intptr_t>(&reply), 0,
                               reinterpret_cast<std::intptr_t>(kept.c_str()));
  if (result) *result = r;
  return reply.str();
}

std::string Upload_Vs_Fixture::packet(const std::string& method, const std::string& d) {
  return "<p><k>" + std::to_string(next_k_++) + "</k><s>" + method + "</s><d>" +
         (d.empty() ? "<a>a</a>" : d) + "</d></p>";
}

// Writes the same request in two forms, with values as attributes or as child elements. The title
// is the file name without its last extension, so a.b.mp4 becomes a.b.
std::string Upload_Vs_Fixture::add_packet(const std::vector<std::string>& files, bool as_elements) {
  std::string items;
  for (const std::string& f : files) {
    if (as_elements) {
      items += "<item><category>TV</category><copyright>original</copyright><description>about " +
               xml_attr(f) + "</description><file>" + xml_attr(f) +
               "</file><public>all</public><share>1</share><tags>t1,t2</tags><title>" +
               xml_attr(std::filesystem::path(f).stem().string()) + "</title></item>";
    } else {
      items += "<item file='" + xml_attr(f) + "' title='" +
               xml_attr(std::filesystem::path(f).stem().string()) +
               "' description='about it' tags='t1,t2' category='TV' copyright='original' "
               "public='all' share='1'/>";
    }
  }
  return packet("upload.addupload", "<videos>" + items + "</videos>");
}

// An unreadable reply and one without a "videos" list both give an empty result, so a test that
// needs the difference must call send_packet itself.
std::vector<Command_Packet_Entry> Upload_Vs_Fixture::add(const std::vector<std::string>& files,
                                                         bool as_elements) {
  Command_Packet reply;
  if (!Command_Packet::parse_text(send_packet(add_packet(files, as_elements)), reply)) return {};
  auto it = reply.lists.find("videos");
  return it == reply.lists.end() ? std::vector<Command_Packet_Entry>{} : it->second.entries;
}

// Takes "100" as the code of an accepted file; any other code, or a reply with more or fewer items
// than one, gives an empty id.
std::string Upload_Vs_Fixture::add_one(const std::string& file) {
  auto items = add({file});
  if (items.size() != 1 || items[0].value("errorcode") != "100") return {};
  return items[0].value("id");
}

void Upload_Vs_Fixture::catch_up() {
  std::size_t clears = 0;
  std::vector<Recorded_Message> fresh = harness().messages_from(seen_messages_, &clears);
  // A clear makes the old position meaningless: with five messages seen, then a clear and three
  // new ones, reading from five would miss all three. So everything kept is dropped and read again
  // from the start.
  if (clears != seen_clears_) {
    seen_clears_ = clears;
    seen_messages_ = 0;
    packets_.clear();
    states_.clear();
    fresh = harness().messages_from(0, &clears);
  }
  // Counts the messages skipped below as well, or the position would fall behind and packets would
  // be entered twice.
  seen_messages_ += fresh.size();
  for (const Recorded_Message& m : fresh) {
    if (m.name != "service-name.gui.upload-vs") continue;
    Command_Packet p;
    if (!Command_Packet::parse_text(m.bytes, p)) continue;
    packets_.emplace_back(p.s, m.bytes);
    if (p.s != "upload.updateupload") continue;
    auto it = p.lists.find("states");
    if (it == p.lists.end()) continue;
    for (const auto& e : it->second.entries) states_.push_back({e.attributes});
  }
}

std::vector<std::string> Upload_Vs_Fixture::packets_named(const std::string& name) {
  catch_up();
  std::vector<std::string> out;
  for (const auto& [method, text] : packets_) {
    if (method == name) out.push_back(text);
  }
  return out;
}

std::vector<Reported_State> Upload_Vs_Fixture::reported_states() {
  catch_up();
  return states_;
}

// Runs through to the end without a break, so the latest report of the task wins.
std::string Upload_Vs_Fixture::last_status(const std::string& id) {
  catch_up();
  std::string status;
  for (const Reported_State& s : states_) {
    if (s.value("id") == id) status = s.value("status");
  }
  return status;
}

// Looks through all reports and not just the latest, so a status that was passed quickly, or was
// reported before the call, still counts. looked remembers the position between rounds and goes
// back to 0 when a clear has made the list shorter.
bool Upload_Vs_Fixture::wait_status(const std::string& id, const std::string& status,
                                    std::chrono::milliseconds timeout) {
  std::size_t looked = 0;
  bool seen = false;
  return pulse_until(
      [&] {
        catch_up();
        if (looked > states_.size()) looked = 0;
        for (; looked < states_.size() && !seen; ++looked) {
          seen = states_[looked].value("id") == id && states_[looked].value("status") == status;
        }
        return seen;
      },
      timeout);
}

bool Upload_Vs_Fixture::pulse_until(const std::function<bool()>& pred,
                                    std::chrono::milliseconds timeout) {
  return wait_for(
      [&] {
        harness().send("internal.pulse");
        return pred();
      },
      timeout);
}

// The same seed gives the same bytes on each run, one draw per byte, so a shorter file is the
// beginning of a longer one with that seed. Files that must differ in content need different
// seeds.
std::filesystem::path Upload_Vs_Fixture::make_file(const std::string& name, std::size_t bytes,
                                                   uint32_t seed) {
  std::mt19937 gen(seed);
  std::string data(bytes, '\0');
  for (char& c : data) c = static_cast<char>(gen() & 0xff);
  const auto path = dir_ / name;
  write_file(path, data);
  return path;
}

// Follows XDG_DATA_HOME and the user id of the current test; with the variable unset the path is
// relative.
std::filesystem::path Upload_Vs_Fixture::task_folder() const {
  const char* data = std::getenv("XDG_DATA_HOME");
  return std::filesystem::path(data ? data : "") / "Aro" / "upload" / user_id_;
}

// A file that does not exist reads as an empty text, the same as an empty file.
std::string Upload_Vs_Fixture::read_task_file(const std::string& name) const {
  const auto path = task_folder() / name;
  return std::filesystem::exists(path) ? read_file(path) : std::string();
}

// The plug-in fills the buffer during the send, and the records are parsed from it afterwards into
// pairs of name and line.
std::vector<std::pair<std::string, std::string>> Upload_Vs_Fixture::collect_stats() {
  Memory_Buffer buffer;
  harness().send("internal.collect-stat", 0, reinterpret_cast<std::intptr_t>(&buffer));
  std::vector<bo::common::Stat_Record> records;
  bo::common::read_stat_records(buffer.begin, buffer.length(), &records);
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& r : records) out.emplace_back(r.name, r.line);
  return out;
}

// Gives a default record unless the store holds exactly one upload, so two uploads look the same
// as none.
sitesim::site1::Upload_Record Upload_Vs_Fixture::only_upload() {
  auto all = sitesim::site1::upload_store().all();
  return all.size() == 1 ? all[0] : sitesim::site1::Upload_Record();
}

}  // namespace aro::test
