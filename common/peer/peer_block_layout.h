#pragma once
// Byte layout of the accelerator's shared peer block: 4096 bytes,
// little-endian, packed; "wide" texts are UTF-16LE with a UTF-16 NUL. Every
// writer and reader of the block, in whichever program, uses these offsets.

#include <cstddef>

namespace bo::common::peer_block {

constexpr std::size_t SIZE = 4096;

constexpr std::size_t HEARTBEAT = 0;              // i64 seconds since 1970
constexpr std::size_t STATE = 8;                  // u32 flags; low four bits: ready
constexpr std::size_t PORT_TAG = 14;              // u16 set with the local port
constexpr std::size_t LOCAL_PORT = 16;            // u16
constexpr std::size_t VERSION = 18;               // 4 x u16
constexpr std::size_t FILLER_PID = 26;            // u32; 0 = not filled
constexpr std::size_t BLOCK_SIZE = 30;            // u32
constexpr std::size_t PEER_WRITER_PID = 34;       // i64
constexpr std::size_t TRANSFER_COUNT = 46;        // i32
constexpr std::size_t FIRST_TOTAL = 50;           // u64
constexpr std::size_t SECOND_TOTAL = 58;          // u64
constexpr std::size_t TOTALS_TAG = 66;            // u32
constexpr std::size_t VALUE_70 = 70;              // u32
constexpr std::size_t VALUE_74 = 74;              // u32
constexpr std::size_t ENDPOINT_VALUE = 78;        // u16
constexpr std::size_t ENDPOINT_LOW = 80;          // u32
constexpr std::size_t ENDPOINT_HIGH = 84;         // u32
constexpr std::size_t PEER_ID = 88;               // 20 bytes
constexpr std::size_t LOCAL_ADDRESS = 108;        // 4 x u16, one octet each
constexpr std::size_t REMOTE_ADDRESS = 116;       // 4 x u16
constexpr std::size_t REMOTE_PORT = 124;          // u16
constexpr std::size_t CMC_IDENTIFIER = 172;       // 128 bytes: 126 + two NULs
constexpr std::size_t CMC_PATH = 300;             // 520 bytes wide
constexpr std::size_t SECOND_STAMP = 820;         // i64 seconds since 1970
constexpr std::size_t STAMP_TAG = 828;            // u16
constexpr std::size_t STAMP_VALUE = 834;          // u16
constexpr std::size_t SECOND_VERSION = 836;       // 4 x u16
constexpr std::size_t PAC_HINT = 974;             // u32
constexpr std::size_t PAC_FORMAT = 978;           // 32 bytes: 30 + two NULs
constexpr std::size_t PAC_DOMAIN = 1010;          // 256 bytes: 254 + two NULs
constexpr std::size_t PAC_DOMAIN_REFUSE = 1266;   // 256 bytes
constexpr std::size_t START_STUB_HINT = 1522;     // u32
constexpr std::size_t POSITION = 1526;            // u32
constexpr std::size_t START_STUB_TIMEVAL = 1530;  // u32
constexpr std::size_t CONSTANT_ONE = 1534;        // u32, 1 once filled
constexpr std::size_t TM_PATH = 1538;             // 648 bytes wide
constexpr std::size_t SHORT_TEXT_1 = 2186;        // 32 bytes: 30 + two NULs
constexpr std::size_t SHORT_TEXT_2 = 2218;        // 32 bytes
constexpr std::size_t URL_DISPATCH_TYPE = 2254;   // u32
constexpr std::size_t CLIENT_PATH = 2258;         // 1838 bytes wide, to the end

constexpr std::size_t CMC_PATH_BYTES = 520;
constexpr std::size_t TM_PATH_BYTES = 648;
constexpr std::size_t CLIENT_PATH_BYTES = 1838;
constexpr std::size_t SHORT_TEXT_BYTES = 32;

static_assert(CLIENT_PATH + CLIENT_PATH_BYTES == SIZE, "the client path ends the block");

}  // namespace bo::common::peer_block
