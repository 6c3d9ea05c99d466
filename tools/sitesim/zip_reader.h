#pragma once
// A strict reader of the small one-entry zip archives that the product's
// clients upload (feedback, crash records, log reports), written apart
// from the product's own zip code so that each checks the other: the end
// record, the one central entry, its local header, the traditional
// encryption when a password is given, raw deflate or stored data, sizes
// and CRC must all agree.

#include <cstddef>
#include <string>

namespace sitesim {

struct Zip_Entry {
  std::string name;
  std::string data;
  bool encrypted = false;
};

// True with the archive's only entry in out; false with the reason in
// problem. Archives of more than one entry, and entries whose inflated
// size would pass max_bytes, are refused.
bool read_single_entry_zip(const std::string& archive, const std::string& password,
                           std::size_t max_bytes, Zip_Entry& out, std::string& problem);

}  // namespace sitesim
