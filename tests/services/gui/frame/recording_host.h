#pragma once
// A stand-in for the host entry of the window plug-in: records every message
// with a copy of its target and payload (wide, or the narrow packet of a
// first-site upload request), and answers
// "service-find.mev-json" requests from a table of reply texts (or a
// handler), and other messages that carry a reply buffer (p2) from a second
// table.

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct Memory_Buffer;

struct Recorded_Call {
  std::string message;
  std::string target;
  std::wstring payload;
  std::string packet;  // the narrow command packet of a first-site upload request
};

class Recording_Host {
 public:
  // Answers a request itself: may append to the reply buffer; returns the
  // result the caller gets.
  using Handler = std::function<int(const Recorded_Call& call, Memory_Buffer* reply)>;

  Recording_Host();   // installs itself
  ~Recording_Host();  // uninstalls

  // The wide text appended to the reply buffer for a target.
  void answer(const std::string& target, const std::wstring& reply);
  // A handler for a target; it takes precedence over answer().
  void on(const std::string& target, Handler handler);
  // The wide text appended to p2 of a message other than
  // "service-find.mev-json" ("service-name.basic.get-config").
  void answer_message(const std::string& message, const std::wstring& reply);
  std::vector<Recorded_Call> calls() const;
  // The "service-find.mev-json" requests to target.
  std::vector<Recorded_Call> calls_to(const std::string& target) const;
  void clear();

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::wstring> answers_;
  std::map<std::string, Handler> handlers_;
  std::map<std::string, std::wstring> message_answers_;
  std::vector<Recorded_Call> calls_;
};
