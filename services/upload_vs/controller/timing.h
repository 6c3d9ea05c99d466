#pragma once
// The pauses of the upload flow. Tests shorten them through the environment
// variable ARO_UPLOAD_VS_TIMING ("retry_ms=5,check_ms=5,..."), read once
// when the service starts; a normal run never sets it.

namespace bo::svc::upload {

struct Timing {
  int retry_ms = 1000;            // after a failed or unusable slice request, and between waits
  int check_interval_ms = 30000;  // between the final checks of a finished upload
  int check_rounds = 17;          // final checks before the upload counts as failed
  int md5_pause_ms = 1;           // between two digest blocks
  int api_retry_ms = 1000;        // between two attempts of an API request

  // The defaults, changed by the test variable when it is set.
  static Timing from_environment();
};

}  // namespace bo::svc::upload
