#pragma once
// A stand-in for the host entry of the window plug-in: records every message
// with a copy of its target and wide payload, and answers
// "service-find.mev-json" requests from a table of reply texts.

#include <map>
#include <mutex>
#include <string>
#include <vector>

struct Recorded_Call {
  std::string message;
  std::string target;
  std::wstring payload;
};

class Recording_Host {
 public:
  Recording_Host();   // installs itself
  ~Recording_Host();  // uninstalls

  // The wide text appended to the reply buffer for a target.
  void answer(const std::string& target, const std::wstring& reply);
  std::vector<Recorded_Call> calls() const;

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::wstring> answers_;
  std::vector<Recorded_Call> calls_;
};
