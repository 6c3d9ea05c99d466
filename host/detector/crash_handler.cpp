/*
 * Reports a fatal signal or a terminate from inside the failing process, then lets the process end
 * by the signal's default action. install() and refresh() do the work that may allocate or lock:
 * they fill fixed global buffers and publish snapshots of the loaded files and the host's modules.
 * on_signal() and on_terminate() ask take_report() for the right to report, and report() then
 * writes the log lines and two files from those buffers and starts the reporting child. What the
 * handler needs has to be ready before sigaction() is called, because the handler cannot take the
 * lock.
 */
#include "host/detector/crash_handler.h"

#include <cxxabi.h>
#include <dirent.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/config/settings_catalogue.h"
#include "common/fs/data_folders.h"
#include "common/fs/module_path.h"
#include "common/io/memory_buffer.h"
#include "common/log/log_manager.h"
#include "common/platform/alt_signal_stack.h"
#include "common/system/system_info.h"
#include "host/detector/crash_record.h"

extern char** environ;

namespace mev::svc::detector {
namespace {

// The index in this list is also the index in g_previous, so uninstall() gives each signal back
// the action it had before install().
constexpr int HANDLED_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr int SIGNAL_COUNT = sizeof(HANDLED_SIGNALS) / sizeof(HANDLED_SIGNALS[0]);
constexpr int MAX_FRAMES = 128;
// Files past this count are left out of the table, and their frames appear in the stack with an
// empty name. report() also keeps an array of this many pointers in its frame, 4096 bytes with
// 8-byte pointers, so a larger value takes more of the signal stack.
constexpr int MAX_FILES = 512;
constexpr std::size_t NAME_ROOM = 128;
constexpr std::size_t PATH_ROOM = 4096;
constexpr std::size_t FILE_PATH_ROOM = 256;
constexpr std::size_t MODULE_LIST_ROOM = 4096;
constexpr std::size_t STACK_TEXT_ROOM = 16384;
constexpr std::size_t CRASH_TEXT_ROOM = 8192;
constexpr std::size_t INFO_ROOM = 8192;
constexpr std::size_t SCRATCH_ROOM = 4096;
// A second crashing thread waits this long for the first to end the process.
constexpr int64_t OTHER_THREAD_WAIT_NS = 5000000000;

// One loaded file: its name (no folder) and the addresses it spans.
struct Loaded_File {
  char name[NAME_ROOM];
  char path[FILE_PATH_ROOM];
  uintptr_t start;
  uintptr_t end;
  // Set for the executable and the program's plug-ins. report() uses it to choose the throwing
  // frame and the names it hands to find_trigger().
  bool own;
};

struct File_Table {
  Loaded_File files[MAX_FILES];
  int count;
  // The loader's counts of loads and unloads for this table; refresh_files() builds a new table
  // when either has changed.
  unsigned long long adds;
  unsigned long long subs;
};

struct Host_Snapshot {
  int runstate;
  char module_list[MODULE_LIST_ROOM];  // percent-encoded "nick=version&..."
};

// Two copies of each snapshot: a refresh fills the one not published, so
// the handler always reads a whole one.
File_Table g_file_tables[2];
// Index of the published copy, 0 or 1. It is stored with release order after the copy is filled
// and loaded with acquire order in report(), so the handler sees the contents that belong to the
// index.
std::atomic<int> g_file_table{0};
Host_Snapshot g_host_snapshots[2];
std::atomic<int> g_host_snapshot{0};

std::atomic<bool> g_installed{false};
struct sigaction g_previous[SIGNAL_COUNT];
std::terminate_handler g_previous_terminate = nullptr;
// The thread that owns the report, 0 while there is none. Only install() clears it, so one
// installation makes at most one report.
std::atomic<int> g_handling_tid{0};
std::atomic<bool> g_reported{false};
// A duplicate owned by this code, not the log's own descriptor; -1 turns the handler's logging
// off.
std::atomic<int> g_log_fd{-1};
// Seconds to add to UTC for local time. It is worked out beforehand because localtime_r is not
// async-signal-safe.
std::atomic<long> g_utc_offset_s{0};

// Prepared at install.
char g_exe_path[PATH_ROOM];
char g_exe_name[NAME_ROOM];
char g_product_id[NAME_ROOM];
char g_log_path[PATH_ROOM];
char g_log_temp[PATH_ROOM];
char g_dump_path[PATH_ROOM];
char g_dump_temp[PATH_ROOM];
// The extra 16 bytes are for the option's name and the closing null: "--pid=" takes 6 characters
// here, and "--crashinfo=" takes 12 in the next buffer.
char g_pid_arg[NAME_ROOM + 16];
char g_info_arg[INFO_ROOM + 16];
char* g_child_argv[6];
char g_user_name[256];
char g_os_release[128];
int g_os_version[3];
char g_product_address[256];
char** g_envp = nullptr;
sigset_t g_no_signals;

// The reporting child runs on this stack until its exec, in this process's
// memory while the crashed thread waits for it (as vfork's child would);
// only one report is ever made. A stack of its own, rather than vfork: the
// handler runs on the signal stack, which an address-checking build's vfork
// takes for the thread's and clears to the top of the thread's.
alignas(64) char g_child_stack[64 * 1024];

// Filled by the handler.
char g_stack_text[STACK_TEXT_ROOM];
char g_crash_text[CRASH_TEXT_ROOM];
char g_info[INFO_ROOM];
char g_scratch[SCRATCH_ROOM];
char g_type_name[512];
char g_what[512];

// Owned by the object; the handler only reads what they hold.
struct Prepared {
  std::mutex lock;  // install, uninstall, refresh
  std::string product_id;
  std::string child_program;
  std::string crash_folder;
  Host_Entry host_entry = nullptr;
  bo::common::Log_Manager* log = nullptr;
  uint64_t log_generation = 0;
  // Owns the strings that envp points into. It must stay unchanged while the handler is installed,
  // since execve reads them at the crash.
  std::vector<std::string> environment;
  std::vector<char*> envp;
  std::unique_ptr<bo::platform::Alt_Signal_Stack> main_stack;
};

Prepared& prepared() {
  static Prepared* const p = new Prepared();  // the handler may run during exit
  return *p;
}

// --- async-signal-safe helpers -------------------------------------------

int current_tid() { return static_cast<int>(syscall(SYS_gettid)); }

// Goes on after a short write from where it stopped and repeats an interrupted one; another error
// drops the rest. A negative fd writes nothing, so callers can pass g_log_fd unchecked.
void write_all(int fd, const char* data, std::size_t size) {
  while (fd >= 0 && size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void write_text(int fd, const Text_Builder& text) { write_all(fd, text.data(), text.size()); }

void copy_text(char* out, std::size_t room, const std::string& text) {
  Text_Builder(out, room).text(text.c_str());
}

struct Local_Time {
  int year, month, day, hour, minute, second;
};

Local_Time local_now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t seconds = static_cast<int64_t>(now.tv_sec) + g_utc_offset_s.load();
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  // Division rounds towards zero, so a time before the epoch leaves a negative rest. For -1
  // second, days 0 and rest -1 become day -1 and 86399, which is 23:59:59 of the day before.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  Local_Time t{};
  civil_from_days(days, &t.year, &t.month, &t.day);
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

void two_digits(Text_Builder& out, int value) {
  if (value < 10) out.character('0');
  out.decimal(value);
}

void stamp(Text_Builder& out, const Local_Time& t) {
  out.decimal(t.year).character('-');
  two_digits(out, t.month);
  out.character('-');
  two_digits(out, t.day);
  out.character(' ');
  two_digits(out, t.hour);
  out.character(':');
  two_digits(out, t.minute);
  out.character(':');
  two_digits(out, t.second);
}

// One info line of the program log, by write(2) on the log's duplicate.
void log_info(const char* a, const char* b = nullptr, const char* c = nullptr,
              const char* d = nullptr) {
  const int fd = g_log_fd.load();
  if (fd < 0) return;
  char prefix[64];
  Text_Builder p(prefix, sizeof(prefix));
  p.text("[info ");
  stamp(p, local_now());
  p.text("] ");
  write_text(fd, p);
  for (const char* part : {a, b, c, d}) {
    if (part) write_all(fd, part, std::strlen(part));
  }
}

const Loaded_File* file_of(const File_Table& table, uintptr_t address) {
  for (int i = 0; i < table.count; ++i) {
    const Loaded_File& f = table.files[i];
    // The end is exclusive, so an address just past a file does not count as part of it.
    if (address >= f.start && address < f.end) return &f;
  }
  return nullptr;
}

// The version the host lists for a file ("nick=version"), "0.0.0.0" when
// it lists none. The nick of a plug-in file is its name without ".so".
void append_version(Text_Builder& out, const Host_Snapshot& host, const char* file) {
  std::size_t stem = 0;
  while (file && file[stem] && file[stem] != '.') ++stem;
  const char* list = host.module_list;
  for (const char* p = list; file && stem > 0 && *p;) {
    const char* end = p;
    while (*end && *end != '&') ++end;
    if (static_cast<std::size_t>(end - p) > stem + 1 && std::strncmp(p, file, stem) == 0 &&
        p[stem] == '=') {
      out.text(p + stem + 1, static_cast<std::size_t>(end - p) - stem - 1);
      return;
    }
    p = *end ? end + 1 : end;
  }
  out.text("0.0.0.0");
}

// Copies the map in pieces through g_scratch with plain system calls, because stdio is not
// async-signal-safe.
void write_maps(int fd) {
  int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps < 0) return;
  for (;;) {
    ssize_t n = ::read(maps, g_scratch, sizeof(g_scratch));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    write_all(fd, g_scratch, static_cast<std::size_t>(n));
  }
  ::close(maps);
}

struct Crash {
  int signal = 0;
  int signal_code = 0;
  uint32_t code = 0;
  // Where the program failed: the saved instruction pointer for a signal, or a frame that report()
  // picks for a terminate.
  uintptr_t address = 0;
  // The signal's si_addr; it has a meaning only when has_fault_address is set.
  uintptr_t fault_address = 0;
  bool has_fault_address = false;
  const ucontext_t* context = nullptr;
  bool from_terminate = false;
};

void write_registers(int fd, const ucontext_t* context) {
  // A terminate has no saved context, so its dump keeps the "registers:" heading with nothing
  // below it.
  if (!context) return;
#if defined(__x86_64__)
  static const struct {
    const char* name;
    int index;
  } registers[] = {{"rax", REG_RAX}, {"rbx", REG_RBX},    {"rcx", REG_RCX}, {"rdx", REG_RDX},
                   {"rsi", REG_RSI}, {"rdi", REG_RDI},    {"rbp", REG_RBP}, {"rsp", REG_RSP},
                   {"r8", REG_R8},   {"r9", REG_R9},      {"r10", REG_R10}, {"r11", REG_R11},
                   {"r12", REG_R12}, {"r13", REG_R13},    {"r14", REG_R14}, {"r15", REG_R15},
                   {"rip", REG_RIP}, {"eflags", REG_EFL}, {"err", REG_ERR}, {"trapno", REG_TRAPNO},
                   {"cr2", REG_CR2}};
  for (const auto& r : registers) {
    char line[64];
    Text_Builder out(line, sizeof(line));
    out.text(r.name).text(" 0x").hex(static_cast<uint64_t>(context->uc_mcontext.gregs[r.index]),
                                     false, 16);
    out.character('\n');
    write_text(fd, out);
  }
#elif defined(__aarch64__)
  for (int i = 0; i < 31; ++i) {
    char line[64];
    Text_Builder out(line, sizeof(line));
    out.character('x')
        .decimal(i)
        .text(" 0x")
        .hex(context->uc_mcontext.regs[i], false, 16)
        .character('\n');
    write_text(fd, out);
  }
  char line[64];
  Text_Builder out(line, sizeof(line));
  out.text("sp 0x").hex(context->uc_mcontext.sp, false, 16).text("\npc 0x");
  out.hex(context->uc_mcontext.pc, false, 16).character('\n');
  write_text(fd, out);
#endif
}

uintptr_t stack_pointer_of(const ucontext_t* context) {
  if (!context) return 0;
#if defined(__x86_64__)
  return static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  return static_cast<uintptr_t>(context->uc_mcontext.sp);
#else
  return 0;
#endif
}

// The value report() looks for among the backtrace's frames to learn where the handler's own
// frames end. It is 0 without a context or on another processor.
uintptr_t instruction_of(const ucontext_t* context) {
  if (!context) return 0;
#if defined(__x86_64__)
  return static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<uintptr_t>(context->uc_mcontext.pc);
#else
  return 0;
#endif
}

// The reporting child: started without the signals the crashed thread
// blocks. Nothing on its own stack frame but the call.
int run_reporter(void*) {
  // The signal mask survives execve, and the handler runs with its own signal blocked; without
  // this line the new program would start with that signal blocked too.
  sigprocmask(SIG_SETMASK, &g_no_signals, nullptr);
  execve(g_exe_path, g_child_argv, g_envp);
  // Reached only when execve fails. _exit runs no exit handlers, which matters because this child
  // shares the crashed process's memory.
  _exit(127);
}

// Writes the files, logs, starts the child and waits for it (bounded).
void report(Crash& crash) {
  // Each index is loaded once, so the whole report works from the same two copies.
  const File_Table& files = g_file_tables[g_file_table.load(std::memory_order_acquire)];
  const Host_Snapshot& host = g_host_snapshots[g_host_snapshot.load(std::memory_order_acquire)];

  char process_text[24];
  Text_Builder(process_text, sizeof(process_text)).decimal(::getpid());
  log_info("productid = ", g_product_id, " processid = ", process_text);
  write_all(g_log_fd.load(), " crashed!\r\n", 11);

  // The stack, from the faulting frame outwards: the handler's own frames
  // and the signal trampoline are left out.
  void* frames[MAX_FRAMES];
  const int frame_count = backtrace(frames, MAX_FRAMES);
  int first = 0;
  if (!crash.from_terminate) {
    first = -1;
    for (int i = 0; i < frame_count; ++i) {
      // The unwinder gives the exact interrupted address for the frame below the signal
      // trampoline, so an equal value marks the faulting frame.
      if (reinterpret_cast<uintptr_t>(frames[i]) == crash.address) {
        first = i;
        break;
      }
    }
  }
  if (first < 0 || crash.from_terminate) {
    // Past this executable's own frames (the handler), then past the
    // trampoline or the run-time's terminate frames.
    int i = 0;
    while (i < frame_count) {
      const Loaded_File* f = file_of(files, reinterpret_cast<uintptr_t>(frames[i]));
      if (!f || std::strcmp(f->name, g_exe_name) != 0) break;
      ++i;
    }
    // With handler frames at 0 and 1 the loop stops at 2. For a signal that is the trampoline, so
    // the stack begins at 3; a terminate has no trampoline and begins at 2. The result may lie
    // past the last frame, which is why the uses below compare it with frame_count.
    first = crash.from_terminate ? i : i + 1;
  }
  if (crash.from_terminate) {
    // The address is the frame that threw: the first of the program's own
    // files after the run-time's frames, else the first frame left.
    crash.address = first < frame_count ? reinterpret_cast<uintptr_t>(frames[first]) : 0;
    for (int i = first; i < frame_count; ++i) {
      const Loaded_File* f = file_of(files, reinterpret_cast<uintptr_t>(frames[i]));
      if (f && f->own) {
        crash.address = reinterpret_cast<uintptr_t>(frames[i]);
        break;
      }
    }
  }

  Text_Builder stack(g_stack_text, sizeof(g_stack_text));
  auto add_frame = [&stack, &files](uintptr_t address) {
    // A return address may lie just past its function's end.
    const Loaded_File* f = file_of(files, address > 0 ? address - 1 : address);
    if (!f) f = file_of(files, address);
    stack.text("0x").hex(address, false).text(" (").text(f ? f->name : "").text(")\n");
  };
  // When the unwinder did not deliver the faulting instruction, its address is put in front by
  // hand, so the stack text still begins at the place of the crash.
  if (!crash.from_terminate && (first < 0 || first >= frame_count ||
                                reinterpret_cast<uintptr_t>(frames[first]) != crash.address))
    add_frame(crash.address);
  for (int i = first < 0 ? 0 : first; i < frame_count; ++i)
    add_frame(reinterpret_cast<uintptr_t>(frames[i]));

  char size_text[24];
  Text_Builder(size_text, sizeof(size_text)).decimal(static_cast<int64_t>(stack.size()));
  log_info("callstack generated [size = ", size_text, "]:\r\n");
  write_all(g_log_fd.load(), stack.data(), stack.size());
  write_all(g_log_fd.load(), "\r\n", 2);
  log_info("write callstack info to mb...\r\n");

  // The file holding the address and the trigger.
  const Loaded_File* fault_file = file_of(files, crash.address);
  const uintptr_t base = fault_file ? fault_file->start : 0;
  const char* own[MAX_FILES];
  int own_count = 0;
  for (int i = 0; i < files.count; ++i)
    if (files.files[i].own) own[own_count++] = files.files[i].name;
  char trigger[NAME_ROOM];
  find_trigger(stack.data(), stack.size(), own, own_count, trigger, sizeof(trigger));

  // The crash text.
  struct sysinfo memory {};
  sysinfo(&memory);
  // sysinfo counts memory in units of mem_unit bytes, and a unit of 0 is taken as 1. For 2097152
  // units of 4096 bytes the product is 8589934592, and the shift by 20 gives 8192 MB.
  const uint64_t unit = memory.mem_unit ? memory.mem_unit : 1;
  const Local_Time now = local_now();
  Text_Builder text(g_crash_text, sizeof(g_crash_text));
  text.text("\r\n\r\ncrash report generating[V1.0]").text(g_product_address).text(" time\xA3\xBA");
  text.decimal(now.year).character('-').decimal(now.month).character('-').decimal(now.day);
  text.text("  ").decimal(now.hour).character('-').decimal(now.minute).text("\r\n");
  text.text("memory ").decimal(static_cast<int64_t>((memory.totalram * unit) >> 20));
  text.text(" MB - avaliable ");
  text.decimal(static_cast<int64_t>(((memory.freeram + memory.bufferram) * unit) >> 20));
  text.text(" MB\r\n");
  text.text("crash EXE: [");
  append_version(text, host, g_exe_name);
  text.text("]").text(g_exe_path).text("\r\ncrash DLL: [");
  append_version(text, host, fault_file ? fault_file->name : nullptr);
  text.text("]").text(fault_file ? fault_file->path : "").text("\r\n");
  text.repeat('-', 70).text("\r\n");
  text.text("[Address*=*").hex(crash.address, false).text("] [code*=*").hex_padded(crash.code, 8);
  text.text(",*").text(exception_name(crash.code)).text("]\r\nUserName:").text(g_user_name);
  text.text("\r\n");
  text.text("OS-Version: ").decimal(g_os_version[0]).character('.').decimal(g_os_version[1]);
  text.character('.').decimal(g_os_version[2]).text(".0 ( ").text(g_os_release).text(" )\r\n");
  log_info("generate-feedback-info-for-crash, write it to mb...\r\n");
  text.text("generate-feedback-info-for-crash").text("\r\n");

  // The crash information: one line of percent-encoded values.
  Text_Builder info(g_info, sizeof(g_info));
  info.text("runstate=").decimal(host.runstate);
  info.text("&trigger=").url_encoded(trigger);
  info.text("&crashexe=").url_encoded(g_exe_name);
  info.text("&crashdll=").url_encoded(fault_file ? fault_file->name : "");
  info.text("&code=").hex(crash.code, true);
  info.text("&address=").hex(crash.address, true);
  info.text("&base=").hex(base, true);
  // The offset inside the file: address 0x12345 with base 0x10000 gives 0x2345. When no file holds
  // the address, base is 0 and this is the address itself.
  info.text("&rva=").hex(crash.address - base, true);
  info.text("&osv=").decimal(g_os_version[0]).character('.').decimal(g_os_version[1]);
  // The module list was percent-encoded when the snapshot was made, so it goes in as plain text;
  // encoding it again would change its '&' and '=' separators.
  info.character('.').decimal(g_os_version[2]).text(".0&").text(host.module_list);
  // g_child_argv[4] already points at this buffer, so filling it completes the child's arguments.
  Text_Builder arg(g_info_arg, sizeof(g_info_arg));
  arg.text("--crashinfo=").text(info.data(), info.size());

  // crash_log.zip: the stack and the crash text.
  int fd = ::open(g_log_temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // The text goes to a temporary name and is renamed once written, so a process that dies midway
  // leaves the former file in place. If the file cannot be opened, the report goes on without it.
  if (fd >= 0) {
    write_text(fd, stack);
    write_text(fd, text);
    ::close(fd);
    ::rename(g_log_temp, g_log_path);
  }

  // crash_minidump.zip: the record.
  fd = ::open(g_dump_temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    Text_Builder head(g_scratch, sizeof(g_scratch));
    head.text(crash_record_mark);
    head.text("product: ").text(g_product_id).character('\n');
    head.text("process: ").decimal(::getpid()).character('\n');
    head.text("thread: ").decimal(current_tid()).character('\n');
    head.text("signal: ").decimal(crash.signal).character(' ').text(signal_name(crash.signal));
    head.text(" (code ").decimal(crash.signal_code).text(")\n");
    head.text("exception: ").hex(crash.code, true, 8).character(' ');
    head.text(exception_name(crash.code)).character('\n');
    head.text("address: 0x").hex(crash.address, false, 16).character('\n');
    if (crash.has_fault_address)
      head.text("fault-address: 0x").hex(crash.fault_address, false, 16).character('\n');
    head.text("module: ").text(fault_file ? fault_file->name : "").character('\n');
    head.text("base: 0x").hex(base, false, 16).character('\n');
    head.text("rva: 0x").hex(crash.address - base, false).character('\n');
    head.text("trigger: ").text(trigger).character('\n');
    if (crash.from_terminate) {
      head.text("exception-type: ").text(g_type_name).character('\n');
      if (g_what[0]) head.text("exception-what: ").text(g_what).character('\n');
    }
    // This has to come before write_maps(), which reuses g_scratch, the buffer behind head.
    write_text(fd, head);
    write_all(fd, "crashinfo: ", 11);
    write_text(fd, info);
    write_all(fd, "\nregisters:\n", 12);
    write_registers(fd, crash.context);
    write_all(fd, "frames:\n", 8);
    write_text(fd, stack);
    write_all(fd, "maps:\n", 6);
    write_maps(fd);
    write_all(fd, "text:\n", 6);
    write_text(fd, text);
    write_all(fd, "\nend\n", 5);
    ::close(fd);
    ::rename(g_dump_temp, g_dump_path);
  }
  log_info("generate crash file: MINIDUMP : ", g_dump_path, "\r\n");

  // The reporting child, waited for a short while.
  int result = -ENOENT;
  if (g_exe_path[0]) {
    // The stack grows downwards, so clone gets the end of the array. CLONE_VFORK holds this thread
    // until the child has called execve or _exit, so it does not touch the shared buffers while
    // the child still reads them. SIGCHLD lets the plain waitpid below find the child.
    const pid_t child = clone(&run_reporter, g_child_stack + sizeof(g_child_stack),
                              CLONE_VM | CLONE_VFORK | SIGCHLD, nullptr);
    // 0 says that clone made a child, not that execve worked. A failure is kept as a negative
    // errno, and -ENOENT stays when there was no path to run; the value is only logged.
    result = child > 0 ? 0 : -errno;
    if (child > 0) {
      timespec start{};
      clock_gettime(CLOCK_MONOTONIC, &start);
      for (;;) {
        int status = 0;
        const pid_t ended = waitpid(child, &status, WNOHANG);
        // An interrupted wait is tried again. Another error, such as a child already collected
        // elsewhere, ends the loop, since no later call could succeed.
        if (ended == child || (ended < 0 && errno != EINTR)) break;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond part may be negative and still adds up: from 1.9 s to 3.1 s the sum is
        // 2000 - 800 = 1200 ms.
        const int64_t waited_ms =
            (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        // A child that takes longer is left running while this process goes on to end.
        if (waited_ms >= CCatchException::child_wait_ms) break;
        timespec pause{0, 10000000};
        nanosleep(&pause, nullptr);
      }
    }
  }
  char result_text[24];
  Text_Builder(result_text, sizeof(result_text)).decimal(result);
  log_info("start crash report process:[result = ", result_text, "] ", g_exe_path);
  write_all(g_log_fd.load(), " --utils --crash-report ", 24);
  write_all(g_log_fd.load(), g_pid_arg, std::strlen(g_pid_arg));
  write_all(g_log_fd.load(), " ", 1);
  write_all(g_log_fd.load(), g_info_arg, std::strlen(g_info_arg));
  write_all(g_log_fd.load(), "\r\n", 2);
}

// The default action has to be back before the signal is sent, or the signal would enter
// on_signal() again.
void end_by_signal(int signal) {
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(signal, &plain, nullptr);
  // Pending once this handler returns: a fault is not retried, and
  // abort() does not go on to anything else.
  syscall(SYS_tgkill, ::getpid(), current_tid(), signal);
}

// True when this thread may report; otherwise the crash is someone else's
// or a second one on this thread, and the process just ends.
bool take_report(int tid) {
  int expected = 0;
  // One atomic step decides between threads that crash together: the one that changes 0 to its own
  // id gets the report. A failed exchange leaves the owner's id in expected, which the next test
  // reads.
  if (g_handling_tid.compare_exchange_strong(expected, tid)) return !g_reported.load();
  // The owner came back, for example through a fault inside report(). Waiting would mean waiting
  // for itself, so it returns at once and the process ends.
  if (expected == tid) return false;
  // Another thread reports; it ends the process soon.
  timespec pause{0, 50000000};
  // 5000000000 ns in steps of 50000000 ns makes at most 100 pauses. After that this thread's
  // caller ends the process itself.
  for (int64_t waited = 0; waited < OTHER_THREAD_WAIT_NS; waited += pause.tv_nsec)
    nanosleep(&pause, nullptr);
  return false;
}

void on_signal(int signal, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  if (take_report(current_tid())) {
    Crash crash;
    crash.signal = signal;
    crash.signal_code = info ? info->si_code : 0;
    crash.context = static_cast<const ucontext_t*>(context);
    crash.address = instruction_of(crash.context);
    // For these signals si_addr holds an address. A SIGABRT sent by abort() carries the sender's
    // ids in that storage instead, so it is not read as one.
    if (signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE) {
      crash.has_fault_address = info != nullptr;
      crash.fault_address = info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
    }
    crash.code = exception_code(signal, crash.signal_code, crash.fault_address,
                                stack_pointer_of(crash.context));
    report(crash);
    g_reported = true;
  }
  end_by_signal(signal);
  errno = saved_errno;
}

void on_terminate() {
  if (take_report(current_tid())) {
    // Cleared first because report() reads both texts, and a terminate without a current exception
    // fills neither.
    g_type_name[0] = g_what[0] = '\0';
    // Only the type's name is noted, and the text of a standard exception;
    // nothing that could allocate.
    if (const std::type_info* type = abi::__cxa_current_exception_type())
      Text_Builder(g_type_name, sizeof(g_type_name)).text(type->name());
    try {
      // Rethrowing is how the object behind the exception pointer is reached; the handlers below
      // catch it again, so it does not leave this function.
      if (std::exception_ptr current = std::current_exception()) std::rethrow_exception(current);
    } catch (const std::exception& e) {
      Text_Builder(g_what, sizeof(g_what)).text(e.what());
    } catch (...) {
    }
    Crash crash;
    crash.signal = SIGABRT;
    crash.code = code_cxx_exception;
    crash.from_terminate = true;
    report(crash);
    g_reported = true;
  }
  // abort() raises SIGABRT, which enters on_signal() on this same thread. If this thread made the
  // report, take_report() refuses a second one and the process ends by the signal.
  std::abort();
}

// --- preparation (ordinary code) -----------------------------------------

bool is_own_file(const std::string& name) {
  if (name == g_exe_name) return true;
  // The size test asks for at least one character between the two parts: "mev_a.so" has 8
  // characters and passes, "mev_.so" has 7 and does not.
  return name.size() > 7 && name.compare(0, 4, "mev_") == 0 &&
         name.compare(name.size() - 3, 3, ".so") == 0;
}

struct Walk {
  File_Table* table;
  bool first = true;
  unsigned long long adds = 0;
  unsigned long long subs = 0;
};

// Returns 1 to stop at the first object, because the two counters are the same for the whole
// process.
int count_objects(dl_phdr_info* info, size_t, void* data) {
  auto* walk = static_cast<Walk*>(data);
  walk->adds = info->dlpi_adds;
  walk->subs = info->dlpi_subs;
  return 1;
}

int collect_object(dl_phdr_info* info, size_t, void* data) {
  auto* walk = static_cast<Walk*>(data);
  File_Table& table = *walk->table;
  // dl_iterate_phdr visits the main program first and usually gives it an empty name, which
  // g_exe_path replaces below.
  const bool main_program = walk->first;
  walk->first = false;
  if (table.count >= MAX_FILES) return 0;
  uintptr_t low = UINTPTR_MAX;
  uintptr_t high = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    // Segment addresses are relative to the load address. With dlpi_addr 0x10000 and segments at 0
    // (size 0x1000) and 0x3000 (size 0x500), the span is 0x10000 to 0x13500, gaps included.
    const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    low = std::min(low, start);
    high = std::max(high, start + segment.p_memsz);
  }
  // Without a loadable segment low and high keep their starting values, and the object is not
  // listed.
  if (high <= low) return 0;
  std::string name = info->dlpi_name ? info->dlpi_name : "";
  if (main_program && name.empty()) name = g_exe_path;
  const std::string path = name;
  const std::size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  if (name.empty()) return 0;
  Loaded_File& file = table.files[table.count++];
  copy_text(file.name, sizeof(file.name), name);
  copy_text(file.path, sizeof(file.path), path);
  file.start = low;
  file.end = high;
  file.own = is_own_file(name);
  return 0;
}

void refresh_files() {
  Walk counts;
  dl_iterate_phdr(&count_objects, &counts);
  const int published = g_file_table.load();
  const File_Table& current = g_file_tables[published];
  // With no load or unload since the last walk the published table still holds. A count of 0 means
  // that it was never filled.
  if (current.count > 0 && current.adds == counts.adds && current.subs == counts.subs) return;
  File_Table& next = g_file_tables[1 - published];
  next.count = 0;
  Walk walk{&next};
  dl_iterate_phdr(&collect_object, &walk);
  // These counts were read before the walk. If a file was loaded in between, they differ from the
  // loader's at the next refresh, and the table is built again.
  next.adds = counts.adds;
  next.subs = counts.subs;
  g_file_table.store(1 - published, std::memory_order_release);
}

// "nick=version&..." with each key and value percent-encoded.
void encode_module_list(const std::string& list, char* out, std::size_t room) {
  Text_Builder text(out, room);
  std::string piece;
  // Runs one step past the end, where c is '\0', to write out the last piece. For "a=1&b=2" the
  // pieces are a, 1, b and 2, and the separators between them are copied as they are.
  for (std::size_t i = 0; i <= list.size(); ++i) {
    const char c = i < list.size() ? list[i] : '\0';
    if (c == '&' || c == '=' || c == '\0') {
      text.url_encoded(piece.c_str());
      if (c) text.character(c);
      piece.clear();
    } else {
      piece += c;
    }
  }
}

// The host is called while prepared().lock is held, so it must not call a setter or refresh() of
// this class on the same thread: the mutex is not recursive.
void refresh_host(Host_Entry host_entry) {
  if (!host_entry) return;
  const int published = g_host_snapshot.load();
  Host_Snapshot& next = g_host_snapshots[1 - published];
  int runstate = 0;
  host_entry("internal.runstate", 0, 0, 0, reinterpret_cast<std::intptr_t>(&runstate));
  next.runstate = runstate;
  Memory_Buffer list;
  list.reserve(1024);
  std::string text;
  // A negative result leaves the text empty, so the new snapshot does not carry over the older
  // module list.
  if (host_entry("internal.svc-list", 0, reinterpret_cast<std::intptr_t>(&list), 1, -1) >= 0)
    text = list.str();
  encode_module_list(text, next.module_list, sizeof(next.module_list));
  g_host_snapshot.store(1 - published, std::memory_order_release);
}

void refresh_log(Prepared& p) {
  if (!p.log) return;
  const uint64_t generation = p.log->file_generation();
  // The duplicate is kept while the log's generation is unchanged. A missing descriptor is asked
  // for again at each refresh, whatever the generation.
  if (generation == p.log_generation && g_log_fd.load() >= 0) return;
  p.log_generation = generation;
  const int fd = p.log->duplicate_file_descriptor();
  // The new descriptor is in place before the old one is closed, so a later load of g_log_fd does
  // not get the closed number.
  const int old = g_log_fd.exchange(fd);
  if (old >= 0) ::close(old);
}

// A change of the local offset, as with summer time, reaches the handler's time stamps at the next
// refresh.
void refresh_clock() {
  time_t now = time(nullptr);
  tm local{};
  if (localtime_r(&now, &local)) g_utc_offset_s = local.tm_gmtoff;
}

std::string origin_of(const std::string& url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  // The search starts after the three characters of the separator, so its own slashes are not
  // taken for the start of the path.
  const std::size_t path = url.find('/', scheme + 3);
  return path == std::string::npos ? url : url.substr(0, path);
}

}  // namespace

CCatchException::CCatchException() = default;

CCatchException::~CCatchException() = default;

// Only install() reads this value, and likewise the child program and the crash folder; a change
// made later counts from the next installation.
void CCatchException::set_product_id(const std::string& product_id) {
  std::lock_guard<std::mutex> guard(prepared().lock);
  prepared().product_id = product_id;
}

// The entry is also read by refresh(), so a host set after install() is used from the next refresh
// on.
void CCatchException::set_host_entry(Host_Entry host_entry) {
  std::lock_guard<std::mutex> guard(prepared().lock);
  prepared().host_entry = host_entry;
}

void CCatchException::set_log(bo::common::Log_Manager* log) {
  std::lock_guard<std::mutex> guard(prepared().lock);
  prepared().log = log;
  // The remembered generation belongs to the former log and says nothing about the new one.
  prepared().log_generation = 0;
}

void CCatchException::set_child_program(const std::string& path) {
  std::lock_guard<std::mutex> guard(prepared().lock);
  prepared().child_program = path;
}

void CCatchException::set_crash_folder(const std::string& folder) {
  std::lock_guard<std::mutex> guard(prepared().lock);
  prepared().crash_folder = folder;
}

bool CCatchException::installed() const { return g_installed.load(); }

int CCatchException::install() {
  Prepared& p = prepared();
  std::lock_guard<std::mutex> guard(p.lock);
  // A second installation would save on_signal as the previous action, and uninstall() could no
  // longer restore the real one.
  if (g_installed.load()) return -1;

  // The executable's path and name are set before refresh_files() runs, because collect_object()
  // and is_own_file() use them.
  const std::string exe = p.child_program.empty() ? bo::utils::module_file_name() : p.child_program;
  copy_text(g_exe_path, sizeof(g_exe_path), exe);
  copy_text(g_exe_name, sizeof(g_exe_name), std::filesystem::path(exe).filename().string());
  copy_text(g_product_id, sizeof(g_product_id), p.product_id);

  std::string folder = p.crash_folder.empty() ? bo::utils::feedback_folder_utf8() : p.crash_folder;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  copy_text(g_log_path, sizeof(g_log_path), folder + "/" + log_file_name);
  // rename() works only within one file system, so the temporary files are placed in the target
  // folder itself.
  copy_text(g_log_temp, sizeof(g_log_temp), folder + "/." + log_file_name + ".tmp");
  copy_text(g_dump_path, sizeof(g_dump_path), folder + "/" + dump_file_name);
  copy_text(g_dump_temp, sizeof(g_dump_temp), folder + "/." + dump_file_name + ".tmp");

  // The child's argument vector; its last argument is filled at the crash.
  Text_Builder pid_arg(g_pid_arg, sizeof(g_pid_arg));
  pid_arg.text("--pid=").url_encoded(g_product_id);
  g_info_arg[0] = '\0';
  static char utils[] = "--utils";
  static char crash_report[] = "--crash-report";
  g_child_argv[0] = g_exe_path;
  g_child_argv[1] = utils;
  g_child_argv[2] = crash_report;
  g_child_argv[3] = g_pid_arg;
  g_child_argv[4] = g_info_arg;
  g_child_argv[5] = nullptr;
  p.environment.clear();
  for (char** e = environ; e && *e; ++e) p.environment.emplace_back(*e);
  p.envp.clear();
  // The pointers are taken in a second pass, when the vector has stopped growing; growth moves the
  // strings and would leave earlier pointers dangling.
  for (std::string& e : p.environment) p.envp.push_back(e.data());
  p.envp.push_back(nullptr);
  g_envp = p.envp.data();

  g_user_name[0] = '\0';
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found)
    copy_text(g_user_name, sizeof(g_user_name), found->pw_name);
  utsname system{};
  g_os_version[0] = g_os_version[1] = g_os_version[2] = 0;
  g_os_release[0] = '\0';
  if (uname(&system) == 0) {
    copy_text(g_os_release, sizeof(g_os_release), system.release);
    // Reading stops at the first part that does not fit, and the rest keep their 0: "1.2.3-x"
    // gives 1, 2, 3, and "1.2-x" gives 1, 2, 0.
    std::sscanf(system.release, "%d.%d.%d", &g_os_version[0], &g_os_version[1], &g_os_version[2]);
  }
  copy_text(g_product_address, sizeof(g_product_address),
            origin_of(bo::config::setting(bo::config::settings::home_page_url)));

  // The first call loads the unwinder; the handler must not.
  void* warm[4];
  backtrace(warm, 4);
  if (!p.main_stack) p.main_stack = std::make_unique<bo::platform::Alt_Signal_Stack>();
  refresh_clock();
  refresh_files();
  refresh_host(p.host_entry);
  refresh_log(p);
  // Both marks are reset before the handlers are set, so the first crash after this can claim the
  // report.
  g_handling_tid = 0;
  g_reported = false;
  sigemptyset(&g_no_signals);

  struct sigaction action {};
  action.sa_sigaction = &on_signal;
  // SA_ONSTACK uses the crashing thread's alternate stack where it has one, without which a stack
  // overflow leaves no room for the handler. SA_SIGINFO brings the signal details and the context
  // that on_signal() reads.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // Only the signal being handled is blocked, so a different handled fault inside the handler
  // enters on_signal() again, where take_report() turns it away.
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < SIGNAL_COUNT; ++i) {
    if (sigaction(HANDLED_SIGNALS[i], &action, &g_previous[i]) != 0) {
      // Puts back the i actions already changed, so a failed install() leaves no signal handled
      // here; the terminate handler has not been touched yet.
      for (int j = 0; j < i; ++j) sigaction(HANDLED_SIGNALS[j], &g_previous[j], nullptr);
      return -1;
    }
  }
  g_previous_terminate = std::set_terminate(&on_terminate);
  g_installed = true;
  return 0;
}

int CCatchException::uninstall() {
  Prepared& p = prepared();
  std::lock_guard<std::mutex> guard(p.lock);
  if (!g_installed.load()) return 0;
  // The former actions come back first; the log descriptor and the signal stack, which on_signal()
  // may use, are given up only afterwards.
  for (int i = 0; i < SIGNAL_COUNT; ++i) sigaction(HANDLED_SIGNALS[i], &g_previous[i], nullptr);
  std::set_terminate(g_previous_terminate);
  g_previous_terminate = nullptr;
  g_installed = false;
  bo_log(bo::common::LM_INFO, "uninstall crash filter\n");
  const int fd = g_log_fd.exchange(-1);
  if (fd >= 0) ::close(fd);
  p.log_generation = 0;
  p.main_stack.reset();
  return 0;
}

void CCatchException::refresh() {
  Prepared& p = prepared();
  std::lock_guard<std::mutex> guard(p.lock);
  // Before install() the names that refresh_files() relies on are not set, and after uninstall() a
  // new log duplicate would stay open with no handler to use it.
  if (!g_installed.load()) return;
  refresh_clock();
  refresh_files();
  refresh_host(p.host_entry);
  refresh_log(p);
}

}  // namespace mev::svc::detector
