// Processes, the terminal, C streams, loaded modules and the disk-cache
// folders.

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/gui_utils/console.h"
#include "common/gui_utils/disk_cache_folder.h"
#include "common/gui_utils/file_handle.h"
#include "common/gui_utils/process_wait.h"
#include "common/gui_utils/system_folders.h"
#include "common/io/memory_buffer.h"
#include "common/text/text_convert.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using aro::test::read_file;
using aro::test::write_file;
using namespace bo::utils;

std::wstring wide(const fs::path& path) { return bo::common::to_wide(path.string()); }

// A program in a folder with blanks that writes each argument as "[arg]"
// to the file named by its first argument.
fs::path make_echo_program() {
  // The folder name holds blanks and a letter outside ASCII, and the file name a blank, so a start
  // that split or re-encoded the path would not find the program.
  const fs::path program = aro::test::make_temp_subdir("proc") / "my tools ü" / "echo args";
  // The shift drops the output path, so only the arguments after it are printed. The brackets make
  // the borders visible: an empty argument shows as "[]", and one with a blank inside stays in one
  // pair.
  write_file(
      program,
      "#!/bin/sh\nout=\"$1\"; shift\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$out\"\n");
  // Without the execute permission the start would fail with EACCES instead of running the script.
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

TEST(ProcessWait, ArgumentsReachTheProgramAsTheyAre) {
  const fs::path program = make_echo_program();
  const fs::path dir = program.parent_path();
  const fs::path out = dir / "out put.txt";
  const std::wstring quoted_out = L"\"" + wide(out) + L"\"";
  // Only blanks and double quotes have a meaning in this text. The double quotes group "two words"
  // and disappear; single quotes, "$(", ";" and "|" are plain characters. The blank inside
  // "$(touch pwned)" therefore splits it into the two arguments "$(touch" and "pwned)".
  const std::wstring args = quoted_out + L" one \"two words\" 'three' $(touch pwned) a;b|c";
  const std::string expected = "[one][two words]['three'][$(touch][pwned)][a;b|c]";

  // With the application named apart, and with the program as first argument.
  ASSERT_EQ(start_process_wait(wide(program), args, -1), 0);
  // The file is read as soon as the call returns, so with -1 the call must not return before the
  // program has ended.
  EXPECT_EQ(read_file(out), expected);
  // Removed so that the next check cannot pass on the output of the start before it.
  fs::remove(out);
  ASSERT_EQ(start_process_wait(L"", L"\"" + wide(program) + L"\" " + args, -1), 0);
  EXPECT_EQ(read_file(out), expected);
  fs::remove(out);
  // The list form takes arguments that are already split, so inner quotes and the empty last
  // argument must arrive without any quoting by the caller.
  ASSERT_EQ(start_process_wait({wide(program), wide(out), L"x \"y\" z", L""}, -1), 0);
  EXPECT_EQ(read_file(out), "[x \"y\" z][]");
  // A shell would have run the touch and left a file named "pwned". Both the test's current folder
  // and the program's folder are searched, as a relative name lands in whichever folder the
  // command ran in.
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  EXPECT_FALSE(fs::exists(dir / "pwned"));
}

// The results are negative errno values, which keeps a failed start apart from the 0 of a program
// that ran. A path to a missing file and a bare name that is found nowhere both give -ENOENT; no
// program at all gives -EINVAL.
TEST(ProcessWait, FailuresAreMinusTheError) {
  const fs::path dir = aro::test::make_temp_subdir("noproc");
  write_file(dir / "not-executable", "#!/bin/sh\n");
  EXPECT_EQ(start_process_wait(wide(dir / "missing"), L"a", 1000), -ENOENT);
  EXPECT_EQ(start_process_wait(L"aro-no-such-program-anywhere", L"", 1000), -ENOENT);
  EXPECT_EQ(start_process_wait(L"", L"", 1000), -EINVAL);
  EXPECT_EQ(start_process_wait(std::vector<std::wstring>{}, 1000), -EINVAL);
  if (::geteuid() != 0) {
    // This file exists but was not made executable, so the error differs from that of a missing
    // file.
    EXPECT_EQ(start_process_wait(wide(dir / "not-executable"), L"", 1000), -EACCES);
  }
}

// Everything the master side of a terminal has received up to the bell
// that ends a title sequence.
std::string read_title(int master) {
  // Kept outside the lambda because the sequence may arrive in pieces; each call of the lambda
  // adds to what the earlier ones read.
  std::string got;
  aro::test::wait_for([&] {
    struct pollfd p = {master, POLLIN, 0};
    // The timeout of 0 makes poll only ask whether bytes are ready, so the read below does not
    // block on a quiet terminal.
    while (::poll(&p, 1, 0) > 0) {
      char buffer[256];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return !got.empty() && got.back() == '\a';
  });
  return got;
}

TEST(Console, TitleGoesToTheTerminalWithoutControlCharacters) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // A null or empty title falls back to the default one. In the last case the bell, the two escape
  // characters and U+009C (bytes C2 9C) are dropped and the printable rest stays, so the title
  // cannot end the sequence early or start another. That literal is split because a "c" right
  // after \x9c would be read as a further hex digit.
  const struct {
    const char* title;
    const char* sequence;
  } cases[] = {
      {"Aro – Schnitt ü", "\x1b]0;Aro – Schnitt ü\a"},
      {nullptr, "\x1b]0; Vesto Console Window \a"},
      {"", "\x1b]0; Vesto Console Window \a"},
      {"a\a\x1b]0;evil\x1b\\b\xc2\x9c"
       "c",
       "\x1b]0;a]0;evil\\bc\a"},
  };
  for (const auto& c : cases) {
    // The title is written to the slave side and read back from the master side before the next
    // one is set, so two sequences do not mix.
    ASSERT_TRUE(set_console_title(c.title, slave));
    EXPECT_EQ(read_title(master), c.sequence);
  }
  // A pipe is a valid descriptor but no terminal, so it must be refused just like -1.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  EXPECT_FALSE(set_console_title("x", pipe_fds[1]));
  EXPECT_FALSE(set_console_title("x", -1));
  for (int fd : {master, slave, pipe_fds[0], pipe_fds[1]}) ::close(fd);
}

// Uses only a local array and write, both allowed inside a signal handler, where stdio is not.
void report_event(int event) {
  char text[] = "console event N\n";
  // Index 14 is the "N" of the text. There is room for one digit, so the event must lie between 0
  // and 9.
  text[14] = static_cast<char>('0' + event);
  // One byte less than the array, so that the closing NUL is not written.
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, text, sizeof text - 1);
}

// Meant for the child process of a death test: it changes limits and signal handling and does not
// return. If the signal fails to end the process, the exit with 0 makes the KilledBySignal check
// fail.
void raise_with_handler(int signal, bool uninstall) {
  // The default action of SIGQUIT writes a core file; a limit of 0 prevents that and must be set
  // before the signal is raised.
  const struct rlimit no_core = {0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  install_console_handler(&report_event);
  if (uninstall) install_console_handler(nullptr);
  ::raise(signal);
  // Only reached when the signal did not end the process.
  ::_exit(0);
}

TEST(ConsoleDeathTest, HandlerSeesTheEventThenTheProcessEnds) {
  // In this style the child runs the test binary afresh instead of going on from a bare fork, so
  // it does not inherit a state left by other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    int signal;
    const char* output;
  } cases[] = {{SIGINT, "console event 0"},
               {SIGQUIT, "console event 1"},
               {SIGHUP, "console event 2"},
               {SIGTERM, "console event 6"}};
  for (const auto& c : cases) {
    // KilledBySignal is false for a normal exit, so after the report the process must still die
    // from the very signal it received.
    EXPECT_EXIT(raise_with_handler(c.signal, false), testing::KilledBySignal(c.signal), c.output);
  }
  // The pattern matches only empty error output: once the handler is uninstalled the signal still
  // kills the process, but nothing is reported.
  EXPECT_EXIT(raise_with_handler(SIGTERM, true), testing::KilledBySignal(SIGTERM), "^$");
}

TEST(FileHandle, OpensForReadingAndWritingAndClosesItself) {
  const fs::path file = aro::test::make_temp_subdir("handle") / "Fichier é 日本.bin";
  {
    // The inner block ends the handle's life before the file is read back. The three bytes may sit
    // in the stream's buffer until the destructor closes it.
    File_Handle out;
    ASSERT_TRUE(out.open(file.string(), false));
    ASSERT_NE(out.file, nullptr);
    // With close-on-exec set, a program started meanwhile does not inherit the open file.
    EXPECT_TRUE(::fcntl(fileno(out.file), F_GETFD) & FD_CLOEXEC);
    ASSERT_EQ(std::fwrite("abc", 1, 3, out.file), 3u);
  }
  EXPECT_EQ(read_file(file), "abc");

  File_Handle in;
  ASSERT_TRUE(in.open(file.string(), true));
  // Zeroed and larger than the content, so the three bytes read are followed by a NUL and can be
  // compared as a C string.
  char buffer[8] = {};
  EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, in.file), 3u);
  EXPECT_STREQ(buffer, "abc");
  // The move must leave the source null, or both destructors would close the same stream.
  File_Handle moved(std::move(in));
  EXPECT_EQ(in.file, nullptr);
  EXPECT_NE(moved.file, nullptr);

  // The handle still holds an open stream here. A failed open must leave it null and not keep the
  // earlier file.
  EXPECT_FALSE(moved.open((file.parent_path() / "missing").string(), true));
  EXPECT_EQ(moved.file, nullptr);
  // Opening for writing creates a file but not the folders above it.
  EXPECT_FALSE(moved.open((file.parent_path() / "no" / "folder").string(), false));
  EXPECT_FALSE(moved.open("", true));
}

TEST(SystemFolders, TempFolderModulesAndResources) {
  EXPECT_EQ(system_temp_folder(), aro::test::temp_dir().string() + "/");
  EXPECT_EQ(system_folder(), "/usr/lib");

  // The module value 0 stands for the running program itself.
  EXPECT_EQ(module_file_name_of(0), fs::read_symlink("/proc/self/exe").string());
  // RTLD_NOLOAD gives a handle only if the library is loaded already. It still takes a reference,
  // which the dlclose below gives back.
  void* libc = ::dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(libc, nullptr);
  const std::string libc_path = module_file_name_of(reinterpret_cast<uint64_t>(libc));
  ::dlclose(libc);
  ASSERT_FALSE(libc_path.empty());
  EXPECT_EQ(libc_path.front(), '/');
  // Only a part of the name is compared, since the file behind libc.so.6 may be named differently
  // from system to system.
  EXPECT_NE(fs::path(libc_path).filename().string().find("libc"), std::string::npos);

  const uint64_t loaded = load_library_utf8(libc_path);
  EXPECT_NE(loaded, 0u);
  // The caller owns the returned handle and has to close it; 0 means that nothing was loaded.
  if (loaded) ::dlclose(reinterpret_cast<void*>(loaded));
  EXPECT_EQ(load_library_utf8((aro::test::temp_dir() / "missing.so").string()), 0u);
  EXPECT_EQ(load_library_utf8(""), 0u);

  Memory_Buffer buffer;
  EXPECT_EQ(load_resource(libc_path, 1, "PNG", &buffer), -1);
  EXPECT_EQ(buffer.length(), 0u);
  EXPECT_FALSE(file_company_is_maker(libc_path));
}

TEST(DiskCacheFolder, FoundOnlyWhereACacheLies) {
  const std::string personal = personal_files_folder(true);
  EXPECT_EQ(personal, (fs::path(std::getenv("HOME")) / "Documents" / "Vesto Files").string());
  EXPECT_TRUE(fs::is_directory(personal));

  // Filled beforehand to show that a failed search clears the text.
  std::string out = "stale";
  EXPECT_EQ(find_disk_cache_folder(77, out), 0u);
  EXPECT_EQ(out, "");
  // An empty file is enough for the folder to count. The search then returns the number it was
  // given, 77, where it returned 0 before.
  write_file(fs::path(personal) / "vestodisk" / "cache_0.dat", "");
  EXPECT_EQ(find_disk_cache_folder(77, out), 77u);
  EXPECT_EQ(out, personal);

  std::string chosen;
  ASSERT_TRUE(choose_disk_cache_folder(1 << 20, chosen));
  EXPECT_EQ(fs::path(chosen).filename(), "Vesto Files");
  EXPECT_TRUE(fs::is_directory(chosen));
  EXPECT_EQ(::access(chosen.c_str(), R_OK | W_OK), 0);
}

}  // namespace
