// The makers' effect-usage statistics: POST "/aro/stat/effect" with a JSON
// object {"version", "peer_id", "effect_operation_list": [{"uuid",
// "operation", ["count",] ["module"]}, ...]}, every value a string. The
// operation is "application" (the engine's report of the effects a work
// used) or "download" (the material centre's: "module" one of the eight
// downloadable types, "count" "1"). The client posts it as a plain request
// body, so it arrives typed as a form.
// Anything else is refused the way a real server would: 405 for another
// method, 415 for another content type, 400 for a body that is not such a
// report. A good report is answered {"code":"0"}.

#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tools/sitesim/routes.h"

namespace sitesim::routes {
namespace {

// A small strict JSON reader that keeps the kinds of values apart.
struct Json_Value {
  enum class Kind { null, boolean, number, string, array, object } kind = Kind::null;
  std::string text;  // string value, or the number's text
  std::vector<Json_Value> items;
  std::vector<std::pair<std::string, Json_Value>> members;

  const Json_Value* member(const std::string& name) const {
    for (const auto& [k, v] : members)
      if (k == name) return &v;
    return nullptr;
  }
};

class Json_Reader {
 public:
  explicit Json_Reader(const std::string& text) : s_(text) {}

  bool read(Json_Value& out) {
    if (!value(out, 0)) return false;
    skip();
    return i_ == s_.size();
  }

 private:
  void skip() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n'))
      ++i_;
  }
  bool literal(const char* word) {
    std::string w(word);
    if (s_.compare(i_, w.size(), w) != 0) return false;
    i_ += w.size();
    return true;
  }
  static void put_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | cp >> 6);
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | cp >> 12);
      out += char(0x80 | (cp >> 6 & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | cp >> 18);
      out += char(0x80 | (cp >> 12 & 0x3F));
      out += char(0x80 | (cp >> 6 & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }
  bool hex4(unsigned& v) {
    if (i_ + 4 > s_.size()) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= unsigned(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= unsigned(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= unsigned(c - 'A' + 10);
      else
        return false;
    }
    return true;
  }
  bool string(std::string& out) {
    if (i_ >= s_.size() || s_[i_] != '"') return false;
    ++i_;
    while (i_ < s_.size()) {
      char c = s_[i_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) return false;
      char e = s_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00) {
            unsigned low = 0;
            if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
          }
          put_utf8(out, cp);
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  bool value(Json_Value& out, int depth) {
    if (depth > 32) return false;
    skip();
    if (i_ >= s_.size()) return false;
    char c = s_[i_];
    if (c == '{') {
      ++i_;
      out.kind = Json_Value::Kind::object;
      skip();
      if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
      for (;;) {
        skip();
        std::string key;
        if (!string(key)) return false;
        skip();
        if (i_ >= s_.size() || s_[i_++] != ':') return false;
        Json_Value v;
        if (!value(v, depth + 1)) return false;
        out.members.emplace_back(std::move(key), std::move(v));
        skip();
        if (i_ >= s_.size()) return false;
        if (s_[i_] == ',') {
          ++i_;
          continue;
        }
        if (s_[i_] == '}') return ++i_, true;
        return false;
      }
    }
    if (c == '[') {
      ++i_;
      out.kind = Json_Value::Kind::array;
      skip();
      if (i_ < s_.size() && s_[i_] == ']') return ++i_, true;
      for (;;) {
        Json_Value v;
        if (!value(v, depth + 1)) return false;
        out.items.push_back(std::move(v));
        skip();
        if (i_ >= s_.size()) return false;
        if (s_[i_] == ',') {
          ++i_;
          continue;
        }
        if (s_[i_] == ']') return ++i_, true;
        return false;
      }
    }
    if (c == '"') {
      out.kind = Json_Value::Kind::string;
      return string(out.text);
    }
    if (literal("true") || literal("false")) {
      out.kind = Json_Value::Kind::boolean;
      return true;
    }
    if (literal("null")) return true;
    std::size_t start = i_;
    if (s_[i_] == '-') ++i_;
    while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '.' ||
                              s_[i_] == 'e' || s_[i_] == 'E' || s_[i_] == '+' || s_[i_] == '-'))
      ++i_;
    if (i_ == start) return false;
    out.kind = Json_Value::Kind::number;
    out.text = s_.substr(start, i_ - start);
    return true;
  }

  const std::string& s_;
  std::size_t i_ = 0;
};

bool is_text(const Json_Value* v) { return v && v->kind == Json_Value::Kind::string; }

bool is_peer_id(const std::string& s) {
  if (s.empty() || s == "-") return true;  // unknown peer
  if (s.size() != 40) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c)) && !(c >= 'A' && c <= 'F')) return false;
  return true;
}

// "" when the body is a well-formed report, else what is wrong with it.
std::string check_report(const std::string& body) {
  Json_Value root;
  if (!Json_Reader(body).read(root)) return "body is not JSON";
  if (root.kind != Json_Value::Kind::object) return "body is not a JSON object";
  const Json_Value* version = root.member("version");
  if (!is_text(version) || version->text.empty()) return "version missing or not a text";
  const Json_Value* peer = root.member("peer_id");
  if (!is_text(peer) || !is_peer_id(peer->text)) return "peer_id missing or malformed";
  const Json_Value* list = root.member("effect_operation_list");
  if (!list || list->kind != Json_Value::Kind::array || list->items.empty())
    return "effect_operation_list missing or empty";
  static const std::set<std::string> modules = {"theme",     "color", "border",    "subtitle",
                                                "animation", "sound", "decoration"};
  // Every effect type but music can be downloaded from the material centre.
  static const std::set<std::string> downloadable = {
      "theme", "subtitle", "animation", "sound", "decoration", "border", "color", "transitions"};
  for (const Json_Value& e : list->items) {
    if (e.kind != Json_Value::Kind::object) return "entry is not an object";
    for (const auto& [k, v] : e.members)
      if (!is_text(&v)) return "entry value \"" + k + "\" is not a text";
    const Json_Value* uuid = e.member("uuid");
    if (!uuid || uuid->text.empty()) return "entry without uuid";
    const Json_Value* op = e.member("operation");
    if (op && op->text == "download") {
      // A material download names its type and counts one.
      const Json_Value* module = e.member("module");
      if (!module || !downloadable.count(module->text)) return "download of an unknown module";
      const Json_Value* count = e.member("count");
      if (!count || count->text != "1") return "download with a count other than 1";
      continue;
    }
    if (!op || op->text != "application") return "entry with unknown operation";
    if (const Json_Value* module = e.member("module"); module && !modules.count(module->text))
      return "entry with unknown module";
    if (const Json_Value* count = e.member("count")) {
      if (count->text.empty() || count->text.size() > 9) return "entry with bad count";
      for (char c : count->text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return "entry with bad count";
    }
  }
  return "";
}

bool has_type(const httplib::Request& req, const char* type) {
  std::string value = req.get_header_value("Content-Type");
  std::string t(type);
  return value.compare(0, t.size(), t) == 0 &&
         (value.size() == t.size() || value[t.size()] == ';' || value[t.size()] == ' ');
}

void answer(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  std::string code = status == 200 ? "0" : "1";
  std::string text = "{\"code\":\"" + code + "\"";
  if (!message.empty()) {
    text += ",\"message\":\"";
    for (char c : message) {
      if (c == '"' || c == '\\') text += '\\';
      text += c;
    }
    text += "\"";
  }
  res.set_content(text + "}", "application/json");
}

}  // namespace

void register_product_stat_effect(Routes& routes) {
  routes.post("/aro/stat/effect", [](const httplib::Request& req, httplib::Response& res) {
    if (!has_type(req, "application/x-www-form-urlencoded") && !has_type(req, "application/json")) {
      answer(res, 415, "unexpected content type");
      return;
    }
    std::string problem = check_report(req.body);
    answer(res, problem.empty() ? 200 : 400, problem);
  });
  auto refuse = [](const httplib::Request&, httplib::Response& res) {
    answer(res, 405, "POST expected");
  };
  routes.get("/aro/stat/effect", refuse);
  routes.put("/aro/stat/effect", refuse);
  routes.del("/aro/stat/effect", refuse);
}

}  // namespace sitesim::routes
