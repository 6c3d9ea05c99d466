// Generic routes for the clients' own tests: echo, sized and slow bodies,
// status codes, redirects, cookies, the Date header, form and XML posts.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <charconv>
#include <string>

#include "tools/sitesim/routes.h"
#include "tools/sitesim/routes/product/product_checks.h"

namespace sitesim::routes {
namespace {

std::uint64_t number_param(const httplib::Request& req, const char* name,
                           std::uint64_t default_value) {
  if (!req.has_param(name)) return default_value;
  std::string text = req.get_param_value(name);
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size()) return default_value;
  return v;
}

void echo(const httplib::Request& req, httplib::Response& res) {
  std::string type = req.get_header_value("Content-Type");
  res.set_header("X-Echo-Method", req.method);
  auto q = req.target.find('?');
  res.set_header("X-Echo-Query", q == std::string::npos ? "" : req.target.substr(q + 1));
  res.set_content(req.body, type.empty() ? "application/octet-stream" : type);
}

}  // namespace

void register_product_test_area(Routes& routes) {
  routes.get("/test/echo", echo);
  routes.post("/test/echo", echo);
  routes.put("/test/echo", echo);
  routes.del("/test/echo", echo);

  // size bytes of pattern_byte(); chunked=1 sends them without Content-Length.
  routes.get("/test/bytes", [](const httplib::Request& req, httplib::Response& res) {
    std::uint64_t size = number_param(req, "size", 0);
    if (req.get_param_value("chunked") != "1") {
      set_pattern_body(res, size);
      return;
    }
    res.set_chunked_content_provider(
        "application/octet-stream", [size](std::size_t offset, httplib::DataSink& sink) {
          if (offset >= size) {
            sink.done();
            return true;
          }
          char block[16384];
          std::size_t n =
              static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, sizeof(block)));
          for (std::size_t i = 0; i < n; ++i) block[i] = pattern_byte(offset + i);
          return sink.write(block, n);
        });
  });

  routes.get("/test/status", [](const httplib::Request& req, httplib::Response& res) {
    int code = static_cast<int>(number_param(req, "code", 200));
    res.status = code;
    res.set_content("status " + std::to_string(code) + "\n", "text/plain");
  });

  routes.get("/test/redirect", [](const httplib::Request& req, httplib::Response& res) {
    std::string to = req.has_param("to") ? req.get_param_value("to") : "/test/echo";
    res.set_redirect(to, static_cast<int>(number_param(req, "code", 302)));
  });

  // Sets the cookie name=value; /test/cookies answers the Cookie header received.
  routes.get("/test/cookie", [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Set-Cookie",
                   req.get_param_value("name") + "=" + req.get_param_value("value") + "; Path=/");
    res.set_content("ok\n", "text/plain");
  });
  routes.get("/test/cookies", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.get_header_value("Cookie"), "text/plain");
  });

  // size bytes in pieces of chunk bytes, delay_ms apart (Content-Length announced).
  routes.get(
      "/test/slow", [&sim = routes.sim()](const httplib::Request& req, httplib::Response& res) {
        std::uint64_t size = number_param(req, "size", 4096);
        std::size_t chunk =
            static_cast<std::size_t>(std::max<std::uint64_t>(1, number_param(req, "chunk", 1024)));
        int delay_ms = static_cast<int>(number_param(req, "delay_ms", 100));
        res.set_content_provider(static_cast<std::size_t>(size), "application/octet-stream",
                                 [&sim, chunk, delay_ms](std::size_t offset, std::size_t length,
                                                         httplib::DataSink& sink) {
                                   if (offset > 0 && !sim.pause(delay_ms)) return false;
                                   std::string block(std::min(length, chunk), '\0');
                                   for (std::size_t i = 0; i < block.size(); ++i)
                                     block[i] = pattern_byte(offset + i);
                                   return sink.write(block.data(), block.size());
                                 });
      });

  // The Date header: the text given as date=, or the current time.
  routes.get("/test/date", [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Date", req.has_param("date") ? req.get_param_value("date")
                                                 : product::http_date(time(nullptr)));
    res.set_content("dated\n", "text/plain");
  });

  // A form post: answers the body received, with Content-Length, or
  // reply_size bytes of pattern_byte() when asked. (The HTTP server refuses
  // form bodies above 8 KiB with 413.)
  routes.post("/test/form", [](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0) {
      res.status = 415;
      res.set_content("form expected\n", "text/plain");
      return;
    }
    if (req.has_param("reply_size")) {
      set_pattern_body(res, number_param(req, "reply_size", 0), "text/plain");
      return;
    }
    res.set_content(req.body, "text/plain");
  });

  // An XML post: recorded by the journal, answered with a short XML text.
  routes.post("/test/xml", [](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Content-Type").rfind("text/xml", 0) != 0 || req.body.empty()) {
      res.status = 400;
      res.set_content("<error/>", "text/xml");
      return;
    }
    res.set_content("<ok/>", "text/xml");
  });
}

}  // namespace sitesim::routes
