#pragma once
// Cutting texts into pieces at delimiter characters, for the reports of the
// media probe and the quality profiles.

#include <string>
#include <vector>

namespace bo::svc::upload {

// Appends every maximal run of characters that are not delimiters; the
// number of pieces appended.
int split_text(const std::string& text, std::vector<std::string>& pieces,
               const std::string& delimiters);

// As split_text, except that a piece holding "(" runs on past the matching
// ")" to the next delimiter, so "yuv420p(tv, bt709)" stays one piece.
int split_text_grouped(const std::string& text, std::vector<std::string>& pieces,
                       const std::string& delimiters);

}  // namespace bo::svc::upload
