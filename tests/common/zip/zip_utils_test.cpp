/*
 * Checks that archives packed in memory come back unchanged, that archives in memory or in a file
 * unpack into a folder, and that a refused or damaged archive leaves nothing behind. Input comes
 * from minizip, from embedded bytes or from the code under test; the outcome is judged by the
 * return code, the reported entry names and a sorted listing of the target folder. Two zlib
 * functions are replaced by counting versions, so that one test can tell whether anything was
 * inflated. The size limit test changes the program's deployment settings and has to put them back
 * for the tests that follow.
 */
#include "common/zip/zip_utils.h"

#include <dlfcn.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <csignal>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include "common/config/deployment_settings.h"
#include "common/io/memory_buffer.h"
#include "tests/support/test_env.h"

// Every inflate this test program starts or runs, whoever calls zlib (the
// archive code itself or minizip): counted, then done by zlib.
std::atomic<int> g_inflates{0};

// Has the name and signature of zlib's own function, so calls that the dynamic linker resolves by
// name arrive here first. The real function is then found with RTLD_NEXT, which searches the
// libraries loaded after this program; looking it up in the default order would find this
// definition again and recurse without end. zlib.h turns inflateInit2 into a call of this name
// with the version and structure size added, and both have to be passed on unchanged.
extern "C" int inflateInit2_(z_streamp stream, int window_bits, const char* version, int size) {
  using Init = int (*)(z_streamp, int, const char*, int);
  // A function-local static is looked up once, on the first call, and its initialisation is
  // thread-safe.
  static const auto zlib = reinterpret_cast<Init>(::dlsym(RTLD_NEXT, "inflateInit2_"));
  ++g_inflates;
  return zlib(stream, window_bits, version, size);
}

// Counts calls, not streams: one entry adds one for its init and one more for each block step. A
// test can therefore compare the counter before and after an operation, but should not expect an
// exact number.
extern "C" int inflate(z_streamp stream, int flush) {
  using Inflate = int (*)(z_streamp, int);
  static const auto zlib = reinterpret_cast<Inflate>(::dlsym(RTLD_NEXT, "inflate"));
  ++g_inflates;
  return zlib(stream, flush);
}

namespace {

namespace fs = std::filesystem;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Builds an archive with the given entry names and contents (a name ending
// in "/" is a folder entry) through minizip's own file functions.
std::string make_zip(const Entries& entries) {
  // minizip writes to a path here, so the archive is built on disk and then read back as bytes.
  // The checks inside are EXPECTs because ASSERT needs a function that returns void.
  const fs::path file = aro::test::make_temp_subdir("zipsrc") / "a.zip";
  zipFile zf = zipOpen64(file.c_str(), APPEND_STATUS_CREATE);
  EXPECT_NE(zf, nullptr);
  for (const auto& [name, content] : entries) {
    zip_fileinfo info = {};
    // minizip takes this value for encryption alone. The password passed below is null, so it has
    // no effect on the entry; the checksum stored in the archive is computed by minizip while the
    // content is written.
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(content.data()),
                            static_cast<uInt>(content.size()));
    // The negative window size asks for raw deflate without zlib's header and trailer, which is
    // the form a zip entry holds. The last 0 leaves out the zip64 fields, enough for entries below
    // 4 GiB.
    EXPECT_EQ(zipOpenNewFileInZip3_64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                      Z_DEFLATED, 6, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr,
                                      crc, 0),
              ZIP_OK);
    EXPECT_EQ(zipWriteInFileInZip(zf, content.data(), static_cast<unsigned>(content.size())),
              ZIP_OK);
    EXPECT_EQ(zipCloseFileInZip(zf), ZIP_OK);
  }
  // Closing writes the central directory and the end record. Reading the file before this would
  // give an archive that cannot be opened.
  EXPECT_EQ(zipClose(zf, nullptr), ZIP_OK);
  return aro::test::read_file(file);
}

// The generator's output is fixed by the standard, so the same length and seed give the same bytes
// again. The limits test relies on this: it calls the function a second time to get the expected
// content instead of keeping a copy.
std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen());
  return out;
}

// Lists what lies below the folder as relative paths, with "/" after a folder's name. The
// directory iterator promises no order, hence the sort, which also puts "dir/" ahead of
// "dir/file.txt". A folder that does not exist gives the same empty list as an empty one, so the
// listing alone cannot tell these two apart.
std::vector<std::string> files_below(const fs::path& folder) {
  std::vector<std::string> out;
  if (!fs::exists(folder)) return out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    out.push_back(fs::relative(entry.path(), folder).string() + (entry.is_directory() ? "/" : ""));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Passes the result code through unchecked, because several tests expect a failure. The names
// pointer may be null when a test has no use for the list.
int unzip(const std::string& archive, const fs::path& folder, std::vector<std::string>* names,
          const std::string& password = "") {
  return bo::utils::unzip_to_folder(archive.data(), static_cast<int>(archive.size()),
                                    folder.string(), names, password);
}

// Packs each input, unpacks it through both routes (first entry into a buffer, whole archive into
// a folder) and compares with the original. The cases include empty input and input that deflate
// cannot shrink, each a place where a wrong guess of the output size would show.
TEST(Zip, PackedBytesComeBackWithTheSamePasswordOnly) {
  const struct {
    std::string data;
    std::string password;
  } cases[] = {
      {"", ""},
      {"hello", ""},
      {std::string(100000, 'a'), ""},
      // Incompressible data makes the archive larger than its input.
      {random_bytes(300000, 1), ""},
      {"secret text", "pw"},
      {random_bytes(5000, 2), "another password"},
  };
  for (const auto& c : cases) {
    Memory_Buffer archive;
    // Both output buffers start with some content, to prove that packing and unpacking append to
    // the buffer and do not overwrite it. The archive itself therefore starts 4 bytes in.
    archive.append("keep", 4);
    ASSERT_EQ(
        bo::utils::zip_buffer(c.data.data(), static_cast<int>(c.data.size()), &archive, c.password),
        0);
    const std::string bytes(archive.begin + 4, archive.end);
    EXPECT_EQ(std::string(archive.begin, 4), "keep");

    Memory_Buffer out;
    out.append("x", 1);
    EXPECT_EQ(bo::utils::unzip_first_entry(bytes.data(), static_cast<int>(bytes.size()), &out,
                                           c.password),
              0);
    // Compared inside EXPECT_TRUE so that a failure prints the input's size and not hundreds of
    // thousands of raw bytes.
    EXPECT_TRUE(out.str() == "x" + c.data) << c.data.size();
    if (!c.password.empty()) {
      // An empty password on an encrypted entry has to fail just like a wrong one, not hand back
      // the encrypted bytes as content.
      for (const char* wrong : {"", "wrong"}) {
        Memory_Buffer bad;
        EXPECT_EQ(
            bo::utils::unzip_first_entry(bytes.data(), static_cast<int>(bytes.size()), &bad, wrong),
            -1);
      }
    }
    // The entry is named "-".
    std::vector<std::string> names;
    const fs::path folder = aro::test::make_temp_subdir("packed");
    EXPECT_EQ(unzip(bytes, folder, &names, c.password), 0);
    EXPECT_EQ(names, std::vector<std::string>{"-"});
    EXPECT_TRUE(aro::test::read_file(folder / "-") == c.data);
  }
}

// Archives made by Info-ZIP's zip -P (password "s3cret"): one stored entry
// and one deflated entry, both with a data descriptor.
const char k_stored_fixture[] =
    "\x50\x4b\x03\x04\x0a\x00\x09\x00\x00\x00\x69\x48\x8e\x5d\x05\xb4\x9c\x76"
    "\x2f\x00\x00\x00\x23\x00\x00\x00\x08\x00\x00\x00\x6e\x6f\x74\x65\x2e\x74"
    "\x78\x74\xfb\xca\xfc\x60\x90\xc4\xa8\xe9\x1c\xc3\x4f\xfb\xd8\x01\x5f\x20"
    "\x13\xc2\x3d\x05\x9a\xbc\x26\x7b\xb0\xde\x8c\x19\x00\x3e\x14\xfe\x30\x01"
    "\x8e\x19\x94\x07\x6a\x5c\xc8\xd8\x8a\x43\x05\x7d\x30\x50\x4b\x07\x08\x05"
    "\xb4\x9c\x76\x2f\x00\x00\x00\x23\x00\x00\x00\x50\x4b\x01\x02\x1e\x03\x0a"
    "\x00\x09\x00\x00\x00\x69\x48\x8e\x5d\x05\xb4\x9c\x76\x2f\x00\x00\x00\x23"
    "\x00\x00\x00\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xa4\x81\x00"
    "\x00\x00\x00\x6e\x6f\x74\x65\x2e\x74\x78\x74\x50\x4b\x05\x06\x00\x00\x00"
    "\x00\x01\x00\x01\x00\x36\x00\x00\x00\x65\x00\x00\x00\x00\x00";
const char k_deflated_fixture[] =
    "\x50\x4b\x03\x04\x14\x00\x09\x00\x08\x00\x6b\x48\x8e\x5d\x22\x2f\x22\x16"
    "\x1c\x00\x00\x00\x84\x00\x00\x00\x08\x00\x00\x00\x6c\x6f\x6e\x67\x2e\x74"
    "\x78\x74\x9c\x69\xdd\x85\x42\x69\x6c\x8b\xef\x2e\x69\x78\x19\xfe\xf2\x06"
    "\x92\xef\x30\x34\xa6\xe4\x62\x25\x04\x97\x9a\xca\x50\x4b\x07\x08\x22\x2f"
    "\x22\x16\x1c\x00\x00\x00\x84\x00\x00\x00\x50\x4b\x01\x02\x1e\x03\x14\x00"
    "\x09\x00\x08\x00\x6b\x48\x8e\x5d\x22\x2f\x22\x16\x1c\x00\x00\x00\x84\x00"
    "\x00\x00\x08\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\xa4\x81\x00\x00"
    "\x00\x00\x6c\x6f\x6e\x67\x2e\x74\x78\x74\x50\x4b\x05\x06\x00\x00\x00\x00"
    "\x01\x00\x01\x00\x36\x00\x00\x00\x52\x00\x00\x00\x00\x00";

// Reading back one's own archives would not reveal an encryption mistake made alike in both
// directions, so the input here comes from a different implementation.
TEST(Zip, ReadsArchivesThatAnotherToolEncrypted) {
  std::string deflate_me;
  // Twelve times 11 characters, the trailing space included, gives 132 bytes of repeated text.
  for (int i = 0; i < 12; ++i) deflate_me += "deflate me ";
  // The fixtures contain zero bytes, so the strings are built with an explicit length; building
  // them from the pointer alone would stop at the first zero. The 1 taken off sizeof is the
  // terminator that the compiler adds to a literal.
  const struct {
    std::string archive;
    std::string content;
  } cases[] = {
      {std::string(k_stored_fixture, sizeof(k_stored_fixture) - 1),
       "hello from an independent zip tool\n"},
      {std::string(k_deflated_fixture, sizeof(k_deflated_fixture) - 1), deflate_me},
  };
  for (const auto& c : cases) {
    Memory_Buffer out;
    EXPECT_EQ(bo::utils::unzip_first_entry(c.archive.data(), static_cast<int>(c.archive.size()),
                                           &out, "s3cret"),
              0);
    EXPECT_EQ(out.str(), c.content);
    Memory_Buffer wrong;
    // Differs from the right password in the case of one letter, so this also fails if passwords
    // were compared or folded without regard to case.
    EXPECT_EQ(bo::utils::unzip_first_entry(c.archive.data(), static_cast<int>(c.archive.size()),
                                           &wrong, "S3cret"),
              -1);
  }
}

// The opposite direction of the test above: the archive is encrypted here and opened by Info-ZIP's
// unzip, which has to accept both the encryption and the structure.
TEST(Zip, EncryptedArchivesOpenInAnotherTool) {
  // scripts/setup installs the tool: a machine without it fails, never skips.
  ASSERT_TRUE(fs::exists("/usr/bin/unzip")) << "no unzip tool: run scripts/setup";
  const std::string data = "checked by an independent reader " + std::string(300, 'z');
  Memory_Buffer archive;
  ASSERT_EQ(
      bo::utils::zip_buffer(data.data(), static_cast<int>(data.size()), &archive, "pass word"), 0);
  const fs::path dir = aro::test::make_temp_subdir("interop");
  aro::test::write_file(dir / "a.zip", archive.str());
  const std::string out = (dir / "out").string();
  const std::string zip = (dir / "a.zip").string();
  // The program is started directly, without a shell, so the password with its space arrives as
  // one argument and needs no quoting. The list has to end with a null pointer.
  const char* argv[] = {"/usr/bin/unzip", "-qq",       "-P",   "pass word", "-d",
                        out.c_str(),      zip.c_str(), nullptr};
  pid_t child = 0;
  // posix_spawn returns the error number itself and does not report through errno, so 0 is the
  // success value to compare with.
  ASSERT_EQ(
      ::posix_spawn(&child, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // unzip exits with 1 for mere warnings, so asking for 0 also rejects an archive that it could
  // read but found irregular.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(aro::test::read_file(dir / "out/-"), data);
}

// The reported names are the archive's own, in its order and spelling, while the files on disk
// follow the normalised path. An entry stored with backslashes is reported with them, yet ends up
// as "win/sub/file.txt"; "./top.txt" ends up as "top.txt".
TEST(Zip, ExtractsFoldersAndFilesWhateverTheirOrder) {
  const struct {
    Entries entries;
    std::vector<std::string> files;
  } cases[] = {
      {{{"dir/", ""}, {"dir/file.txt", "1"}}, {"dir/", "dir/file.txt"}},
      // A file before (or without) its folder entry still gets its folder.
      {{{"dir/sub/file.txt", "1"}, {"dir/", ""}}, {"dir/", "dir/sub/", "dir/sub/file.txt"}},
      // Windows separators and "." parts.
      {{{"win\\sub\\file.txt", "2"}, {"./top.txt", "3"}},
       {"top.txt", "win/", "win/sub/", "win/sub/file.txt"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    // "target" is not created here, so unpacking has to create the folder itself where there is
    // something to write.
    const fs::path folder = aro::test::make_temp_subdir("extract") / "target";
    // The old element must be gone afterwards: a successful call replaces the list and does not
    // add to it. The archive without entries makes this visible, since its expected list is empty.
    std::vector<std::string> names = {"stale"};
    EXPECT_EQ(unzip(make_zip(c.entries), folder, &names), 0);
    std::vector<std::string> expected_names;
    for (const auto& entry : c.entries) expected_names.push_back(entry.first);
    EXPECT_EQ(names, expected_names);
    EXPECT_EQ(files_below(folder), c.files);
  }
}

TEST(Zip, ExtractingReplacesExistingFilesAndKeepsOthers) {
  const fs::path folder = aro::test::make_temp_subdir("over");
  aro::test::write_file(folder / "a.txt", "old");
  aro::test::write_file(folder / "dir/other.txt", "other");
  // Kept beside the target folder, not in it, or the archive would appear in the listing checked
  // below.
  const fs::path archive = folder.parent_path() / "over.zip";
  aro::test::write_file(archive, make_zip({{"a.txt", "new"}, {"dir/b.txt", "b"}}));
  std::vector<std::string> names;
  EXPECT_EQ(bo::utils::unzip_file(archive.string(), folder.string(), &names, ""), 0);
  EXPECT_EQ(aro::test::read_file(folder / "a.txt"), "new");
  EXPECT_EQ(files_below(folder),
            (std::vector<std::string>{"a.txt", "dir/", "dir/b.txt", "dir/other.txt"}));

  // A file that cannot be opened leaves the caller's list as it was. This differs from bytes that
  // were read but are no archive, for which the damaged archives test expects the list to be
  // emptied.
  names = {"untouched"};
  EXPECT_EQ(bo::utils::unzip_file((folder / "missing.zip").string(), folder.string(), &names, ""),
            -1);
  EXPECT_EQ(names, std::vector<std::string>{"untouched"});
}

// Covers parent steps at the start and after a detour, both kinds of separator, absolute paths and
// drive letters. "a/../b/../../evil.txt", for example, goes down and up twice and then once more,
// which puts it one level above the target.
TEST(Zip, EntriesLeavingTheFolderAreRefusedAndNothingIsWritten) {
  const char* bad_names[] = {
      "../evil.txt",  "a/../../evil.txt",    "a/../b/../../evil.txt",
      "..\\evil.txt", "a\\..\\..\\evil.txt", "/tmp/evil.txt",
      "\\evil.txt",   "C:/evil.txt",         "c:evil.txt",
      "..",
  };
  for (const char* bad : bad_names) {
    const fs::path base = aro::test::make_temp_subdir("slip");
    // The target lies two levels below the listed base, so a file written one level too high would
    // land in "deep" and show up in the listing.
    const fs::path folder = base / "deep/target";
    // A good entry first: all or nothing, it must not stay either.
    std::vector<std::string> names;
    EXPECT_EQ(unzip(make_zip({{"good.txt", "g"}, {bad, "x"}}), folder, &names), -1) << bad;
    // The names are reported even though the archive is refused, including the one that caused the
    // refusal. The target folder itself is also created and stays, but empty.
    EXPECT_EQ(names, (std::vector<std::string>{"good.txt", bad}));
    EXPECT_EQ(files_below(base), (std::vector<std::string>{"deep/", "deep/target/"})) << bad;
  }
  EXPECT_FALSE(fs::exists("/tmp/evil.txt"));
}

// Feeds many broken variants of one good archive to both unpacking routes. A changed byte does not
// have to make an archive unreadable, so success is allowed for those; what is required is that a
// failure leaves the folder empty.
TEST(Zip, DamagedArchivesFailWithoutCrashingOrWriting) {
  const std::string good =
      make_zip({{"a.txt", std::string(5000, 'a')}, {"dir/b.bin", random_bytes(3000, 3)}});
  // The four inputs that are no archive at all have to stay first in this list, because a loop
  // further down picks them by the indexes 0 to 3.
  std::vector<std::string> damaged = {"", "PK", "not an archive at all", std::string(100, '\0')};
  for (size_t cut = 1; cut < good.size(); cut += 97) damaged.push_back(good.substr(0, cut));
  for (size_t pos = 0; pos < good.size(); pos += 61) {
    std::string flipped = good;
    // XOR with a value other than zero is certain to change the byte, whatever it was.
    flipped[pos] = static_cast<char>(flipped[pos] ^ 0x5A);
    damaged.push_back(flipped);
  }
  // A central directory that understates the first entry's size.
  std::string lying = good;
  const size_t central = lying.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  // In a central directory header the uncompressed size is the 4-byte little-endian number at
  // offset 24. The first entry holds 5000 bytes; after these writes the directory claims 10, while
  // the compressed data still unpacks to 5000.
  lying[central + 24] = 10;
  lying[central + 25] = lying[central + 26] = lying[central + 27] = 0;
  damaged.push_back(lying);

  for (const std::string& bytes : damaged) {
    const fs::path folder = aro::test::make_temp_subdir("damaged");
    std::vector<std::string> names;
    const int result = unzip(bytes, folder, &names);
    if (result != 0) {
      EXPECT_EQ(files_below(folder), std::vector<std::string>{}) << bytes.size();
    }
    Memory_Buffer out;
    // The result is ignored on purpose, since some of the variants may still be readable. The call
    // just has to return.
    bo::utils::unzip_first_entry(bytes.data(), static_cast<int>(bytes.size()), &out, "");
  }
  // Bytes that are no archive at all are a failure, not an empty success.
  for (size_t i = 0; i < 4; ++i) {
    std::vector<std::string> names = {"stale"};
    EXPECT_EQ(unzip(damaged[i], aro::test::make_temp_subdir("notzip"), &names), -1);
    EXPECT_TRUE(names.empty());
  }
  Memory_Buffer out;
  // The understated size must count as damage: neither a result cut off at 10 bytes nor the full
  // 5000 bytes is acceptable.
  EXPECT_EQ(bo::utils::unzip_first_entry(lying.data(), static_cast<int>(lying.size()), &out, ""),
            -1);
  EXPECT_EQ(unzip(lying, aro::test::make_temp_subdir("lying"), nullptr), -1);
}

TEST(Zip, EntriesLargerThanTheLimitAreRefused) {
  // 2 << 20 is 2097152 bytes, twice the limit of 1048576 set below. Zeros shrink to a small
  // fraction of that, so the refusal has to come from the unpacked size and not from the size of
  // the archive.
  const std::string archive = make_zip({{"big.bin", std::string(2 << 20, '\0')}});
  aro::test::write_file(bo::config::deployment_settings_path(),
                        R"({"zip_max_entry_bytes": "1048576"})");
  bo::config::reload_deployment_settings();
  const fs::path folder = aro::test::make_temp_subdir("limit");
  EXPECT_EQ(unzip(archive, folder, nullptr), -1);
  Memory_Buffer out;
  EXPECT_EQ(
      bo::utils::unzip_first_entry(archive.data(), static_cast<int>(archive.size()), &out, ""), -1);
  // The settings are shared by the whole program, so the file is removed and the settings are
  // loaded again. The checks above are EXPECTs, which let the test run on to this point even if
  // one of them fails.
  fs::remove(bo::config::deployment_settings_path());
  bo::config::reload_deployment_settings();
  // The same archive now unpacks, which shows that the limit alone caused the refusal.
  EXPECT_EQ(unzip(archive, folder, nullptr), 0);
  EXPECT_EQ(fs::file_size(folder / "big.bin"), 2u << 20);
}

}  // namespace

namespace {

// The archive declares 300000 + 200000 + 1 = 500001 bytes in 4 entries. The first case sets the
// entry and total limits to exactly these sizes and passes, so a limit is the largest value
// allowed; the next two go one byte lower and fail. A limit given as 0 does not cause a refusal:
// the total case passes 0 for the entry limit and is refused for its total.
TEST(Zip, AFileArchiveKeepsTheCallersLimitsAndStopsWhenCancelled) {
  const fs::path source = aro::test::make_temp_subdir("limits") / "a.zip";
  aro::test::write_file(source, make_zip({{"top/", ""},
                                          {"top/a.bin", std::string(300000, 'a')},
                                          {"top/b.bin", random_bytes(200000, 7)},
                                          {"top/deep/c.txt", "c"}}));
  using bo::utils::Unzip_Error;
  const struct {
    const char* label;
    bo::utils::Unzip_Options options;
    int result;
    Unzip_Error error;
    const char* detail;  // a part of the report's line
  } cases[] = {
      {"within every limit", {300000, 500001, 5, nullptr}, 0, Unzip_Error::none, ""},
      {"an entry over its limit",
       {299999, 0, 0, nullptr},
       -1,
       Unzip_Error::entry_too_large,
       "\"top/a.bin\" declares 300000 bytes, more than the 299999"},
      {"over the total",
       {0, 500000, 0, nullptr},
       -1,
       Unzip_Error::total_too_large,
       "\"top/deep/c.txt\" declare 500001 bytes"},
      {"more entries than allowed",
       {0, 0, 3, nullptr},
       -1,
       Unzip_Error::too_many_entries,
       "4 entries, more than the 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path folder = aro::test::make_temp_subdir("into");
    std::vector<std::string> names;
    bo::utils::Unzip_Options options = c.options;
    bo::utils::Unzip_Report report;
    options.report = &report;
    // Asked between the blocks of every entry written: an archive refused
    // by its directory is refused before the first.
    int blocks = 0;
    // The count starts at 0 and goes up, so the answer is false each time: this callback counts
    // the questions and does not cancel.
    options.cancelled = [&blocks] { return ++blocks < 0; };
    EXPECT_EQ(bo::utils::unzip_file(source.string(), folder.string(), &names, "", options),
              c.result);
    EXPECT_EQ(report.error, c.error);
    // An empty text is found in any string, so for the successful case this line checks nothing.
    EXPECT_NE(report.detail.find(c.detail), std::string::npos) << report.detail;
    if (c.result != 0) {
      EXPECT_EQ(blocks, 0) << "entries were written before the refusal";
    }
    if (c.result == 0) {
      EXPECT_EQ(files_below(folder), (std::vector<std::string>{"top/", "top/a.bin", "top/b.bin",
                                                               "top/deep/", "top/deep/c.txt"}));
      EXPECT_EQ(aro::test::read_file(folder / "top" / "b.bin"), random_bytes(200000, 7));
    } else {
      EXPECT_EQ(files_below(folder), std::vector<std::string>{});
    }
  }

  // Cancelled part-way through the first large entry: the answer says so
  // at once, and the hidden folder is left for the caller.
  const fs::path folder = aro::test::make_temp_subdir("cancel");
  int asked = 0;
  bo::utils::Unzip_Options options;
  // Answers false three times and true from the fourth question on, so the cancellation comes
  // after writing has begun.
  options.cancelled = [&asked] { return ++asked > 3; };
  EXPECT_EQ(bo::utils::unzip_file(source.string(), folder.string(), nullptr, "", options),
            bo::utils::k_unzip_cancelled);
  const std::vector<std::string> left = files_below(folder);
  ASSERT_FALSE(left.empty());
  // rfind with position 0 can match at the start alone, which makes this a test for the prefix.
  // The hidden folder sorts first because "." comes before the letters.
  EXPECT_EQ(left[0].rfind(".unzip-", 0), 0u);
  // Nothing appears under its final name after a cancellation; what was written so far lies below
  // the hidden folder.
  EXPECT_FALSE(fs::exists(folder / "top"));
}

TEST(Zip, TheDirectoryIsReadWithoutInflatingAnything) {
  const fs::path source = aro::test::make_temp_subdir("entries") / "a.zip";
  aro::test::write_file(source, make_zip({{"top/", ""}, {"top/a.bin", std::string(3000, 'a')}}));
  std::vector<bo::utils::Zip_Entry_Info> entries;
  // Unpacking inflates (the count sees minizip's inflates), reading the
  // directory does not.
  const int before = g_inflates;
  ASSERT_EQ(bo::utils::unzip_file(source.string(), (source.parent_path() / "out").string(), nullptr,
                                  "", {}),
            0);
  // Proves that the counting functions are really the ones being called. Without this, the
  // equality below would also hold if no call ever reached them.
  ASSERT_GT(g_inflates, before);
  const int inflated = g_inflates;
  ASSERT_EQ(bo::utils::zip_file_entries(source.string(), &entries), 0);
  EXPECT_EQ(g_inflates, inflated);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "top/");
  EXPECT_EQ(entries[1].name, "top/a.bin");
  EXPECT_EQ(entries[1].size, 3000u);

  // More entries than the end record can count: it says 0xffff, and the
  // directory ends where its headers do.
  {
    // Writes a new archive over the old one at the same path. 70000 is beyond 65535, the largest
    // number that the 16-bit entry count can hold; the entries are stored and empty to keep the
    // test quick.
    zipFile zf = zipOpen64(source.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zf, nullptr);
    for (int i = 0; i < 70000; ++i) {
      zip_fileinfo info = {};
      const std::string name = "e/" + std::to_string(i);
      ASSERT_EQ(
          zipOpenNewFileInZip64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0),
          ZIP_OK);
      zipCloseFileInZip(zf);
    }
    zipClose(zf, nullptr);
  }
  ASSERT_EQ(bo::utils::zip_file_entries(source.string(), &entries), 0);
  // Exactly 70000, not 70002: the two entries from the first reading have been replaced.
  EXPECT_EQ(entries.size(), 70000u);
  EXPECT_EQ(entries.back().name, "e/69999");

  aro::test::write_file(source, "not an archive");
  bo::utils::Unzip_Report report;
  EXPECT_EQ(bo::utils::zip_file_entries(source.string(), &entries, &report), -1);
  EXPECT_EQ(report.error, bo::utils::Unzip_Error::unreadable);
  // A failed reading also empties the list, so a caller cannot take the previous archive's entries
  // for this one's.
  EXPECT_TRUE(entries.empty());
}

// A write the file system refuses is told with the system's words: here a
// file size limit, in a child process so that the limit stays there.
TEST(Zip, AWriteTheSystemRefusesIsToldWithItsReason) {
  const fs::path source = aro::test::make_temp_subdir("fsize") / "a.zip";
  aro::test::write_file(source, make_zip({{"big.bin", random_bytes(300000, 9)}}));
  const fs::path folder = aro::test::make_temp_subdir("fsize_into");
  // The source archive is written before the fork, because the limit set in the child would hold
  // for that file too.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write beyond 100000 bytes fails with EFBIG; the signal's default
    // action would end the process before it could report anything. The entry unpacks to 300000
    // bytes, so it is sure to reach the limit.
    struct rlimit limit {
      100000, 100000
    };
    ::setrlimit(RLIMIT_FSIZE, &limit);
    bo::utils::Unzip_Options options;
    bo::utils::Unzip_Report report;
    options.report = &report;
    const int result =
        bo::utils::unzip_file(source.string(), folder.string(), nullptr, "", options);
    const bool told = report.error == bo::utils::Unzip_Error::write_failed &&
                      report.detail.find("big.bin: File too large") != std::string::npos;
    // _Exit skips the exit handlers and static destructors inherited from the parent. The exit
    // status is the child's way to hand over its verdict, as its EXPECT failures would not reach
    // the parent's test result.
    std::_Exit(result == -1 && told ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Unlike a cancellation, a failed write leaves no hidden folder behind.
  EXPECT_EQ(files_below(folder), std::vector<std::string>{});
}

}  // namespace
