// The first site's problem reports of its open API (HTTPS).
//   POST /v2/feedback/receive.json   form body "client_id=..&data=<json>"
// The client id must be the one the test set as the value
// "site1_feedback_client_id" (the program's default otherwise); "data" must
// be one JSON object of exactly the report's 14 string values in their
// order, "userphone" not empty and "questionid" = peerid-createtime-phone.
// A report that passes answers {"result":"OK"}, or the result a test set as
// "site1_feedback_result"; anything else is refused with 400 and the reason.
// The decoded "data" of the last report taken in is kept as the value
// "site1_feedback_data".

#include <string>
#include <utility>
#include <vector>

#include "common/config/settings_catalogue.h"
#include "tools/sitesim/routes/site1/site1_accounts.h"

namespace sitesim::site1 {
namespace {

const char* const REPORT_KEYS[] = {
    "summary",   "issuetype",   "description", "area",   "userop",     "userip", "userphone",
    "useremail", "versioninfo", "createtime",  "userid", "questionid", "peerid", "platform"};

void append_utf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// A strict reader of one flat JSON object whose values are all strings.
class Flat_Object_Reader {
 public:
  explicit Flat_Object_Reader(const std::string& text) : text_(text) {}

  // The members in their order; false (with why) on anything else.
  bool read(std::vector<std::pair<std::string, std::string>>* members, std::string* why) {
    skip_blanks();
    if (!take('{')) return fail(why, "not an object");
    skip_blanks();
    if (take('}')) return finish(why);
    for (;;) {
      std::string key, value;
      skip_blanks();
      if (!string(&key)) return fail(why, "a key is not a string");
      skip_blanks();
      if (!take(':')) return fail(why, "no ':' after a key");
      skip_blanks();
      if (!string(&value)) return fail(why, "the value of " + key + " is not a string");
      members->emplace_back(std::move(key), std::move(value));
      skip_blanks();
      if (take('}')) return finish(why);
      if (!take(',')) return fail(why, "no ',' between members");
    }
  }

 private:
  bool finish(std::string* why) {
    skip_blanks();
    return at_ == text_.size() || fail(why, "text after the object");
  }
  static bool fail(std::string* why, const std::string& reason) {
    *why = reason;
    return false;
  }
  void skip_blanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }
  bool take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool hex4(unsigned* out) {
    if (text_.size() - at_ < 4) return false;
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        value |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    *out = value;
    return true;
  }
  bool string(std::string* out) {
    if (!take('"')) return false;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      switch (e) {
        case '"': *out += '"'; break;
        case '\\': *out += '\\'; break;
        case '/': *out += '/'; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'u': {
          unsigned code = 0;
          if (!hex4(&code)) return false;
          if (code >= 0xD800 && code < 0xDC00) {
            unsigned low = 0;
            if (!take('\\') || !take('u') || !hex4(&low) || low < 0xDC00 || low > 0xDFFF)
              return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code < 0xE000) {
            return false;
          }
          append_utf8(*out, code);
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  const std::string& text_;
  std::size_t at_ = 0;
};

void refuse(httplib::Response& res, const std::string& reason) {
  res.status = 400;
  res.set_content("{\"result\":\"FAIL\",\"reason\":" + json_text(reason) + "}", "application/json");
}

void receive(Site_Sim& sim, const httplib::Request& req, httplib::Response& res) {
  auto form = read_form(req);
  if (!form) return refuse(res, "not a form body");
  const std::string client_id = sim.value(
      "site1_feedback_client_id", std::string(bo::config::settings::site1_client_id.default_value));
  auto id = form->find("client_id");
  if (id == form->end() || id->second != client_id) return refuse(res, "client_id");
  auto data = form->find("data");
  if (data == form->end() || form->size() != 2) return refuse(res, "fields of the form");

  std::vector<std::pair<std::string, std::string>> members;
  std::string why;
  if (!Flat_Object_Reader(data->second).read(&members, &why)) return refuse(res, "data: " + why);
  const std::size_t key_count = sizeof(REPORT_KEYS) / sizeof(REPORT_KEYS[0]);
  if (members.size() != key_count) return refuse(res, "data: not 14 members");
  for (std::size_t i = 0; i < key_count; ++i) {
    if (members[i].first != REPORT_KEYS[i])
      return refuse(res,
                    std::string("data: member ") + std::to_string(i) + " is not " + REPORT_KEYS[i]);
  }
  auto value = [&](const char* key) {
    for (const auto& [k, v] : members)
      if (k == key) return v;
    return std::string();
  };
  if (value("userphone").empty()) return refuse(res, "data: userphone is empty");
  if (value("questionid") != value("peerid") + "-" + value("createtime") + "-" + value("userphone"))
    return refuse(res, "data: questionid");

  sim.set_value("site1_feedback_data", data->second);
  answer_json(res, "{\"result\":" + json_text(sim.value("site1_feedback_result", "OK")) + "}");
}

}  // namespace
}  // namespace sitesim::site1

namespace sitesim::routes {

void register_site1_feedback(Routes& routes) {
  Site_Sim& sim = routes.sim();
  routes.post("/v2/feedback/receive.json", [&sim](const httplib::Request& q, httplib::Response& r) {
    site1::receive(sim, q, r);
  });
}

}  // namespace sitesim::routes
