#pragma once
// The caller of the second site's web API: the common caller as it is.

#include "common/webapi/vesto_api_caller.h"

class Pallo_Api_Caller : public VesTo_Api_Caller {
 public:
  Pallo_Api_Caller() = default;
};
