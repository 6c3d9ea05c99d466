#pragma once
// Narrow-text helpers of the common library: splitting, trimming, option
// lookup in a command text, hex digits, short date texts, bounded
// formatting and ASCII case handling. Every helper is locale-free.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace bo::utils {

// Appends to out every maximal run of characters that holds none of the
// delimiter characters (empty pieces never appear); returns how many.
int split(const std::string& text, std::vector<std::string>* out, const std::string& delimiters);

// The text without the character c at its start and end.
std::string trim_char(const char* text, char c);

// Finds name as a substring of command. The value starts right after its
// first occurrence, past any run of ' ' and '=', and ends before the next
// terminator (or at the end of the command), trailing blanks removed. False
// when name does not occur; an empty value is possible.
bool get_option(const char* command, const char* name, const char* terminator, std::string* value);

// As get_option, but name counts only as a whole word: at the start of the
// command or after a blank, and followed by the end, a blank or '='. So
// "--id" is not found in "--idle" nor in "x--id". The first such occurrence
// is used.
bool get_option_word(const char* command, const char* name, const char* terminator,
                     std::string* value);

// The host's reading of its own options in a command text: name counts only
// at the start of a word (the text start or after a blank or tab; the word
// may go on after the name), and nothing from a link argument ("aro://",
// any case, at a word start) onwards is read, so a file name or a link cannot
// switch options. The value follows the name after any run of ' ' and '=',
// up to the next "--" or the end, without trailing blanks.
bool get_option_before_link(const char* command, const char* name, std::string* value);

// The arguments, each followed by one blank.
std::string join_args(int argc, char** argv);

// Two uppercase hex digits per byte; empty for null data.
std::string hex_encode(const uint8_t* data, int length);
// -1 for an odd length, a size below half the length or a character that is
// not a hex digit (nothing is written then); otherwise the byte count.
int hex_decode(const std::string& text, uint8_t* out, int size);

// Local time of t as "%4d-%02d-%02d %02d:%02d"; "0000-00-00 00:00:00" when it
// cannot be converted (negative times included).
std::string minute_time_text(time_t t);

// Format into a caller buffer of 200 or 32 bytes; longer results are cut to
// fit with their NUL. Returns the length the full text would have had.
int vsprintf_200(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
int vsprintf_32(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The formatted text, cut to 255 bytes: for log lines and short reasons.
std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Lower-cases the first n bytes in place (ASCII letters only).
void to_lower(char* buffer, int n);
// ASCII case-insensitive comparison: negative, 0 or positive.
int stricmp(const char* a, const char* b);

// The whole text as an optionally signed decimal int; 0 when it is not one
// (any other character, white space included, or outside the int range).
int lexical_cast_to_int(const std::string& text);

// Replaces every occurrence of what in text by with, searching on after
// each inserted text; returns the number of replacements. An empty what
// replaces nothing.
int string_replace_all(std::string& text, const std::string& what, const std::string& with);

}  // namespace bo::utils
