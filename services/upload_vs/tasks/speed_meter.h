#pragma once
// The transfer speed of a task: only bytes the upload server acknowledged
// count (a request that fails at once adds nothing), taken between the
// acknowledgements so that big slices on a slow line read right; when
// nothing is acknowledged for a while the speed falls to zero by itself.
// Safe from every slice worker and the notifying thread.

#include "common/net/transfer_rate.h"

namespace bo::svc::upload {

using Speed_Meter = bo::net::Transfer_Rate;

}  // namespace bo::svc::upload
