#pragma once
// A C locale whose numbers use a decimal comma and a dot for grouping, for
// tests proving that texts written by the program do not follow the user's
// locale.

#include <string>

namespace aro::test {

// The name of such a locale for setlocale: an installed one when there is
// one, else a minimal one compiled with localedef into the temporary folder
// (LOCPATH then points there for the rest of the run). Empty when neither is
// possible. Leaves the process's current locale as it was.
std::string comma_decimal_locale();

}  // namespace aro::test
