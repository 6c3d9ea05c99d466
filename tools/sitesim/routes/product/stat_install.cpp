// Install and uninstall reports: POST "/ebo/log/acc" (no query) with
// Content-Type text/xml and a body of exactly one statistics record:
// 'K' 'L', the name ("install" or "uninstall") as a 32-bit big-endian
// length and its bytes, the count (32-bit, 1), the line as length and
// bytes. The line holds eight tab-separated fields. Anything else is
// refused (415 for another content type, 400 for another body); a good
// report is answered "ok".

#include <cstdint>
#include <string>

#include "tools/sitesim/routes.h"
#include "tools/sitesim/routes/product/product_checks.h"

namespace sitesim::routes {
namespace {

bool read_u32(const std::string& body, std::size_t& pos, std::uint32_t& out) {
  if (body.size() - pos < 4) return false;
  out = 0;
  for (int i = 0; i < 4; ++i) out = out << 8 | static_cast<unsigned char>(body[pos++]);
  return true;
}

bool read_text(const std::string& body, std::size_t& pos, std::string& out) {
  std::uint32_t length = 0;
  if (!read_u32(body, pos, length) || body.size() - pos < length) return false;
  out = body.substr(pos, length);
  pos += length;
  return true;
}

std::string check_record(const std::string& body) {
  if (body.size() < 2 || body[0] != 'K' || body[1] != 'L') return "no record marks";
  std::size_t pos = 2;
  std::string name;
  std::uint32_t count = 0;
  std::string line;
  if (!read_text(body, pos, name) || !read_u32(body, pos, count) || !read_text(body, pos, line))
    return "record cut short";
  if (pos != body.size()) return "bytes after the record";
  if (name != "install" && name != "uninstall") return "unknown record " + name;
  if (count != 1) return "count is not 1";
  std::size_t fields = 1;
  for (char c : line) {
    if (c == '\t') ++fields;
    if (c == '\r' || c == '\n') return "line break in the line";
  }
  if (fields != 8) return "the line holds " + std::to_string(fields) + " fields, not 8";
  return "";
}

}  // namespace

void register_product_stat_install(Routes& routes) {
  routes.post("/ebo/log/acc", [](const httplib::Request& req, httplib::Response& res) {
    if (!product::from_client(req)) return product::refuse(res, 403, "unknown client");
    if (req.target.find('?') != std::string::npos)
      return product::refuse(res, 400, "no query expected");
    if (req.get_header_value("Content-Type").rfind("text/xml", 0) != 0)
      return product::refuse(res, 415, "text/xml expected");
    const std::string problem = check_record(req.body);
    if (!problem.empty()) return product::refuse(res, 400, problem);
    res.set_content("ok", "text/plain");
  });
}

}  // namespace sitesim::routes
