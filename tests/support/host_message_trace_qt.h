#pragma once
// What the tests' stand-in clients do with a host message: copy what the
// message says, move it to the UI thread as a real handler must, and note it
// there in a process-wide trace that the tests and the log can read.

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class QObject;

namespace stub_trace {

struct Entry {
  std::string client;          // the receiving class
  int code = 0;                // the router's code
  std::string detail;          // the message or target name, or "state=N" for code 0
  std::thread::id arrived_on;  // the thread the router ran on
  std::thread::id handled_on;  // the thread the copy was handled on
};

// Called by a stand-in's handleHostMessage on the router's thread.
void note(QObject* client, const char* client_name, int code, void* w1, void* w2, void* w3);

// The same with a detail the caller has already copied.
void note_detail(QObject* client, const char* client_name, int code, std::string detail);

std::vector<Entry> entries();
void clear();

}  // namespace stub_trace
