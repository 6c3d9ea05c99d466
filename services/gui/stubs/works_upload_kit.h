#pragma once
// Stand-in for the upload screens' size text until their shared helpers
// land; the works list then calls formatByteSize from there.

#include <QString>

#include <cstdint>

namespace works_standin {

// "0", or the size with two decimals and its unit: "512B"-style bytes below
// 1024, then "1.50K", "2.00M", "10.00G".
QString formatByteSize(uint64_t bytes);

}  // namespace works_standin
