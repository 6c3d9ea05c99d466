/*
 * Settles on one decimal-comma locale per process: installed German and French ones are tried
 * first, and failing those a small source is written out, compiled and tried by name.
 */
#include "tests/support/comma_locale.h"

#include <stdlib.h>

#include <clocale>
#include <mutex>

#include "common/platform/process.h"
#include "tests/support/test_env.h"

namespace aro::test {
namespace {

// Only the numbers differ from the POSIX locale.
constexpr const char* k_source = R"(LC_CTYPE
copy "POSIX"
END LC_CTYPE
LC_COLLATE
copy "POSIX"
END LC_COLLATE
LC_MONETARY
copy "POSIX"
END LC_MONETARY
LC_NUMERIC
decimal_point ","
thousands_sep "."
grouping 3;3
END LC_NUMERIC
LC_TIME
copy "POSIX"
END LC_TIME
LC_MESSAGES
copy "POSIX"
END LC_MESSAGES
)";

// Doubles as the output folder's name and the locale's name, so setlocale finds it below LOCPATH.
constexpr const char* k_compiled_name = "aro_comma";

bool can_use(const char* name) {
  // Copied at once, because the next setlocale call may overwrite the text it returned.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  const bool ok = std::setlocale(LC_ALL, name) != nullptr;
  std::setlocale(LC_ALL, saved.c_str());
  return ok;
}

std::string find_or_compile() {
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
    if (can_use(name)) return name;
  }
  const auto folder = make_temp_subdir("locale");
  write_file(folder / "comma.src", k_source);
  bo::platform::Child_Start start;
  start.argv = {"localedef",
                "-c",
                "-i",
                (folder / "comma.src").string(),
                "-f",
                "ANSI_X3.4-1968",
                (folder / k_compiled_name).string()};
  int pid = 0;
  int status = -1;
  if (bo::platform::start_child(start, &pid) != 0) return {};
  if (bo::platform::wait_child(pid, 30000, &status) != 1) return {};
  // localedef exits 1 for the warnings about the categories left out.
  if (status != 0 && status != 1) return {};
  // Has to precede the check below, which can find the compiled locale only through this variable.
  setenv("LOCPATH", folder.c_str(), 1);
  return can_use(k_compiled_name) ? k_compiled_name : std::string();
}

}  // namespace

std::string comma_decimal_locale() {
  static std::once_flag once;
  static std::string name;
  // A failure is kept too: an empty name is returned from then on without another attempt.
  std::call_once(once, [] { name = find_or_compile(); });
  return name;
}

}  // namespace aro::test
