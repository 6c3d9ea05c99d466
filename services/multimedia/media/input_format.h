#pragma once
// Named input formats (devices such as "lavfi" among them), looked up after
// the device formats are registered once for the process.

struct AVInputFormat;

namespace mev::svc::multimedia {

// The input format called name, or null when there is none.
const AVInputFormat* find_input_format(const char* name);

}  // namespace mev::svc::multimedia
