#pragma once
// The data centre's folder and pacing. The defaults are the program's;
// tests give their own folder and shorter turns.

#include <string>

struct DataCenterOptions {
  std::wstring effects_root;  // empty: the per-user effects folder
  int turn_ms = 200;          // one turn of the loading thread
  int logo_turn_ms = 10;      // one turn of the logo thread
  int receive_timeout_ms = 5000;
  int stats_retry_pause_ms = 1000;
};
