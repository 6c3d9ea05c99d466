/*
 * Plays the host's part for the upload plug-in and turns what it sends back into text that tests
 * can compare. SetUp writes the settings, loads the plug-in, installs the reader and the user
 * service's answer, and only then logs in. After that, commands and pulses go in through h, and
 * the results come out of the messages h has recorded, parsed from JSON into entries. The waiting
 * helpers send a pulse before each check, and they judge a task by its newest recorded update. The
 * uid ties a test to its own task folder, and settings gathers the overrides of the whole test.
 */
#include "tests/services/upload_pl/support/upl_fixture.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "common/fs/data_folders.h"
#include "common/fs/digest.h"
#include "common/io/memory_buffer.h"
#include "common/text/text_convert.h"
#include "tests/support/test_env.h"

namespace aro::test::upl {
namespace {

namespace pt = boost::property_tree;

// Counts the users within one process; SetUp joins it to the process id, so tests running in
// parallel processes get different users too.
std::atomic<int> g_user_counter{0};

// The buffer's length is in bytes, so it is divided by the size of a wide character and an
// incomplete last one is dropped. No terminator is needed; null or empty gives an empty text.
std::wstring buffer_text(const Memory_Buffer* b) {
  if (b == nullptr) return {};
  const std::size_t chars = b->length() / sizeof(wchar_t);
  std::wstring text(chars, L'\0');
  if (chars) std::memcpy(text.data(), b->begin, chars * sizeof(wchar_t));
  return text;
}

bool parse(const std::wstring& json, pt::ptree& tree) {
  try {
    std::istringstream in(bo::common::to_utf8_string(json));
    pt::read_json(in, tree);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

const char* plugin_file() { return ARO_UPLOAD_PL_PLUGIN; }

void answer_user_id(Memory_Buffer* reply, const std::string& uid) {
  if (reply == nullptr) return;
  const std::wstring text = L"{\"user_id\":\"" + bo::common::to_wide(uid) + L"\"}";
  // The terminator is appended and then taken out of the length again: its bytes still stand
  // behind the text for a reader that wants a C string, while the length covers the text alone.
  reply->append(text.c_str(), static_cast<uint32_t>((text.size() + 1) * sizeof(wchar_t)));
  reply->end -= sizeof(wchar_t);
}

::testing::AssertionResult code_as_expected(int actual, int code, int code_to) {
  // With code 300 and code_to 310, 309 passes and 310 fails; with code_to 0, only 300 passes.
  const bool ok = code_to == 0 ? actual == code : actual >= code && actual < code_to;
  if (ok) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "error code " << actual << ", expected " << code;
  if (code_to != 0) failure << " up to " << code_to;
  return failure;
}

// Malformed JSON, a missing list and an empty list all give an empty vector. Numbers and strings
// both arrive as text, so 7 and "7" compare equal; a nested object or list has no text of its own
// and arrives empty.
std::vector<Entry> entries_of(const std::wstring& json, const std::string& list) {
  std::vector<Entry> out;
  pt::ptree tree;
  if (!parse(json, tree)) return out;
  auto node = tree.get_child_optional(list);
  if (!node) return out;
  for (const auto& [k, child] : *node) {
    Entry e;
    for (const auto& [key, value] : child) e[key] = value.data();
    out.push_back(std::move(e));
  }
  return out;
}

std::string value_of(const std::wstring& json, const std::string& key) {
  pt::ptree tree;
  if (!parse(json, tree)) return {};
  return tree.get<std::string>(key, "");
}

// The same size and seed give the same bytes on every run. The generator runs on from block to
// block, so a piece stored in the wrong place changes the digest.
std::filesystem::path make_file(const std::string& name, uint64_t size, unsigned seed) {
  const auto path = make_temp_subdir("files") / name;
  std::ofstream out(path, std::ios::binary);
  std::mt19937 random(seed);
  std::vector<char> block(1 << 16);
  uint64_t left = size;
  while (left > 0) {
    for (auto& c : block) c = static_cast<char>(random());
    // The last block is cut to what is left: 100000 bytes are written as 65536 and then 34464.
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(left, block.size()));
    out.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
  return path;
}

std::string sha256_of(const std::filesystem::path& path) {
  return bo::utils::file_sha256_hex(path.string());
}

int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, so the bind lets the system choose a free one, which is read back before
  // the socket closes. The socket never listens.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

void Upload_Fixture::SetUp() {
  Sitesim_Fixture::SetUp();
  uid = "u" + std::to_string(::getpid()) + "x" + std::to_string(g_user_counter.fetch_add(1));
  settings = {
      {"upload_turn_ms", "40"}, {"upload_retry_pause_ms", "20"}, {"upload_io_timeout_ms", "4000"}};
  write_settings(settings);
  ASSERT_EQ(h.load(plugin_file()), 0);
  // Copies text and target into the recorded message as strings, so add and latest_update can
  // search them later without following the sender's pointers.
  h.set_reader("service-name.gui.", [](Recorded_Message* m) {
    m->payload = buffer_text(reinterpret_cast<const Memory_Buffer*>(m->p1));
    if (m->p3) m->target = reinterpret_cast<const char*>(m->p3);
  });
  // The uid is read when the question comes, not when the answer is installed.
  h.answer("user_pl.get-userid", [this](const Recorded_Message& m) {
    answer_user_id(reinterpret_cast<Memory_Buffer*>(m.p2), uid);
    return 0;
  });
  h.send("internal.init");
  h.send("internal.put-config", 0, 0, 0,
         reinterpret_cast<std::intptr_t>(L"{\"upload_max_count\":\"3\"}"));
  log_in();
}

void Upload_Fixture::TearDown() {
  // The module is stopped and finished before the base class is torn down.
  h.send("internal.stop");
  h.send("internal.fini");
  Sitesim_Fixture::TearDown();
}

void Upload_Fixture::use_settings(const std::map<std::string, std::string>& extra) {
  // The overrides are kept in the member because the whole map is written each time. Raising only
  // the io timeout thus keeps the 40 ms turn and the 20 ms retry pause from SetUp. The module is
  // sent its init again after the write.
  for (const auto& [k, v] : extra) settings[k] = v;
  write_settings(settings);
  h.send("internal.init");
}

void Upload_Fixture::log_in(int state) {
  // The message carries the record's address, so it is a member that lives as long as the fixture;
  // log_out later changes only its state.
  login = Login_Info{};
  login.login_state = state;
  login.user_name = "name_" + uid;
  login.password = "secret-" + uid;
  login.plid = uid;
  h.send("internal.login-state", 0, 0, 0, reinterpret_cast<std::intptr_t>(&login));
}

uint16_t Upload_Fixture::gateway_port() const {
  const std::string gateway = sim().settings().at("site2_gateway");
  return static_cast<uint16_t>(std::stoi(gateway.substr(gateway.find(':') + 1)));
}

void Upload_Fixture::use_line(uint16_t port) {
  const std::string through_the_line = "127.0.0.1:" + std::to_string(port);
  // Both addresses have to change: the gateway setting and the upload host the simulator holds.
  // With only one of them, part of the traffic would bypass the relay.
  use_settings({{"site2_gateway", through_the_line}});
  sim().set_value("site2.upload_host", through_the_line);
}

void Upload_Fixture::log_out() {
  login.login_state = 3;
  h.send("internal.login-state", 0, 0, 0, reinterpret_cast<std::intptr_t>(&login));
}

std::wstring Upload_Fixture::command(const std::string& verb, const std::wstring& payload) {
  // Reply, target and payload are passed as addresses and live only for this call, so the reply's
  // text is copied out before returning.
  Memory_Buffer reply(nullptr, 1024, 1);
  const std::string target = "upload_pl." + verb;
  h.send("internal.json", 0, reinterpret_cast<std::intptr_t>(&reply),
         reinterpret_cast<std::intptr_t>(target.c_str()),
         reinterpret_cast<std::intptr_t>(payload.c_str()));
  return buffer_text(&reply);
}

int Upload_Fixture::add(const std::filesystem::path& file, const std::wstring& title, int sort_id,
                        int64_t works_file_id) {
  // File name and title go into the JSON as they are, so a quote or backslash in them must already
  // be escaped.
  command("add", L"{\"tasks\":[{\"file_name\":\"" + bo::common::to_wide(file.string()) +
                     L"\",\"sort_id\":\"" + std::to_wstring(sort_id) +
                     L"\",\"file_uuid\":\"uuid-1\",\"ft_type\":\"3\",\"works_file_id\":\"" +
                     std::to_wstring(works_file_id) + L"\",\"info_title\":\"" + title +
                     L"\",\"info_description\":\"d\",\"info_tags\":\"t\",\"info_category\":\"5\","
                     L"\"info_password\":\"pw\",\"info_mirlet\":\"m\"}]}");
  const auto messages = h.messages();
  // The id is taken from the newest creation message, not from the command's reply. The index is
  // tested before it is lowered, so the search ends at 0 and an empty list is never entered.
  for (std::size_t i = messages.size(); i-- > 0;) {
    if (messages[i].target != "gui.upload.create_new_task") continue;
    const auto tasks = entries_of(messages[i].payload);
    return tasks.empty() ? 0 : std::stoi(tasks.back().at("id"));
  }
  return 0;
}

void Upload_Fixture::pulse() { h.send("internal.pulse"); }

// Searches the whole history from the newest message back, passing over updates that name only
// other tasks. An old report therefore counts until a newer one arrives: waiting for a state the
// task already had can succeed at once. A null out just asks whether there is an update.
bool Upload_Fixture::latest_update(int task_id, Entry* out) const {
  const auto messages = h.messages();
  for (std::size_t i = messages.size(); i-- > 0;) {
    if (messages[i].name != "service-name.gui.uploading-update") continue;
    for (const Entry& e : entries_of(messages[i].payload)) {
      if (e.count("id") && e.at("id") == std::to_string(task_id)) {
        if (out) *out = e;
        return true;
      }
    }
  }
  return false;
}

bool Upload_Fixture::pulse_until(int task_id, const std::function<bool(const Entry&)>& pred,
                                 std::chrono::milliseconds timeout) {
  const bool met = wait_for(
      [&] {
        pulse();
        Entry e;
        return latest_update(task_id, &e) && pred(e);
      },
      timeout);
  Entry last;
  // A timeout adds a failure showing the task's last fields, but only if it ever had an update, so
  // callers still have to check the result.
  if (!met && latest_update(task_id, &last)) {
    std::string text;
    for (const auto& [key, value] : last) text += " " + key + "=" + value;
    ADD_FAILURE() << "task " << task_id << " last reported as" << text;
  }
  return met;
}

bool Upload_Fixture::pulse_until_state(int task_id, int state, std::chrono::milliseconds timeout) {
  // States are compared as text, and every update of the task must carry a state, since at()
  // throws without one.
  return pulse_until(
      task_id, [state](const Entry& e) { return e.at("state") == std::to_string(state); }, timeout);
}

// Unlike pulse_until, this reports nothing on a timeout; the returned value is the only sign.
bool Upload_Fixture::pulse_while_not(const std::function<bool()>& pred,
                                     std::chrono::milliseconds timeout) {
  return wait_for(
      [&] {
        pulse();
        return pred();
      },
      timeout);
}

std::vector<Recorded_Message> Upload_Fixture::sent(const std::string& name) const {
  std::vector<Recorded_Message> out;
  for (auto& m : h.messages()) {
    if (m.name == name) out.push_back(m);
  }
  return out;
}

std::vector<Recorded_Message> Upload_Fixture::sent_to(const std::string& target) const {
  std::vector<Recorded_Message> out;
  for (auto& m : h.messages()) {
    // The target alone is not enough: messages to the user interface carry targets too, and those
    // sent under another name are left out.
    if (m.name == "service-find.mev-json" && m.target == target) out.push_back(m);
  }
  return out;
}

std::filesystem::path Upload_Fixture::task_folder() const {
  return std::filesystem::path(bo::utils::upload_folder_utf8()) / uid;
}

std::string Upload_Fixture::read_task_file(const std::string& name) const {
  return aro::test::read_file(task_folder() / name);
}

std::string Upload_Fixture::item_id_of(int task_id) const {
  Entry e;
  if (!latest_update(task_id, &e)) return {};
  // Empty both before the first update and while an update has no item id, so a test can poll it.
  return e["item_id"];
}

std::vector<sitesim::Journal_Entry> Upload_Fixture::gateway_requests(
    const std::string& path) const {
  std::vector<sitesim::Journal_Entry> out;
  for (auto& e : sim().journal().entries()) {
    // The path must match exactly, and only raw entries of this peer count.
    if (e.peer == sitesim::Peer::site2 && e.raw && e.path == path) out.push_back(e);
  }
  return out;
}

}  // namespace aro::test::upl
