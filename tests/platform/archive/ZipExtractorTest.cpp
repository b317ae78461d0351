/*
 * Builds zip archives in memory, extracts them into a private temporary folder and checks the
 * result together with the folder tree around the target. The rule under test is all or nothing: a
 * good archive replaces the target folder whole, while a refused, damaged or cancelled one leaves
 * the tree as it was. The fixture creates the parents of the target but not the target, so a bare
 * parent tree means that nothing was written. The last tests read archives from the fixtures
 * folder and skip themselves when it is absent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "engine/Debug.h"
#include "engine/services/ZipExtractor.h"
#include "platform/archive/ZipReader.h"
#include "platform/archive/ZipWriter.h"

namespace fs = std::filesystem;
using namespace arstage;

namespace {

class ZipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A parameterised test's name holds a '/': one folder per test, not a nested one.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    // The process id keeps parallel runs apart, and the test name keeps tests within one run
    // apart.
    root_ = fs::temp_directory_path() / ("arstage-zip-" + std::to_string(::getpid()) + "-" + name);
    // A run that died before TearDown may have left a folder with the same name, and its files
    // would show up in Tree.
    fs::remove_all(root_);
    // The target sits two levels down so that escapes into its parents can be seen.
    fs::create_directories(root_ / "outer" / "cache");
    // The target is only named here, so extraction has to create it. An entry "../../evil.txt"
    // would land in "outer", which is still below root_ and therefore visible to Tree.
    dest_ = root_ / "outer" / "cache" / "content";
  }
  void TearDown() override { fs::remove_all(root_); }

  static std::string Read(const fs::path& p) {
    // Binary mode keeps line endings as they are. A missing file reads as an empty string, so
    // compare with non-empty text to prove that a file exists.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Every path under root_, relative, sorted: shows anything written anywhere.
  std::vector<std::string> Tree() const {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root_)) out.push_back(fs::relative(e.path(), root_).string());
    // Directory iteration has no defined order, so the list is sorted before it is compared with a
    // fixed one.
    std::sort(out.begin(), out.end());
    return out;
  }
  // This is exactly what SetUp leaves behind; a test that expects no output compares Tree with it.
  std::vector<std::string> EmptyTree() const { return {"outer", "outer/cache"}; }

  fs::path root_, dest_;
};

std::vector<uint8_t> ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(ZipTest, ExtractsNestedFilesAndFolders) {
  ZipWriter w;
  ASSERT_TRUE(w.AddFile("model.obj", std::string("v 0 0 0\n")));
  ASSERT_TRUE(w.AddDirectory("textures/"));
  ASSERT_TRUE(w.AddFile("textures/tex.png", std::vector<uint8_t>{1, 2, 3, 0, 255}));
  ASSERT_TRUE(w.AddFile("win\\style\\name.txt", std::string("backslashes are folders"), false));
  // Each "." is dropped and "b" is cancelled by the ".." after it, which leaves "a/c.txt".
  ASSERT_TRUE(w.AddFile("./a/./b/../c.txt", std::string("normalised")));
  std::string big(200000, 'x');
  ASSERT_TRUE(w.AddFile("big.bin", big));
  auto zip = w.Finish();
  ASSERT_FALSE(zip.empty()) << w.Error();

  ZipExtractResult r = ExtractZipBytes(zip, dest_.string());
  ASSERT_TRUE(r.ok) << r.error;
  // The five are model.obj, tex.png, name.txt, c.txt and big.bin; the "textures/" entry is a
  // folder and is not counted.
  EXPECT_EQ(r.filesWritten, 5u);
  EXPECT_EQ(Read(dest_ / "model.obj"), "v 0 0 0\n");
  // The 0 and 255 in the content would expose code that treats file data as text or stops at a
  // zero byte.
  EXPECT_EQ(ReadBytes(dest_ / "textures" / "tex.png"), (std::vector<uint8_t>{1, 2, 3, 0, 255}));
  EXPECT_EQ(Read(dest_ / "win" / "style" / "name.txt"), "backslashes are folders");
  EXPECT_EQ(Read(dest_ / "a" / "c.txt"), "normalised");
  EXPECT_EQ(Read(dest_ / "big.bin"), big);
  // No temporary folders stay beside the target.
  for (auto& e : fs::directory_iterator(dest_.parent_path())) EXPECT_EQ(e.path(), dest_);
}

TEST_F(ZipTest, ReplacesAnExistingFolderOnlyOnSuccess) {
  fs::create_directories(dest_);
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // extraction begins.
  std::ofstream(dest_ / "stale.txt") << "old";
  ZipWriter bad;
  bad.AddFile("ok.txt", std::string("fine"));
  // The bad entry comes second, so the archive has to be refused although its first entry is fine.
  bad.AddFile("../evil.txt", std::string("no"));
  ZipExtractResult r = ExtractZipBytes(bad.Finish(), dest_.string());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(Read(dest_ / "stale.txt"), "old") << "a refused archive must leave the old folder alone";

  ZipWriter good;
  good.AddFile("new.txt", std::string("new"));
  r = ExtractZipBytes(good.Finish(), dest_.string());
  ASSERT_TRUE(r.ok) << r.error;
  // The new content replaces the folder and is not merged into it, so files from the earlier
  // content disappear.
  EXPECT_FALSE(fs::exists(dest_ / "stale.txt"));
  EXPECT_EQ(Read(dest_ / "new.txt"), "new");
  // Comparing the whole tree also shows that no temporary or set-aside copy of the old folder
  // remains.
  EXPECT_EQ(Tree(),
            (std::vector<std::string>{"outer", "outer/cache", "outer/cache/content", "outer/cache/content/new.txt"}));
}

// The label becomes part of the test's name, so it must be unique and use only letters and digits
// (googletest forbids most other characters).
struct HostileCase {
  const char* label;
  const char* name;
  const char* why;  // part of the error text
};

class HostileNames : public ZipTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileNames, RefuseTheWholeArchiveBeforeWritingAnything) {
  const HostileCase& c = GetParam();
  ZipWriter w;
  // A harmless entry first: it must not be written either.
  ASSERT_TRUE(w.AddFile("good.txt", std::string("good")));
  // The writer accepts such names, so the refusal has to come from the extraction.
  ASSERT_TRUE(w.AddFile(c.name, std::string("evil")));
  auto zip = w.Finish();
  ASSERT_FALSE(zip.empty()) << w.Error();
  // Clearing the log first means that the message looked for at the end was written by this
  // extraction.
  Debug::Clear();
  ZipExtractResult r = ExtractZipBytes(zip, dest_.string());
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find(c.why), std::string::npos) << r.error;
  EXPECT_EQ(Tree(), EmptyTree());
  EXPECT_TRUE(Debug::Contains("Zip extraction into", LogLevel::Error));
}

// Each row is one way to leave the target folder. "c:evil.txt" has no slash after the drive and is
// still refused. "a/../../evil.txt" enters one folder and climbs two, so checking only the start
// of the name for ".." would miss it.
INSTANTIATE_TEST_SUITE_P(Zip, HostileNames,
                         ::testing::Values(HostileCase{"AbsoluteUnix", "/tmp/arstage-evil.txt", "absolute"},
                                           HostileCase{"AbsoluteWindowsDrive", "C:\\Windows\\evil.txt", "drive"},
                                           HostileCase{"AbsoluteDriveRelative", "c:evil.txt", "drive"},
                                           HostileCase{"UncPath", "\\\\host\\share\\evil.txt", "absolute"},
                                           HostileCase{"ParentSteps", "../../evil.txt", "climbs out"},
                                           HostileCase{"ParentStepsAfterFolder", "a/../../evil.txt", "climbs out"},
                                           HostileCase{"WindowsParentSteps", "..\\..\\evil.txt", "climbs out"}),
                         [](const auto& c) { return std::string(c.param.label); });

TEST_F(ZipTest, RefusesSymbolicLinks) {
  ZipWriter w;
  ASSERT_TRUE(w.AddFile("good.txt", std::string("good")));
  ASSERT_TRUE(w.AddSymlink("link", "/etc/passwd"));
  auto zip = w.Finish();
  auto reader = ZipReader::OpenMemory(zip, nullptr);
  ASSERT_TRUE(reader);
  // The flag is checked through the reader first. If the writer had lost the link type, the
  // extraction would see an ordinary file and the test would prove nothing. Index 1 is the link
  // because entries keep the order in which they were added.
  EXPECT_TRUE(reader->Entries()[1].isSymlink);
  ZipExtractResult r = ExtractZipBytes(zip, dest_.string());
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("symbolic link"), std::string::npos) << r.error;
  EXPECT_EQ(Tree(), EmptyTree());
}

TEST_F(ZipTest, RefusesArchivesPastTheLimits) {
  // A small bomb: 4 MiB of zeros deflates to a few kilobytes.
  ZipWriter bomb;
  bomb.AddFile("zeros.bin", std::vector<uint8_t>(4 << 20, 0));
  auto bombZip = bomb.Finish();
  // The archive itself is far below the limit of 1 MiB set next, so the refusal must come from the
  // expanded size and not from the size of the input.
  ASSERT_LT(bombZip.size(), 64u * 1024);
  ZipExtractOptions limits;
  limits.maxTotalBytes = 1 << 20;
  ZipExtractResult r = ExtractZipBytes(bombZip, dest_.string(), limits);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("expands past"), std::string::npos) << r.error;

  // Many small entries whose sum passes the limit.
  ZipWriter many;
  // Each part of 300 KiB fits on its own, but five make 1500 KiB against a limit of 1024 KiB, so
  // the limit has to apply to the running total.
  for (int i = 0; i < 5; ++i)
    many.AddFile(std::string("part").append(std::to_string(i)), std::vector<uint8_t>(300 << 10, 7));
  r = ExtractZipBytes(many.Finish(), dest_.string(), limits);
  EXPECT_FALSE(r.ok);

  ZipWriter count;
  // (append, not operator+: g++ 12 warns falsely about "f" + std::to_string at -O2)
  for (int i = 0; i < 11; ++i) count.AddFile(std::string("f").append(std::to_string(i)), std::string("x"));
  ZipExtractOptions fewEntries;
  // Eleven entries against a limit of ten is the smallest excess that must be refused.
  fewEntries.maxEntries = 10;
  r = ExtractZipBytes(count.Finish(), dest_.string(), fewEntries);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("entries"), std::string::npos) << r.error;
  // One check at the end covers the three extractions, because they share the target and anything
  // left by an earlier one would still be there.
  EXPECT_EQ(Tree(), EmptyTree());
}

// Finds the little-endian 32-bit value at every place it occurs and replaces it.
size_t Patch32(std::vector<uint8_t>& bytes, uint32_t from, uint32_t to) {
  size_t n = 0;
  // Adding 4 to i, instead of taking 4 from the size, keeps the unsigned arithmetic from wrapping
  // when the buffer holds fewer than four bytes.
  for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
    // The top byte is cast before the shift because it would otherwise be a signed int, and a
    // value of 128 or more would run into the sign bit.
    uint32_t v = bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | static_cast<uint32_t>(bytes[i + 3]) << 24;
    if (v == from) {
      for (int k = 0; k < 4; ++k) bytes[i + k] = static_cast<uint8_t>(to >> (8 * k));
      ++n;
    }
  }
  // The count lets the caller confirm that exactly the intended places were changed.
  return n;
}

TEST_F(ZipTest, AHeaderThatUnderstatesTheSizeIsCaughtWhileWriting) {
  // The headers claim 1000 bytes, the data inflates to 3 MiB: the declared-size
  // check passes, so the writer itself must stop and clean up.
  ZipWriter w;
  // A sound entry goes first, so the check at the end also covers a file that may already have
  // been written when the second one fails.
  w.AddFile("first.txt", std::string("first"));
  w.AddFile("liar.bin", std::vector<uint8_t>(3 << 20, 0));
  auto zip = w.Finish();
  // Exactly two hits also prove that the pattern did not turn up by chance elsewhere in the
  // archive.
  ASSERT_EQ(Patch32(zip, 3u << 20, 1000), 2u);  // local and central headers
  ZipExtractResult r = ExtractZipBytes(zip, dest_.string());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(Tree(), EmptyTree()) << "no half-extracted folder";
}

TEST_F(ZipTest, DamagedDataFailsWithoutLeavingFiles) {
  ZipWriter w;
  // Passing false stores the data uncompressed, so the plain text can be found again in the
  // archive's bytes.
  w.AddFile("first.txt", std::string("first"), false);
  std::string text;
  // The fixed seed gives the same letters on every run, and random letters make the 32-character
  // search below find one clear place.
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) text += static_cast<char>('a' + rng() % 26);
  w.AddFile("second.txt", text, false);
  auto zip = w.Finish();
  // Flip a byte inside the stored data of the second entry: its CRC no longer matches.
  auto pos = std::search(zip.begin(), zip.end(), text.begin(), text.begin() + 32);
  ASSERT_NE(pos, zip.end());
  // Flipping this bit turns a lower-case letter into its capital, for example 'a' (0x61) into 'A'
  // (0x41). Lengths and headers stay valid, so only the checksum can reveal the change.
  pos[100] ^= 0x20;
  ZipExtractResult r = ExtractZipBytes(zip, dest_.string());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(Tree(), EmptyTree());
}

TEST_F(ZipTest, NotAZipIsAnError) {
  std::vector<uint8_t> junk(1000, 0x42);
  ZipExtractResult r = ExtractZipBytes(junk, dest_.string());
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.empty());
  // A missing file comes back as a failed result like any other error, not as an exception.
  r = ExtractZipFile((root_ / "missing.zip").string(), dest_.string());
  EXPECT_FALSE(r.ok);
  r = ExtractZipBytes({}, dest_.string());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(Tree(), EmptyTree());
  // UnZip reports failure by throwing. It also takes the target first and the data second, the
  // reverse of ExtractZipBytes.
  EXPECT_THROW(ZipFile::UnZip(dest_.string(), junk), std::runtime_error);
}

TEST_F(ZipTest, CancelStopsAndCleansUp) {
  ZipWriter w;
  w.AddFile("a.bin", std::vector<uint8_t>(1 << 20, 1));
  // The flag is set before the extraction starts, so the outcome does not depend on timing. The
  // options hold a pointer to it, so it must outlive the call.
  std::atomic<bool> cancel{true};
  ZipExtractOptions o;
  o.cancel = &cancel;
  ZipExtractResult r = ExtractZipBytes(w.Finish(), dest_.string(), o);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("cancelled"), std::string::npos);
  EXPECT_EQ(Tree(), EmptyTree());
}

TEST(ZipEntryNames, Normalise) {
  std::string why;
  EXPECT_EQ(NormalizeZipEntryName("a/b/c.txt", &why), "a/b/c.txt");
  EXPECT_EQ(NormalizeZipEntryName("a\\b\\c.txt", &why), "a/b/c.txt");
  EXPECT_EQ(NormalizeZipEntryName("a//./b/", &why), "a/b");
  EXPECT_EQ(NormalizeZipEntryName("a/../b", &why), "b");
  EXPECT_EQ(NormalizeZipEntryName("..a/b..", &why), "..a/b..");  // dots inside names are names
  // An empty name is a valid result here: the path enters "a" and returns to the target folder
  // itself. The two cases below yield no value at all, because ".." leaves the folder and "" names
  // nothing.
  EXPECT_EQ(NormalizeZipEntryName("a/..", &why), "");
  EXPECT_FALSE(NormalizeZipEntryName("..", &why));
  EXPECT_FALSE(NormalizeZipEntryName("", &why));
}

// The snyk zip-slip samples: real archives made by another tool.
class ZipSlipFixture : public ZipTest {
 protected:
  void SetUp() override {
    // The base must run first, since it creates the folders that dest_ and TearDown rely on. A
    // skip raised in SetUp also keeps the test body from running.
    ZipTest::SetUp();
    dir_ = fs::path(ARSTAGE_FIXTURES_DIR) / "zip-slip";
    if (!fs::exists(dir_)) GTEST_SKIP() << "fixtures folder absent: " << dir_;
  }
  fs::path dir_;
};

TEST_F(ZipSlipFixture, TraversalArchivesAreRefused) {
  for (const char* name : {"zip-slip.zip", "zip-slip-win.zip"}) {
    SCOPED_TRACE(name);
    ZipExtractResult r = ExtractZipFile((dir_ / name).string(), dest_.string());
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("climbs out"), std::string::npos) << r.error;
    EXPECT_EQ(Tree(), EmptyTree()) << "not even good.txt is written";
    EXPECT_THROW(ZipFile::UnZip(dest_.string(), ReadBytes(dir_ / name)), std::runtime_error);
  }
  // The file may exist from something unrelated, so only one written within the last minute
  // counts. The existence check must stay on the left, because last_write_time throws for a
  // missing file.
  EXPECT_FALSE(fs::exists("/tmp/evil.txt") &&
               fs::last_write_time("/tmp/evil.txt") > fs::file_time_type::clock::now() - std::chrono::minutes(1));
}

TEST_F(ZipSlipFixture, MessyRealWorldArchiveExtracts) {
  fs::path spot = fs::path(ARSTAGE_FIXTURES_DIR) / "models" / "obj-spot" / "spot.zip";
  if (!fs::exists(spot)) GTEST_SKIP() << "fixture absent: " << spot;
  ASSERT_NO_THROW(ZipFile::UnZip(dest_.string(), ReadBytes(spot)));
  // The exact size would reveal a file that was cut short, which a mere existence check would
  // miss.
  EXPECT_EQ(fs::file_size(dest_ / "spot" / "spot_triangulated.obj"), 330624u);
  EXPECT_TRUE(fs::exists(dest_ / "spot" / "spot_texture.png"));
}

}  // namespace
