#pragma once
// A stand-in for the host entry of the window plug-in that plays both
// upload services: it records every message (the first-site packets as
// narrow text, every other payload as wide text) and answers a target from
// a table, narrow for "upload_vs." targets and wide for the others, never
// more than the caller's reply buffer holds.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct Upload_Call {
  std::string message;
  std::string target;
  std::string packet;    // "upload_vs." targets
  std::wstring payload;  // every other target
  unsigned reply_capacity = 0;
};

class Fake_Upload_Host {
 public:
  Fake_Upload_Host();   // installs itself
  ~Fake_Upload_Host();  // uninstalls

  void answer(const std::string& target, const std::string& reply);
  void answer_wide(const std::string& target, const std::wstring& reply);
  // A first-site packet whose method ("s") is method gets this reply,
  // whatever its target.
  void answer_method(const std::string& method, const std::string& reply);
  // Runs before each recorded call returns (on the calling thread).
  void on_call(std::function<void(const Upload_Call&)> hook);
  std::vector<Upload_Call> calls() const;
  std::vector<Upload_Call> calls_to(const std::string& target) const;
  void clear();

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::string> narrow_;
  std::map<std::string, std::wstring> wide_;
  std::map<std::string, std::string> methods_;
  std::function<void(const Upload_Call&)> hook_;
  std::vector<Upload_Call> calls_;
};
