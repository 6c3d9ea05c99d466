#pragma once
// The seven addresses an upload answer gives a task. The tasks of one
// gateway get the same ones, so equal sets are one shared copy: a list of
// many tasks holds the addresses a few times, not once per task.

#include <memory>
#include <string>

namespace mev::svc::upload_pl {

struct Gateway_Urls {
  std::string uploadingurl, progurl, finupurl, itemurl, checktcpurl, queryurl, md5queryurl;

  bool operator==(const Gateway_Urls& other) const = default;

  // A shared copy of urls: the copy made before for an equal set while it
  // is among the last few sets asked for; the empty set for an empty one.
  static std::shared_ptr<const Gateway_Urls> shared(Gateway_Urls urls);
};

}  // namespace mev::svc::upload_pl
