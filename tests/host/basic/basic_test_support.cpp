/*
 * Supplies what the basic module's tests run against: throwaway keys and zip archives, a recording
 * host, and a driver for the module's life cycle. Basic_Host answers the module's queries from a
 * table of descriptors and registers its entry with the process-wide Host_Link, through which the
 * module's messages reach the harness. Basic_Fixture writes the settings and resets the shared
 * singletons before a test, so that nothing set by an earlier one carries over. Basic_Module then
 * sends init, start, stop and fini through the descriptor's callback, in that order, with a fake
 * address monitor in place.
 */
#include "tests/host/basic/basic_test_support.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/fs/data_folders.h"
#include "common/io/memory_buffer.h"
#include "common/text/text_convert.h"
#include "host/basic/basic.h"
#include "host/basic/config.h"
#include "host/basic/effect_dl_manager.h"
#include "host/basic/host_link.h"
#include "host/basic/online_config.h"
#include "host/basic/upgrade_manager.h"
#include "tests/support/test_env.h"

namespace aro::test {
namespace {

// The pointer refers to the BIO's own memory and the data has no terminating zero, so the text is
// copied by length, and this has to happen before BIO_free.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(length));
}

// The size check comes first because the subtraction would wrap around for a text shorter than the
// suffix.
bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Message parameters are plain integers that may hold addresses in the sender's memory. Which one
// is a text, and whether it is wide or bytes, depends on the message name, so a new message with a
// text needs its own branch here. A null address becomes an empty string.
void copy_texts(Recorded_Message* m) {
  auto wide = [](std::intptr_t p) {
    return p ? std::wstring(reinterpret_cast<const wchar_t*>(p)) : std::wstring();
  };
  auto bytes = [](std::intptr_t p) {
    return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
  };
  // Matched by its ending, so a put-config to whichever receiver is copied, not just one addressed
  // to a single module.
  if (ends_with(m->name, ".put-config")) {
    m->payload = wide(m->p4);
  } else if (m->name == "service-name.gui.call-webui") {
    m->target = bo::common::to_utf8_string(wide(m->p3));
    m->payload = wide(m->p4);
  } else if (m->name == "service-name.gui.upgrade-query-result") {
    m->payload = wide(m->p3);
  } else if (m->name == "service-name.detector.upgrade-feedback") {
    m->bytes = bytes(m->p3);
  } else if (m->name == "service-name.gui.download_effect_result" ||
             m->name == "service-name.broadcast.servertime") {
    m->bytes = bytes(m->p4);
  }
}

}  // namespace

Test_Key make_test_key() {
  Test_Key key;
  EVP_PKEY* pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  BIO* priv = BIO_new(BIO_s_mem());
  // No cipher and no passphrase are given, so the private key is written as unencrypted PEM.
  PEM_write_bio_PrivateKey(priv, pkey, nullptr, nullptr, 0, nullptr, nullptr);
  key.private_pem = bio_text(priv);
  BIO_free(priv);
  BIO* pub = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(pub, pkey);
  key.public_pem = bio_text(pub);
  BIO_free(pub);
  unsigned char raw[32];
  // Goes in as the size of the buffer and comes back as the number of bytes written, which the
  // loop below relies on.
  std::size_t length = sizeof(raw);
  EVP_PKEY_get_raw_public_key(pkey, raw, &length);
  static const char hex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < length; ++i) {
    // High half first: the byte 0xa7 gives hex[10], 'a', and then hex[7], '7'.
    key.public_hex += hex[raw[i] >> 4];
    key.public_hex += hex[raw[i] & 15];
  }
  EVP_PKEY_free(pkey);
  return key;
}

// Builds the archive as a file in a temporary folder and reads it back as bytes; an archive that
// cannot be created gives an empty string.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  const auto path = make_temp_subdir("zip") / "archive.zip";
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zf) return std::string();
  for (const auto& [name, bytes] : entries) {
    zip_fileinfo info{};
    zipOpenNewFileInZip64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6,
                          0);
    // An empty entry is opened and closed without a write, so it is still listed in the archive
    // with length zero.
    if (!bytes.empty()) zipWriteInFileInZip(zf, bytes.data(), static_cast<unsigned>(bytes.size()));
    zipCloseFileInZip(zf);
  }
  // Closing writes the central directory, without which the file is no readable zip, so it must
  // come before read_file.
  zipClose(zf, nullptr);
  return read_file(path);
}

Basic_Host::Basic_Host() {
  harness_.set_reader("service-name.", &copy_texts);
  set_modules({{"Aro", "Aro", Version(2, 0, 1, 1200)},
               {"basic", "basic", Version(2, 0, 1, 1200)},
               {"gui", "mev_gui", Version(2, 0, 1, 1200)}});
  // The answer reads descriptors_ when the request arrives, so a later set_modules() changes it.
  // With p3 equal to 1 the default table gives
  // "Aro=2.0.1.1200&basic=2.0.1.1200&mev_gui=2.0.1.1200"; other values give the XML form.
  harness_.answer("internal.svc-list", [this](const Recorded_Message& m) {
    auto* reply = reinterpret_cast<Memory_Buffer*>(m.p2);
    if (!reply) return -1;
    std::string text;
    for (const Module_Descriptor& d : descriptors_) {
      if (m.p3 == 1) {
        text += (text.empty() ? "" : "&") + std::string(d.nick) + "=" + d.version.to_string();
      } else {
        text += std::string("<svc id='0' name='") + d.name + "' nick='" + d.nick + "' ver='" +
                d.version.to_string() + "'/>";
      }
    }
    if (m.p3 != 1) text = "<svc-list>" + text + "</svc-list>";
    reply->append(text.data(), static_cast<uint32_t>(text.size()));
    return 0;
  });
  // Looks a module up by name, not by nick: "gui" is found, "mev_gui" is not. The caller receives
  // a pointer into descriptors_, which the next set_modules() invalidates.
  harness_.answer("internal.find", [this](const Recorded_Message& m) {
    if (!m.p3 || !m.p4) return -1;
    for (Module_Descriptor& d : descriptors_) {
      if (std::strcmp(d.name, reinterpret_cast<const char*>(m.p3)) != 0) continue;
      *reinterpret_cast<Module_Descriptor**>(m.p4) = &d;
      return 1;
    }
    return -1;
  });
  mev::svc::basic::Host_Link::instance().set_entry(harness_.host_entry());
}

// Host_Link outlives this object, so the entry is taken back before the harness behind it is
// destroyed.
Basic_Host::~Basic_Host() { mev::svc::basic::Host_Link::instance().set_entry(nullptr); }

void Basic_Host::set_modules(const std::vector<Module>& modules) {
  descriptors_.clear();
  for (const Module& m : modules) {
    Module_Descriptor d{};
    d.version = m.version;
    // The descriptor's name fields are fixed arrays; snprintf cuts a longer name short and still
    // terminates it.
    std::snprintf(d.name, sizeof(d.name), "%s", m.name.c_str());
    std::snprintf(d.nick, sizeof(d.nick), "%s", m.nick.c_str());
    descriptors_.push_back(d);
  }
}

std::vector<Recorded_Message> Basic_Host::messages(const std::string& name) const {
  std::vector<Recorded_Message> found;
  for (Recorded_Message& m : harness_.messages())
    if (m.name == name) found.push_back(std::move(m));
  return found;
}

bool Basic_Host::wait_for(const std::string& name, std::size_t times,
                          std::chrono::milliseconds timeout) {
  return harness_.wait_for_message(name, timeout, nullptr, times);
}

void Basic_Fixture::SetUp() {
  Sitesim_Fixture::SetUp();
  // The process id keeps test processes running at the same time from sharing one peer block.
  peer_block_ = "/aro-basic-test-" + std::to_string(getpid());
  // Reads peer_block_, so it has to follow the assignment above.
  write_basic_settings();
  // Every test starts from the defaults.
  std::filesystem::remove(std::filesystem::path(bo::utils::config_folder_utf8()) /
                          mev::svc::basic::Config::file_name);
  mev::svc::basic::Host_Link::instance().set_entry(host_.entry());
  // Nothing runs on its own during a test unless the test asks for it.
  mev::svc::basic::Online_Config::Timings online;
  // One hour, far longer than a test lasts, so the first fetch does not start by itself; the
  // upgrade check below is put off in the same way.
  online.first_delay_ms = 3600000;
  mev::svc::basic::Online_Config::instance().set_timings(online);
  mev::svc::basic::Upgrade_Manager::Timings upgrade;
  upgrade.first_check_delay_ms = 3600000;
  mev::svc::basic::Upgrade_Manager::instance().set_timings(upgrade);
  mev::svc::basic::Effect_DL_Manager::instance().set_timings({});
}

// A named shared memory block outlives its process unless it is unlinked. The result is ignored
// because a test need not have created the block.
void Basic_Fixture::TearDown() {
  ::shm_unlink(peer_block_.c_str());
  Sitesim_Fixture::TearDown();
}

void Basic_Fixture::write_basic_settings(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> settings = {
      {"peer_block_name", peer_block_},
      {"work_root", (temp_dir() / "works").string()},
  };
  // Assignment lets an extra replace a default of the same key, such as "work_root".
  for (const auto& [k, v] : extra) settings[k] = v;
  write_settings(settings);
}

// The flags and the host entry are set before fill_descriptor() is called; the callback that
// send() uses is not set here, so it has to come from that call.
Basic_Module::Basic_Module(Basic_Host& host) : host_(host) {
  descriptor_.flags = Module_Descriptor::FLAG_CALLBACK;
  descriptor_.host_entry = host_.entry();
  mev::svc::basic::fill_descriptor(&descriptor_, 0);
  mev::svc::basic::Basic::instance().set_address_monitor(&monitor_);
  mev::svc::basic::Basic::instance().set_internet_delay_ms(3000);
}

// The module is stopped first, while monitor_ still exists. After that the singleton gets the real
// monitor back, as it would otherwise keep a pointer to a destroyed member.
Basic_Module::~Basic_Module() {
  end();
  mev::svc::basic::Basic::instance().set_address_monitor(&bo::common::Address_Monitor::instance());
  mev::svc::basic::Host_Link::instance().set_entry(host_.entry());
}

// Passes the arguments in two forms: as joined text without the program name, so {"Aro", "a", "b"}
// gives "a b", and as argc and argv by address. Words, pointers and count are members so that
// those addresses stay valid after the call returns.
int Basic_Module::init(const std::vector<std::string>& args) {
  words_ = args;
  argv_.clear();
  for (std::string& w : words_) argv_.push_back(w.data());
  argv_.push_back(nullptr);
  argc_ = static_cast<int>(words_.size());
  std::string text;
  for (std::size_t i = 1; i < words_.size(); ++i) text += (i > 1 ? " " : "") + words_[i];
  Memory_Buffer command;
  command.append(text.data(), static_cast<uint32_t>(text.size()));
  // Set before the message is sent, so end() still sends stop and fini when init reports a
  // failure.
  running_ = true;
  return send("internal.init", reinterpret_cast<std::intptr_t>(&command), 0,
              reinterpret_cast<std::intptr_t>(&argc_),
              reinterpret_cast<std::intptr_t>(argv_.data()));
}

int Basic_Module::start() { return send("internal.start"); }

// A negative result from init is returned as it is, and start is not sent.
int Basic_Module::begin(const std::vector<std::string>& args) {
  const int result = init(args);
  if (result < 0) return result;
  return start();
}

// Clearing the flag first makes a second call do nothing, so a test may end the module itself and
// leave the destructor to call this again.
void Basic_Module::end() {
  if (!running_) return;
  running_ = false;
  send("internal.stop");
  send("internal.fini");
}

int Basic_Module::send(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
                       std::intptr_t p4) {
  return descriptor_.callback ? descriptor_.callback(message, p1, p2, p3, p4) : -1;
}

}  // namespace aro::test
