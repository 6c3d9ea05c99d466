#pragma once
// A small interactive shell on the program's terminal: prints a banner,
// then reads lines, splits them into words and runs the command named by
// the first word. It knows "help" and "module"; its owner registers more.
//
// Lines come from standard input and prompts and answers go to standard
// error, unless other descriptors are set before run(). The read loop ends
// at the end of the input or when stop() is called from another thread,
// which wakes a read that is waiting.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>

#include "common/module/module.h"

namespace bo::common {

class Command_Interpretor : public Module {
 public:
  // A command: the words of the line (argv[0] the command) and the stream
  // its answer goes to.
  using Command = std::function<int(int argc, char** argv, std::ostream& stream)>;

  // Longest line taken; a longer one is dropped with a message.
  static constexpr std::size_t max_line_chars = 1023;
  static constexpr const char* unknown_command_text =
      "unkown command, see help command for all supported now.\n";
  static constexpr const char* long_line_text =
      "line too long (more than 1023 characters), dropped\n";

  Command_Interpretor();
  ~Command_Interpretor() override;

  // From FINISHED only (else -1): name "shell", prompt "[Vesto]", the
  // banner, and the terminal made ready; INITIALIZED.
  int init(std::intptr_t p1, std::intptr_t p2) override;
  // Registers "help" and "module" (always); then STARTED when it was
  // INITIALIZED (0), otherwise -1.
  int start() override;
  // The read loop, from STARTED only (else -1); STOPPED when it ends.
  int run() override;
  int fini() override;

  // Runs one line: -1 when it holds no word, else 0 (an unknown word
  // writes unknown_command_text to the stream).
  virtual int execute(const std::string& line, std::ostream& stream);
  // Writes what the stream collected to the output.
  virtual int flush_output(std::ostringstream& stream);
  // Ends the read loop (callable from any thread, also before run()
  // began); RUNNING becomes STOPPING.
  virtual int stop();
  using Module::stop;
  // "help" and "module"; -1 always.
  virtual int builtin_command(int argc, char** argv, std::ostream& stream);

  // A name already present keeps its first command. -1 for an empty name
  // or command, else 0.
  int add_command(const std::string& name, Command command);

  void set_prompt(const std::string& prompt);
  std::string prompt() const;
  void set_banner(const std::string& banner);
  // Input and output descriptors (not owned), set before run().
  void set_streams(int input_fd, int output_fd);

 private:
  enum class Read_Result { line, too_long, end_of_input, stopped };

  Read_Result read_line(std::string& line);
  void write_output(const std::string& text);

  mutable std::mutex lock_;  // commands, prompt and banner
  std::map<std::string, Command> commands_;
  std::string banner_;
  std::string prompt_;
  int input_fd_ = 0;
  int output_fd_ = 2;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stop_requested_{false};
  // Bytes read after the last line handed out.
  std::string pending_;
  bool discarding_ = false;
  bool input_ended_ = false;
};

}  // namespace bo::common
