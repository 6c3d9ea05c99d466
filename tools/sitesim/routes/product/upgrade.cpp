// The upgrade server.
//
// GET "/mev/update/upgrade.php?" + the client-information pairs, the module
// list ("nick=version" pairs) and "type=auto|startup|manual" last (another
// type: 400). The answer is "upgrade.reply" as it is when a test set it,
// else an "upgrade" document made from the values below; with
// "upgrade.zipped" = "1" it comes as a zip archive whose one entry is the
// document, encrypted with "upgrade.zip_password" (default "qorbent").
//
// GET "/mev/update/aro_upgrade.zip" serves the package with ranges (206,
// and 416 for a range beyond it); ".sig" beside it the Ed25519 signature.
//
// Values: "upgrade.level" (1 while there is a package, else 5: nothing to
// upgrade to), "upgrade.style" (2), "upgrade.version",
// "upgrade.desc", "upgrade.md5" (instead of the package's MD5),
// "upgrade.package" (bytes) or "upgrade.pattern_size" (that many bytes of
// pattern_byte()), "upgrade.signing_key" (PEM private key),
// "upgrade.signature" = good | none | other_key | truncated.
// Faults: "upgrade.drop_at" (the next package body ends at that byte and
// the connection closes), "upgrade.throttle_ms" (a pause after each 16 KiB).

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>
#include <unzip.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "tools/sitesim/routes.h"
#include "tools/sitesim/routes/product/product_checks.h"

namespace sitesim::routes {
namespace {

// Acts as the update server of the simulator: one route offers a package in an XML document, one
// streams the package and one signs it. The three share no state of their own; each request
// rebuilds the package from the simulator's values, so size, MD5, signature and body agree only
// while a test leaves those values alone between requests. Each route turns away unknown clients
// with 403 before it looks at anything else. The zip and cipher helpers serve just the zipped form
// of the offer.
constexpr const char* k_package_path = "/mev/update/aro_upgrade.zip";
// Size of the hashing blocks, and the most the package provider writes, and pauses for, per call.
constexpr std::size_t k_chunk = 16384;

// The whole text must be a decimal number that fits 64 bits; "", "12x", "-1" and an overflowing
// value all give the fallback.
std::uint64_t number(const std::string& text, std::uint64_t fallback) {
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() && p == text.data() + text.size() && !text.empty() ? v : fallback;
}

// The package's bytes: the stored ones, or a pattern of the stored size.
struct Package {
  std::string bytes;
  // Above 0 this decides everything: size() and at() then ignore bytes. 0 means the stored bytes
  // are the package.
  std::uint64_t pattern_size = 0;
  bool pattern() const { return pattern_size > 0; }
  std::uint64_t size() const { return pattern() ? pattern_size : bytes.size(); }
  char at(std::uint64_t i) const { return pattern() ? pattern_byte(i) : bytes[i]; }
};

Package package_of(Site_Sim& sim) {
  Package p;
  p.pattern_size = number(sim.value("upgrade.pattern_size"), 0);
  if (!p.pattern()) p.bytes = sim.value("upgrade.package");
  return p;
}

// A pattern is hashed block by block, so a huge package needs no memory of its size. For 40000
// bytes the blocks are 16384, 16384 and 7232.
std::string package_md5(const Package& p) {
  if (!p.pattern()) return product::md5_upper(p.bytes);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
  char block[k_chunk];
  for (std::uint64_t off = 0; off < p.size(); off += k_chunk) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(k_chunk, p.size() - off));
    for (std::size_t i = 0; i < n; ++i) block[i] = pattern_byte(off + i);
    EVP_DigestUpdate(ctx, block, n);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx, digest, &length);
  EVP_MD_CTX_free(ctx);
  return product::hex_upper(digest, length);
}

// Enough for text between tags, the one place it is used; quotes pass unchanged, so the result
// does not suit an attribute value.
std::string xml_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// The traditional zip cipher, written out here rather than taken from the
// system's minizip, whose encryption other tools cannot read on 64-bit
// systems.
class Zip_Cipher {
 public:
  // The password only stirs the keys. They run on through all the data encrypted afterwards, so
  // each archive entry needs a fresh object.
  explicit Zip_Cipher(const std::string& password) {
    for (char c : password) update(static_cast<unsigned char>(c));
  }
  void encrypt(std::string& data) {
    for (char& c : data) {
      const unsigned char plain = static_cast<unsigned char>(c);
      // The key byte comes from the keys as they stand before this byte is mixed in. With temp at
      // most 0xFFFF the product is at most 0xFFFF * 0xFFFE, which still fits 32 bits unsigned.
      const unsigned temp = (keys_[2] | 2) & 0xFFFF;
      c = static_cast<char>(plain ^ static_cast<unsigned char>((temp * (temp ^ 1)) >> 8));
      // The keys advance by the plain byte, not the encrypted one; a reader does the same after
      // decrypting, which keeps both sides in step.
      update(plain);
    }
  }

 private:
  static uLong crc_byte(uLong crc, unsigned char c) {
    return get_crc_table()[(crc ^ c) & 0xFF] ^ (crc >> 8);
  }
  void update(unsigned char c) {
    // The order matters: the new first key feeds the second, and the top byte of the new second
    // feeds the third. uLong may be 64 bits wide, so the masks hold each key to the 32 bits the
    // cipher works with.
    keys_[0] = crc_byte(keys_[0], c) & 0xFFFFFFFFu;
    keys_[1] = ((keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1) & 0xFFFFFFFFu;
    keys_[2] = crc_byte(keys_[2], static_cast<unsigned char>(keys_[1] >> 24)) & 0xFFFFFFFFu;
  }
  uLong keys_[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

// One entry, stored, encrypted with the traditional zip cipher.
std::string zip_one(const std::string& name, const std::string& data, const std::string& password) {
  // The process id and the address of the caller's data keep calls running at the same time from
  // writing to one file.
  const auto path = std::filesystem::temp_directory_path() /
                    ("sitesim-upgrade-" + std::to_string(getpid()) + "-" +
                     std::to_string(reinterpret_cast<std::uintptr_t>(&data)) + ".zip");
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zf) return std::string();
  zip_fileinfo info{};
  info.tmz_date.tm_mday = 1;
  info.tmz_date.tm_year = 2020;
  // Taken over the plain data, since a reader checks it after decrypting.
  const uLong crc =
      crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  // The cipher's 12-byte header: ten filler bytes, then the two high bytes of the CRC, the last of
  // which lets a reader test the password. It goes through the cipher ahead of the data, as one
  // run.
  std::string payload = "0123456789";
  payload += static_cast<char>((crc >> 16) & 0xFF);
  payload += static_cast<char>((crc >> 24) & 0xFF);
  payload += data;
  Zip_Cipher(password).encrypt(payload);
  // Method 0 stores, raw mode makes minizip write the payload untouched, and flag bit 1 marks the
  // entry as encrypted. No password is passed, because the payload is encrypted already.
  bool ok = zipOpenNewFileInZip4_64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0,
                                    1, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                                    1, 0) == ZIP_OK;
  ok = ok &&
       zipWriteInFileInZip(zf, payload.data(), static_cast<unsigned>(payload.size())) == ZIP_OK;
  // In raw mode minizip cannot work out the plain size and CRC, so they are given here; the size
  // leaves out the 12 header bytes. The call stands left of "&& ok" so that it runs even after a
  // failure, as does zipClose below.
  ok = zipCloseFileInZipRaw64(zf, data.size(), crc) == ZIP_OK && ok;
  ok = zipClose(zf, nullptr) == ZIP_OK && ok;
  std::string bytes;
  if (ok) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return bytes;
}

struct Key_Free {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

// Ed25519 signs the message in one call and takes no separate digest, hence the null digest and
// the whole package, even a pattern, in memory. A failure gives an empty string.
std::string sign(EVP_PKEY* key, const Package& p) {
  std::string data;
  data.reserve(static_cast<std::size_t>(p.size()));
  for (std::uint64_t i = 0; i < p.size(); ++i) data += p.at(i);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::string signature(64, '\0');
  std::size_t length = signature.size();
  const bool ok =
      EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
      EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok ? signature.substr(0, length) : std::string();
}

// An empty result means there is no signature, which the route answers with 404. A mode other than
// the ones tested here acts as "good".
std::string signature_of(Site_Sim& sim, const Package& p) {
  const std::string mode = sim.value("upgrade.signature", "good");
  if (mode == "none") return std::string();
  std::unique_ptr<EVP_PKEY, Key_Free> key;
  if (mode == "other_key") {
    // A new key on each call: the signature is well formed but does not match the test's public
    // key.
    key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  } else {
    const std::string pem = sim.value("upgrade.signing_key");
    // The BIO reads pem in place, so pem must outlive it.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    key.reset(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
  }
  if (!key) return std::string();
  std::string signature = sign(key.get(), p);
  // 64 bytes become 32.
  if (mode == "truncated") signature.resize(signature.size() / 2);
  return signature;
}

void answer_query(Site_Sim& sim, const httplib::Request& req, httplib::Response& res) {
  if (!product::from_client(req)) return product::refuse(res, 403, "unknown client");
  const auto q = req.target.find('?');
  product::Pairs rest;
  const std::string problem =
      product::check_client_info(q == std::string::npos ? "" : req.target.substr(q + 1), &rest);
  if (!problem.empty()) return product::refuse(res, 400, problem);
  // At least one module pair and the type must remain after the client information.
  if (rest.size() < 2) return product::refuse(res, 400, "module list or type missing");
  const auto& type = rest.back();
  if (type.first != "type" ||
      (type.second != "auto" && type.second != "startup" && type.second != "manual"))
    return product::refuse(res, 400, "bad type");
  for (std::size_t i = 0; i + 1 < rest.size(); ++i)
    if (rest[i].first.empty() || rest[i].second.empty())
      return product::refuse(res, 400, "bad module list");

  // A reply set by a test is sent without escaping, but the query must still pass the checks
  // above, and it is zipped like a made one.
  std::string document = sim.value("upgrade.reply");
  if (document.empty()) {
    const Package p = package_of(sim);
    // Without a package there is no newer version to offer.
    document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<upgrade><level>" +
               sim.value("upgrade.level", p.size() > 0 ? "1" : "5") + "</level><version>" +
               xml_escape(sim.value("upgrade.version", "2.0.2.0")) + "</version><desc>" +
               xml_escape(sim.value("upgrade.desc", "新的版本")) + "</desc><url>" +
               xml_escape(product::own_base(req) + k_package_path) + "</url><md5>" +
               sim.value("upgrade.md5", package_md5(p)) + "</md5><size>" +
               std::to_string(p.size()) + "</size><style>" + sim.value("upgrade.style", "2") +
               "</style></upgrade>";
  }
  if (sim.value("upgrade.zipped") == "1") {
    res.set_content(zip_one("upgrade.xml", document, sim.value("upgrade.zip_password", "qorbent")),
                    "application/zip");
    return;
  }
  res.set_content(document, "text/xml");
}

void answer_package(Site_Sim& sim, const httplib::Request& req, httplib::Response& res) {
  if (!product::from_client(req)) return product::refuse(res, 403, "unknown client");
  const Package p = package_of(sim);
  if (p.size() == 0) return product::refuse(res, 404, "no package");
  const std::uint64_t size = p.size();
  if (!req.ranges.empty()) {
    const auto& range = req.ranges.front();
    // For 1000 bytes a start of 999 is served and 1000 refused. Several ranges, or a suffix range
    // such as "bytes=-500", which the library marks with a negative start, are refused too.
    if (req.ranges.size() != 1 || range.first < 0 ||
        static_cast<std::uint64_t>(range.first) >= size) {
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(size));
      return;
    }
    // The server library sends the asked range of the provider below.
    res.status = 206;
  }
  const std::uint64_t drop_at = number(sim.value("upgrade.drop_at"), 0);
  // Cleared once read, so a retry gets the full body. Requests refused above do not use the fault
  // up.
  if (drop_at > 0) sim.set_value("upgrade.drop_at", "");
  const int throttle_ms = static_cast<int>(number(sim.value("upgrade.throttle_ms"), 0));
  // The provider runs after this function has returned, so it must share ownership of the package.
  auto shared = std::make_shared<Package>(p);
  res.set_content_provider(
      static_cast<std::size_t>(size), "application/zip",
      [&sim, shared, drop_at, throttle_ms](std::size_t offset, std::size_t length,
                                           httplib::DataSink& sink) {
        // False makes the server break off short of the announced length. With drop_at 20000 the
        // calls send 16384 and 3616 bytes, and the third stops here. Offsets count from the start
        // of the package, so a range starting at or past that byte sends nothing.
        if (drop_at > 0 && offset >= drop_at) return false;
        if (throttle_ms > 0 && !sim.pause(throttle_ms)) return false;
        std::size_t n = std::min(length, k_chunk);
        if (drop_at > 0) n = static_cast<std::size_t>(std::min<std::uint64_t>(n, drop_at - offset));
        char block[k_chunk];
        for (std::size_t i = 0; i < n; ++i) block[i] = shared->at(offset + i);
        return sink.write(block, n);
      });
}

}  // namespace

void register_product_upgrade(Routes& routes) {
  Site_Sim& sim = routes.sim();
  routes.get(
      "/mev/update/upgrade.php",
      [&sim](const httplib::Request& req, httplib::Response& res) { answer_query(sim, req, res); });
  routes.get(k_package_path, [&sim](const httplib::Request& req, httplib::Response& res) {
    answer_package(sim, req, res);
  });
  routes.get(std::string(k_package_path) + ".sig",
             [&sim](const httplib::Request& req, httplib::Response& res) {
               if (!product::from_client(req)) return product::refuse(res, 403, "unknown client");
               const std::string signature = signature_of(sim, package_of(sim));
               if (signature.empty()) return product::refuse(res, 404, "no signature");
               res.set_content(signature, "application/octet-stream");
             });
}

}  // namespace sitesim::routes
