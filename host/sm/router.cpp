// The message router: every message a module sends through the host entry
// is delivered here, on the sender's thread.

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "host/sm/host_options.h"
#include "host/sm/sm.h"

namespace mev::sm {
namespace {

// Sorts each message by its text and hands it to one of three handlers: messages addressed to a
// module by name, JSON or XML commands for the module named in their target, and requests the host
// answers itself. The first two look the module up in the table and reach it through call_module,
// while host requests act directly on the machine, its options or its log. A result of -1 covers
// an unknown message, an absent module and a failure alike, so a sender cannot tell these apart.
constexpr char SERVICE_NAME[] = "service-name.";
// sizeof counts the terminating zero, so one is taken off: 13 characters here.
constexpr std::size_t SERVICE_NAME_LENGTH = sizeof(SERVICE_NAME) - 1;
constexpr char FIND_JSON[] = "service-find.json";
constexpr char FIND_MEV_JSON[] = "service-find.mev-json";
constexpr char UPLOAD_VS[] = "upload_vs";
// Module names fit their 32-byte field; a longer name matches nothing.
constexpr std::size_t NAME_ROOM = 64;

// strncmp stops at the end of text, so a message shorter than the prefix is just unequal and is
// not read past its terminator.
bool starts_with(const char* text, const char* prefix, std::size_t length) {
  return std::strncmp(text, prefix, length) == 0;
}

// "internal." + verb, built on the stack when it is short.
class Internal_Name {
 public:
  // The 10 is nine characters of "internal." plus the terminating zero: a verb of 118 characters
  // just fills the 128 bytes, and one of 119 goes to the string. The result points into this
  // object and is valid only while it lives.
  explicit Internal_Name(const char* verb) {
    const std::size_t length = std::strlen(verb);
    if (length + 10 <= sizeof(small_)) {
      std::memcpy(small_, "internal.", 9);
      std::memcpy(small_ + 9, verb, length + 1);
      text_ = small_;
    } else {
      large_ = std::string("internal.") + verb;
      text_ = large_.c_str();
    }
  }
  const char* c_str() const { return text_; }

 private:
  char small_[128];
  std::string large_;
  const char* text_;
};

// A short append becomes an exception, which route logs and answers with -1.
void append_text(Memory_Buffer* out, const std::string& text) {
  if (text.empty()) return;
  if (out->append(text.data(), static_cast<uint32_t>(text.size())) != text.size())
    throw std::length_error("reply buffer cannot grow");
}

// Works byte by byte on a text that must not be null. Bytes of multi-byte UTF-8 characters match
// none of the cases and pass unchanged.
std::string xml_attribute(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      default: out += *p;
    }
  }
  return out;
}

}  // namespace

// Modules' exceptions already end in call_module, so the handlers here catch what routing itself
// raises, such as the length_error of append_text.
int SM::route(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
              std::intptr_t p4) {
  if (!message) return -1;
  try {
    if (starts_with(message, SERVICE_NAME, SERVICE_NAME_LENGTH))
      return route_service_name(message, p1, p2, p3, p4);
    // Without p2 or p3 the message falls through to route_host_request, which knows no such name
    // and gives -1.
    if (starts_with(message, FIND_JSON, sizeof(FIND_JSON) - 1) && p2 && p3) {
      // The target is a wide text: module + "." + command.
      const wchar_t* target = reinterpret_cast<const wchar_t*>(p3);
      const wchar_t* dot = std::wcschr(target, L'.');
      // A target without a dot leaves the count at 0 and the name empty, which route_service_find
      // turns down.
      const int chars = dot ? static_cast<int>(dot - target) : 0;
      char module[NAME_ROOM] = "";
      if (chars > 0 && bo::common::wide_to_utf8_buf(target, chars, module, sizeof(module)) <= 0)
        return -1;
      // p3 goes on unchanged, so the module gets the whole target, its own name included.
      return route_service_find(module, false, p2, p3, p4);
    }
    if (starts_with(message, FIND_MEV_JSON, sizeof(FIND_MEV_JSON) - 1) && p2 && p3) {
      const char* target = reinterpret_cast<const char*>(p3);
      const char* dot = std::strchr(target, '.');
      const std::size_t length = dot ? static_cast<std::size_t>(dot - target) : 0;
      // A name of 63 characters still leaves room for the terminator written below; 64 or more
      // would overrun the array.
      if (length >= NAME_ROOM) return -1;
      char module[NAME_ROOM];
      std::memcpy(module, target, length);
      module[length] = '\0';
      return route_service_find(module, true, p2, p3, p4);
    }
    return route_host_request(message, p1, p2, p3, p4);
  } catch (const std::exception& e) {
    bo_log(bo::common::LM_ERROR, "SM::route: %s failed: %s\n", message, e.what());
  } catch (...) {
    bo_log(bo::common::LM_ERROR, "SM::route: %s failed\n", message);
  }
  return -1;
}

// Splits at the first dot after the prefix: "service-name.abc.start" calls module "abc" with
// "internal.start". Without a dot the module name stays empty and the whole rest is the verb.
int SM::route_service_name(const char* message, std::intptr_t p1, std::intptr_t p2,
                           std::intptr_t p3, std::intptr_t p4) {
  const char* rest = message + SERVICE_NAME_LENGTH;
  const char* dot = std::strchr(rest, '.');
  std::string module_text;
  const char* verb = rest;
  if (dot) {
    module_text.assign(rest, dot);
    verb = dot + 1;
  }
  const Internal_Name internal(verb);
  // The modules' answers to a broadcast are dropped, so the sender gets -1 even though the message
  // went out.
  if (module_text == "broadcast") {
    send_forward(internal.c_str(), p1, p2, p3, p4);
    return -1;
  }
  Module_Descriptor* module = nullptr;
  if (find_module(module_text.c_str(), &module) == 1 && module->callback)
    return call_module(*module, internal.c_str(), p1, p2, p3, p4);
  // The modules are told which name was missing. It replaces the sender's p3 and lives only until
  // this call returns, so a receiver that needs it later has to copy it.
  send_forward("internal.service-not-found", p1, p2,
               reinterpret_cast<std::intptr_t>(module_text.c_str()), p4);
  return -1;
}

int SM::route_service_find(const char* module_name, bool xml_for_upload, std::intptr_t p2,
                           std::intptr_t p3, std::intptr_t p4) {
  Module_Descriptor* module = nullptr;
  // The order of the tests matters: the descriptor may be read only once find_module has answered
  // 1.
  if (!module_name[0] || find_module(module_name, &module) != 1 || !module->callback) return -1;
  // The first-site upload module reads XML command packets; every other
  // module reads JSON.
  const bool xml = xml_for_upload && std::strcmp(module->name, UPLOAD_VS) == 0;
  return call_module(*module, xml ? "internal.xml" : "internal.json", 0, p2, p3, p4);
}

// Names are compared whole, and a request that lacks a pointer it needs fails its test and ends at
// the final -1.
int SM::route_host_request(const char* message, std::intptr_t p1, std::intptr_t p2,
                           std::intptr_t p3, std::intptr_t p4) {
  if (std::strcmp(message, "internal.svc-list") == 0 && p2)
    return list_modules(reinterpret_cast<Memory_Buffer*>(p2), static_cast<int>(p3),
                        static_cast<int>(p4));
  if (std::strcmp(message, "internal.find") == 0 && p3 && p4) {
    Module_Descriptor* module = nullptr;
    // On a miss the caller's pointer at p4 is left as it was. On success it receives the address
    // of the descriptor, not a copy.
    if (find_module(reinterpret_cast<const char*>(p3), &module) != 1) return -1;
    *reinterpret_cast<Module_Descriptor**>(p4) = module;
    return 1;
  }
  // Flag 1 leaves the other modules' "internal.stop" and the STOPPED state to the later stop(0).
  if (std::strcmp(message, "internal.exit") == 0) return stop(1);
  if (std::strcmp(message, "internal.logm") == 0) {
    // A null log hands the host back its own default log.
    bo::common::install_log(reinterpret_cast<bo::common::Log_Manager*>(p3), false);
    return 0;
  }
  if (std::strcmp(message, "internal.local-status") == 0 && p3 == 1)
    return restart_pulse_timer(1, true);
  if (std::strcmp(message, "internal.config") == 0 && p3) {
    // Parsed over the options in force; unlike in init, set_defaults is not called first.
    Host_Options::instance().parse(reinterpret_cast<const char*>(p3));
    return 0;
  }
  if (std::strcmp(message, "internal.runstate") == 0) {
    if (p4) {
      // Answers 1 before the run has begun, 2 while it runs and 3 afterwards: STARTED gives 1,
      // STOPPING after a run gives 3.
      const int s = state();
      int answer = 1;
      if (s == RUNNING) {
        answer = 2;
      } else if (ran_) {
        answer = 3;
      }
      *reinterpret_cast<int*>(p4) = answer;
    }
    return 0;
  }
  return -1;
}

// Format 1 writes nick=version pairs joined by ampersands; other values write XML. The opening tag
// travels with the first entry that passes min_flags, so a list with no such entry writes nothing
// at all.
int SM::list_modules(Memory_Buffer* out, int format, int min_flags) {
  Table_Guard guard(*this);
  bool first = true;
  // Room for the longest value printed here, a 64-bit number of 20 digits with its terminator.
  char number[32];
  for (const Module_Descriptor& entry : table_) {
    if (entry.flags < min_flags) continue;
    const std::string version = entry.version.to_string();
    std::string piece;
    if (format == 1) {
      if (!first) piece += '&';
      piece += entry.nick;
      piece += '=';
      piece += version;
    } else {
      if (first) piece += "<svc-list>";
      piece += "<svc id='";
      std::snprintf(number, sizeof(number), "%d", entry.id);
      piece += number;
      piece += "' name='" + xml_attribute(entry.name);
      piece += "' nick='" + xml_attribute(entry.nick);
      piece += "' path='" + xml_attribute(entry.path);
      piece += "' ver='" + xml_attribute(version.c_str());
      // "stat" holds the callback's address as a decimal number, and "class" below holds the flags
      // that min_flags is compared with.
      std::snprintf(number, sizeof(number), "%" PRIuPTR,
                    reinterpret_cast<std::uintptr_t>(entry.callback));
      piece += "' stat='";
      piece += number;
      std::snprintf(number, sizeof(number), "%d", entry.flags);
      piece += "' class='";
      piece += number;
      std::snprintf(number, sizeof(number), "%" PRIu64, entry.handle);
      piece += "' handle='";
      piece += number;
      piece += "'/>";
    }
    append_text(out, piece);
    first = false;
  }
  // Closes the list only if an entry has opened it.
  if (format != 1 && !first) append_text(out, "</svc-list>");
  return 0;
}

}  // namespace mev::sm
