/*
 * Maps a shared-memory block, fills it once from the registry, and reads and writes its fields at
 * fixed offsets in little-endian order. open maps the block and, inside the set-up callback,
 * prepares the layout and runs fill_locked; the setters and getters then work on view_, which is
 * null whenever nothing is mapped. One mutex guards view_ within the process and is not recursive,
 * so the methods ending in _locked expect it held, and endpoint_text, stamp_tag and local_port
 * call open before they take it. Readiness is judged from the heartbeat and the low bits of the
 * state field.
 */
#include "common/peer/peer_share_block.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/config/settings_catalogue.h"
#include "common/peer/peer_block_layout.h"
#include "common/peer/peer_identity.h"
#include "common/platform/registry_store.h"
#include "common/text/text_convert.h"

namespace bo::common {
namespace pb = peer_block;
namespace {

const wchar_t* const ACCELERATOR_KEY = L"Software\\VesTo\\eBoAcc";
const wchar_t* const CLIENT_APP_KEY =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\PalloVa.exe";
// Registry texts are read into buffers of these sizes, terminator included;
// longer values are not read.
constexpr std::size_t NARROW_READ_BYTES = 512;
// Counting the terminator, this admits at most 511 UTF-16 units.
constexpr std::size_t WIDE_READ_BYTES = 1024;

// Assembles the value byte by byte, so the offset needs no alignment and the host's byte order
// does not matter: bytes 0x10, 0x27 read as 0x2710, which is 10000.
template <typename T>
T get(const unsigned char* view, std::size_t offset) {
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i)
    value |= static_cast<T>(static_cast<T>(view[offset + i]) << (8 * i));
  return value;
}

template <typename T>
void put(unsigned char* view, std::size_t offset, T value) {
  using U = std::make_unsigned_t<T>;
  // The unsigned form makes the shifts below bring in zeros; an int32_t of -2 is stored as FE FF
  // FF FF.
  U bits = static_cast<U>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i)
    view[offset + i] = static_cast<unsigned char>(bits >> (8 * i));
}

void put_parts(unsigned char* view, std::size_t offset, const uint16_t parts[4]) {
  for (int i = 0; i < 4; ++i) put<uint16_t>(view, offset + 2 * i, parts[i]);
}

// Takes 8 bytes, two for each part in the order major, minor, build, revision; read_peer reads
// them back at the same steps.
void put_version(unsigned char* view, std::size_t offset, const Version& v) {
  const uint16_t parts[4] = {v.major, v.minor, v.build, v.revision};
  put_parts(view, offset, parts);
}

// A wide text as UTF-16LE, cut to leave room for the terminator and never
// between the two halves of a surrogate pair.
void put_wide(unsigned char* view, std::size_t offset, std::size_t field_bytes,
              const std::wstring& text) {
  std::u16string units = to_utf16(text);
  // One unit is kept for the terminator, so an 8-byte field holds 3 units. The field must have at
  // least 2 bytes, or this subtraction wraps.
  std::size_t max_units = field_bytes / 2 - 1;
  if (units.size() > max_units) {
    units.resize(max_units);
    // A high surrogate left at the end has lost its second half to the cut, so it goes too.
    if (!units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF) units.pop_back();
  }
  // Clearing the whole field supplies the terminator and removes the tail of a longer earlier
  // text.
  std::memset(view + offset, 0, field_bytes);
  for (std::size_t i = 0; i < units.size(); ++i) put<uint16_t>(view, offset + 2 * i, units[i]);
}

// A text that is too long is still stored in out, so callers must go by the result and not by the
// contents.
bool read_narrow(RegEdit& key, const wchar_t* name, std::string* out) {
  std::wstring wide;
  if (!key.read_string(name, wide)) return false;
  *out = to_utf8_string(wide);
  return out->size() + 1 <= NARROW_READ_BYTES;
}

// The limit counts UTF-16 units, not wchar_t, because a character outside the basic plane takes
// two units in the block.
bool read_wide(RegEdit& key, const wchar_t* name, std::wstring* out) {
  if (!key.read_string(name, *out)) return false;
  return (to_utf16(*out).size() + 1) * 2 <= WIDE_READ_BYTES;
}

// A value that cannot be read leaves the field as it was, which is zero in a new block.
void copy_dword(RegEdit& key, const wchar_t* name, unsigned char* view, std::size_t offset) {
  int value = 0;
  if (key.read_dword(name, &value)) put<int32_t>(view, offset, value);
}

// The field at offset must have max + 2 bytes, for the two NULs peer_text_copy adds: a max of 30
// needs 32 bytes, 254 needs 256.
void copy_list_text(RegEdit& key, const wchar_t* name, unsigned char* view, std::size_t offset,
                    int max) {
  std::string text;
  if (read_narrow(key, name, &text))
    bo::utils::peer_text_copy(max, reinterpret_cast<char*>(view + offset), text.c_str());
}

// The length is bounded by the field, so a text that fills it without a NUL does not run on into
// the next one.
std::string field_text(const unsigned char* view, std::size_t offset, std::size_t bytes) {
  const char* begin = reinterpret_cast<const char*>(view + offset);
  return std::string(begin, strnlen(begin, bytes));
}

}  // namespace

// The name setting is read on the first call alone; a later change of it does not move the block.
PeerShareBlock& PeerShareBlock::instance() {
  static PeerShareBlock block(bo::config::setting(bo::config::settings::peer_block_name));
  return block;
}

// Works from the name in the setting and does not go through instance(), so it neither creates nor
// unmaps that object.
bool PeerShareBlock::remove_if_made_here() {
  const std::string name = bo::config::setting(bo::config::settings::peer_block_name);
  return bo::platform::Shared_Memory::remove_if_made_here(
      name, bo::platform::Shared_Memory::default_lock_path(name));
}

// lock_path_ is derived from name_, which relies on name_ being declared first in the class:
// members are initialised in declaration order.
PeerShareBlock::PeerShareBlock(std::string name, std::string lock_path)
    : name_(std::move(name)),
      lock_path_(lock_path.empty() ? bo::platform::Shared_Memory::default_lock_path(name_)
                                   : std::move(lock_path)) {}

PeerShareBlock::~PeerShareBlock() = default;

bool PeerShareBlock::is_mapped() const {
  std::lock_guard<std::mutex> guard(lock_);
  return view_ != nullptr;
}

// Runs before fill_locked, which refuses a block whose size field is too small. Zeroing a fresh
// block also clears the filler's process id, and that is what lets the fill go ahead.
void PeerShareBlock::prepare_view(unsigned char* view, bool fresh) {
  if (fresh) {
    std::memset(view, 0, pb::SIZE);
    put<uint32_t>(view, pb::BLOCK_SIZE, pb::SIZE);
    return;
  }
  // An older, smaller layout is extended.
  uint32_t size = get<uint32_t>(view, pb::BLOCK_SIZE);
  // Fields below the old size keep their values: a size field of 1024 clears bytes 1024 to 4095
  // and then becomes 4096.
  if (size < pb::SIZE) {
    std::memset(view + size, 0, pb::SIZE - size);
    put<uint32_t>(view, pb::BLOCK_SIZE, pb::SIZE);
  }
}

// The mutex is held through mapping and filling, which is why the callback calls fill_locked and
// not fill. Exceptions are reported as ENOMEM.
int PeerShareBlock::open() {
  std::lock_guard<std::mutex> guard(lock_);
  if (view_) return 0;
  bo::utils::label_peer_block_low_integrity();
  int filled = -1;
  int err = 0;
  try {
    err = memory_.open(name_, pb::SIZE, lock_path_, [&](unsigned char* view, bool fresh) {
      prepare_view(view, fresh);
      // Filling under the set-up lock: two processes never fill at once.
      view_ = view;
      filled = fill_locked();
    });
  } catch (...) {
    err = ENOMEM;
  }
  if (err != 0) {
    // The callback may have set view_ before the failure, so it is reset here and later calls see
    // an unmapped block.
    view_ = nullptr;
    if (memory_.failure() == bo::platform::Shared_Memory::Failure::VIEW) return -200000 - err;
    // An errno of 13 gives -100013 here, and -200013 when mapping the view was what failed.
    return -100000 - err;
  }
  return filled;
}

int PeerShareBlock::fill() {
  std::lock_guard<std::mutex> guard(lock_);
  return fill_locked();
}

// The process id doubles as the "already filled" mark. It is set before the registry is read, so a
// missing key or an exception still counts as filled and returns 1, and no later call tries again.
int PeerShareBlock::fill_locked() {
  if (!view_ || get<uint32_t>(view_, pb::BLOCK_SIZE) < pb::SIZE) return -1;
  if (get<uint32_t>(view_, pb::FILLER_PID) != 0) return 0;
  put<uint32_t>(view_, pb::FILLER_PID, static_cast<uint32_t>(::getpid()));
  // 19 & 0xF is 3, so the state alone passes the test in is_ready_locked; a new block is still not
  // ready, because its heartbeat is 0.
  put<uint32_t>(view_, pb::STATE, 19);
  put<uint32_t>(view_, pb::CONSTANT_ONE, 1);
  try {
    RegEdit key(HKEY_CURRENT_USER, ACCELERATOR_KEY);
    if (key.is_open()) {
      std::wstring wide;
      if (read_wide(key, L"CmcPath", &wide))
        put_wide(view_, pb::CMC_PATH, pb::CMC_PATH_BYTES, wide);
      if (read_wide(key, L"TmPath", &wide)) put_wide(view_, pb::TM_PATH, pb::TM_PATH_BYTES, wide);
      std::string text;
      if (read_narrow(key, L"peer_id", &text))
        bo::utils::hex_to_bytes(text.c_str(), view_ + pb::PEER_ID);
      Version version;
      // A version that does not parse is skipped, leaving the field untouched.
      if (read_narrow(key, L"version", &text) && version.parse(text) == 0)
        put_version(view_, pb::VERSION, version);
      copy_list_text(key, L"sdl-pac-format", view_, pb::PAC_FORMAT, 30);
      copy_list_text(key, L"sdl-pac-domain", view_, pb::PAC_DOMAIN, 254);
      copy_list_text(key, L"sdl-pac-domain-refuse", view_, pb::PAC_DOMAIN_REFUSE, 254);
      copy_list_text(key, L"sdl-cmc-identifier", view_, pb::CMC_IDENTIFIER, 126);
      copy_dword(key, L"sdl-start-stub-hint", view_, pb::START_STUB_HINT);
      copy_dword(key, L"sdl-start-stub-timeval", view_, pb::START_STUB_TIMEVAL);
      copy_dword(key, L"sdl-pac-hint", view_, pb::PAC_HINT);
      copy_dword(key, L"url-dispatch-type", view_, pb::URL_DISPATCH_TYPE);
    }
    RegEdit client(HKEY_LOCAL_MACHINE, CLIENT_APP_KEY);
    std::wstring path;
    if (client.is_open() && read_wide(client, L"", &path))
      put_wide(view_, pb::CLIENT_PATH, pb::CLIENT_PATH_BYTES, path);
  } catch (...) {
    // The registry values are optional; the block stays filled without them.
  }
  return 1;
}

// Both steps happen under the lock, so no other thread can use view_ after the memory is unmapped.
// A later open maps the block again.
int PeerShareBlock::close() {
  std::lock_guard<std::mutex> guard(lock_);
  memory_.close();
  view_ = nullptr;
  return 0;
}

// A result of 0 means just that the block is mapped; fields nobody has written read as zeros.
int PeerShareBlock::read_peer(uint8_t* peer_id_out, Peer_Endpoint* endpoint_out,
                              Version* version_out) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!view_) return -1;
  if (peer_id_out) std::memcpy(peer_id_out, view_ + pb::PEER_ID, 20);
  if (endpoint_out) {
    endpoint_out->value = get<uint16_t>(view_, pb::ENDPOINT_VALUE);
    endpoint_out->low = get<uint32_t>(view_, pb::ENDPOINT_LOW);
    endpoint_out->high = get<uint32_t>(view_, pb::ENDPOINT_HIGH);
  }
  if (version_out) {
    version_out->major = get<uint16_t>(view_, pb::VERSION);
    version_out->minor = get<uint16_t>(view_, pb::VERSION + 2);
    version_out->build = get<uint16_t>(view_, pb::VERSION + 4);
    version_out->revision = get<uint16_t>(view_, pb::VERSION + 6);
  }
  return 0;
}

bool PeerShareBlock::is_fresh_locked(int64_t now) const {
  if (!view_) return false;
  // The unsigned cast turns a heartbeat in the future into a huge age. With now 100, a heartbeat
  // of 96 is fresh (4), 95 is not (5), and 102 wraps and is not.
  uint64_t age = static_cast<uint64_t>(now - get<int64_t>(view_, pb::HEARTBEAT));
  return age < 5;
}

bool PeerShareBlock::is_ready_locked(int64_t now) const {
  // Just the low four bits count: state 16 is not ready, 17 is. Freshness comes first, which also
  // rules out a null view_.
  return is_fresh_locked(now) && (get<uint32_t>(view_, pb::STATE) & 0xF) != 0;
}

bool PeerShareBlock::is_fresh() const { return is_fresh(static_cast<int64_t>(std::time(nullptr))); }

bool PeerShareBlock::is_fresh(int64_t now) const {
  std::lock_guard<std::mutex> guard(lock_);
  return is_fresh_locked(now);
}

bool PeerShareBlock::is_ready() const { return is_ready(static_cast<int64_t>(std::time(nullptr))); }

bool PeerShareBlock::is_ready(int64_t now) const {
  std::lock_guard<std::mutex> guard(lock_);
  return is_ready_locked(now);
}

const char* PeerShareBlock::endpoint_text(unsigned* port_out, std::string* host_out,
                                          std::string* endpoint_out) {
  // Must come before the lock, since open takes the same mutex. Its result is not needed: a
  // failure leaves view_ null, which is tested below.
  open();
  std::lock_guard<std::mutex> guard(lock_);
  auto none = [&]() -> const char* {
    if (port_out) *port_out = 0;
    if (host_out) host_out->clear();
    if (endpoint_out) endpoint_out->clear();
    return nullptr;
  };
  if (!view_) return none();
  // The returned pointer refers to the caller's own string and lasts until that string changes or
  // goes.
  auto give = [&](unsigned port, const std::string& host) -> const char* {
    if (port_out) *port_out = port;
    if (host_out) *host_out = host;
    if (!endpoint_out) return "";
    *endpoint_out = host + ":" + std::to_string(port);
    return endpoint_out->c_str();
  };
  uint16_t address[4];
  bool address_set = false;
  for (int i = 0; i < 4; ++i) {
    address[i] = get<uint16_t>(view_, pb::REMOTE_ADDRESS + 2 * i);
    address_set = address_set || address[i] != 0;
  }
  unsigned remote_port = get<uint16_t>(view_, pb::REMOTE_PORT);
  // A remote endpoint needs a port and at least one non-zero part; it is offered without any look
  // at the heartbeat.
  if (address_set && remote_port != 0) {
    std::string host = std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
                       std::to_string(address[2]) + "." + std::to_string(address[3]);
    return give(remote_port, host);
  }
  unsigned local = get<uint16_t>(view_, pb::LOCAL_PORT);
  // The local port can be left over from a process that has ended, so it counts only while the
  // heartbeat is fresh and a ready flag is set.
  if (is_ready_locked(static_cast<int64_t>(std::time(nullptr))) && local != 0)
    return give(local, "127.0.0.1");
  return none();
}

uint16_t PeerShareBlock::stamp_tag() {
  open();
  std::lock_guard<std::mutex> guard(lock_);
  return view_ ? get<uint16_t>(view_, pb::STAMP_TAG) : 0;
}

// Port 0 stands for unmapped, stale, not ready and not yet published alike.
unsigned PeerShareBlock::local_port(bool require_ready) {
  open();
  std::lock_guard<std::mutex> guard(lock_);
  if (!view_) return 0;
  int64_t now = static_cast<int64_t>(std::time(nullptr));
  bool ok = require_ready ? is_ready_locked(now) : is_fresh_locked(now);
  return ok ? get<uint16_t>(view_, pb::LOCAL_PORT) : 0;
}

bool PeerShareBlock::is_recent(int seconds) const {
  return is_recent(seconds, static_cast<int64_t>(std::time(nullptr)));
}

bool PeerShareBlock::is_recent(int seconds, int64_t now) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (!view_) return false;
  // The age stays signed here, so a future stamp is refused by the explicit test. With seconds 10
  // and now 100, stamps 91 to 100 are recent; with seconds 0 or less none is.
  int64_t age = now - get<int64_t>(view_, pb::SECOND_STAMP);
  return age >= 0 && age < seconds;
}

bool PeerShareBlock::accelerator_running() {
  std::string path = bo::platform::Shared_Memory::default_lock_path("/eboacc");
  // Without O_CREAT a missing lock file simply means not running, and the probe leaves no file
  // behind.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // Only a lock held elsewhere counts as running; other flock errors do not. If the probe itself
  // gets the lock, closing the descriptor releases it.
  bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// The "-" is stored before any test, so an unmapped block, another selector or an empty field all
// leave it in out.
void PeerShareBlock::short_text(int which, std::string* out) const {
  if (!out) return;
  *out = "-";
  std::lock_guard<std::mutex> guard(lock_);
  if (!view_ || (which != 1 && which != 2)) return;
  std::string text =
      field_text(view_, which == 1 ? pb::SHORT_TEXT_1 : pb::SHORT_TEXT_2, pb::SHORT_TEXT_BYTES);
  if (!text.empty()) *out = text;
}

// This stamp is what is_fresh_locked measures, so it has to be renewed within 5 seconds for the
// block to stay fresh.
int PeerShareBlock::set_heartbeat(int64_t time, int32_t transfer_count) {
  return write_fields([&] {
    put<int64_t>(view_, pb::HEARTBEAT, time);
    put<int32_t>(view_, pb::TRANSFER_COUNT, transfer_count);
  });
}

int PeerShareBlock::set_totals(uint64_t first, uint64_t second, uint32_t tag) {
  return write_fields([&] {
    put<uint64_t>(view_, pb::FIRST_TOTAL, first);
    put<uint64_t>(view_, pb::SECOND_TOTAL, second);
    put<uint32_t>(view_, pb::TOTALS_TAG, tag);
  });
}

int PeerShareBlock::set_values(uint32_t at_70, uint32_t at_74) {
  return write_fields([&] {
    put<uint32_t>(view_, pb::VALUE_70, at_70);
    put<uint32_t>(view_, pb::VALUE_74, at_74);
  });
}

int PeerShareBlock::set_position(uint32_t position) {
  return write_fields([&] { put<uint32_t>(view_, pb::POSITION, position); });
}

int PeerShareBlock::set_state(uint32_t state) {
  return write_fields([&] { put<uint32_t>(view_, pb::STATE, state); });
}

// An all-zero address or a zero port withdraws the remote endpoint, and endpoint_text falls back
// to the local port.
int PeerShareBlock::set_remote_endpoint(const uint16_t address[4], uint16_t port) {
  return write_fields([&] {
    put_parts(view_, pb::REMOTE_ADDRESS, address);
    put<uint16_t>(view_, pb::REMOTE_PORT, port);
  });
}

int PeerShareBlock::set_peer_endpoint(const Peer_Endpoint& endpoint) {
  return write_fields([&] {
    put<uint16_t>(view_, pb::ENDPOINT_VALUE, endpoint.value);
    put<uint32_t>(view_, pb::ENDPOINT_LOW, endpoint.low);
    put<uint32_t>(view_, pb::ENDPOINT_HIGH, endpoint.high);
  });
}

int PeerShareBlock::set_peer_id(const uint8_t peer_id[20], int64_t writer_pid) {
  return write_fields([&] {
    std::memcpy(view_ + pb::PEER_ID, peer_id, 20);
    put<int64_t>(view_, pb::PEER_WRITER_PID, writer_pid);
  });
}

int PeerShareBlock::set_version(const Version& version) {
  return write_fields([&] { put_version(view_, pb::VERSION, version); });
}

int PeerShareBlock::set_second_version(const Version& version) {
  return write_fields([&] { put_version(view_, pb::SECOND_VERSION, version); });
}

int PeerShareBlock::set_address(const uint16_t address[4]) {
  return write_fields([&] { put_parts(view_, pb::LOCAL_ADDRESS, address); });
}

int PeerShareBlock::set_local_port(uint16_t tag, uint16_t port) {
  return write_fields([&] {
    put<uint16_t>(view_, pb::PORT_TAG, tag);
    put<uint16_t>(view_, pb::LOCAL_PORT, port);
  });
}

// The time feeds is_recent and the tag is what stamp_tag returns; one locked call keeps them
// together for this process's threads.
int PeerShareBlock::set_second_stamp(int64_t time, uint16_t tag, uint16_t value) {
  return write_fields([&] {
    put<int64_t>(view_, pb::SECOND_STAMP, time);
    put<uint16_t>(view_, pb::STAMP_TAG, tag);
    put<uint16_t>(view_, pb::STAMP_VALUE, value);
  });
}

int PeerShareBlock::set_short_text(int which, const std::string& text) {
  if (which != 1 && which != 2) return -1;
  // Texts of up to 30 bytes are kept whole, whatever bars they hold. A longer one starting
  // "ab|cd|" has its second bar at 5, so the cut is 6 and "ab|cd|" remains.
  std::size_t cut = std::min<std::size_t>(text.size(), 30);
  if (text.size() > 30) {
    std::size_t first = text.find('|');
    // Without a first bar the search must not go on: npos + 1 wraps to 0 and would start again
    // from the beginning.
    std::size_t second = first == std::string::npos ? std::string::npos : text.find('|', first + 1);
    if (second != std::string::npos && second + 1 < cut) cut = second + 1;
  }
  std::size_t offset = which == 1 ? pb::SHORT_TEXT_1 : pb::SHORT_TEXT_2;
  return write_fields([&] {
    // The zeros left behind the copied bytes end the text and wipe a longer earlier one.
    std::memset(view_ + offset, 0, pb::SHORT_TEXT_BYTES);
    std::memcpy(view_ + offset, text.data(), cut);
  });
}

}  // namespace bo::common
