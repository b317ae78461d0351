// arstage-qr as a publisher runs it, and the player refusing cipher settings of the
// wrong form: the payload it prints routes to its code, the picture it writes decodes
// to that payload, bad options and settings end with one clear line.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "platform/crypto/OpenSslCipher.h"
#include "platform/qr/ZXingQRDecoder.h"
#include "platform/url/CurlUrlParser.h"
#include "platform/vision/PictureCodec.h"
#include "qr/QRPayload.h"
#include "qr/QRTestSupport.h"

namespace fs = std::filesystem;
using namespace arstage;

namespace {

// What one run left behind. status is the exit code, or 128 plus the signal number when a signal
// ended the run; firstErrorLine is the part of err before its first newline.
struct Outcome {
  int status = -1;
  std::string out, firstErrorLine, err;
};

// Reads in binary, so the bytes come back unaltered. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class QRTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart. Tests within one process
    // share the name, which is why the folder is emptied before it is made.
    dir_ = fs::temp_directory_path() / ("arstage-qr-tool-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Goes through the shell: env becomes assignments in front of the program, and args is split by
  // the shell, so callers quote what holds spaces. The cd comes first so that relative names such
  // as code.png land in dir_. Input comes from /dev/null, so a program that reads it sees the end
  // at once instead of waiting. Both output files are overwritten by the next run, so their text
  // is copied into the Outcome.
  Outcome Run(const std::string& program, const std::string& args, const std::string& env = "") {
    const fs::path err = dir_ / "stderr.txt", out = dir_ / "stdout.txt";
    const std::string cmd = "cd '" + dir_.string() + "' && " + env + " '" + program + "' " + args + " >'" +
                            out.string() + "' 2>'" + err.string() + "' </dev/null";
    int raw = std::system(cmd.c_str());
    Outcome o;
    // The shell may report a killed child as an exit code of 128 plus the signal, or be ended by
    // the signal itself; both give the same number, for example 139 for signal 11.
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    o.err = ReadAll(err);
    o.firstErrorLine = o.err.substr(0, o.err.find('\n'));
    o.out = ReadAll(out);
    return o;
  }

  // A settings file with the given cipher values.
  fs::path Settings(const std::string& key, const std::string& iv) {
    // The counter gives each call its own file, settings-0.json first, so one test can hold good
    // and bad settings side by side.
    const fs::path p = dir_ / ("settings-" + std::to_string(files_++) + ".json");
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned. key and iv go in unescaped and must not hold a quote or a backslash.
    std::ofstream(p) << R"({
  "production":  {"api_base": "https://api.example/", "cms_base": "https://cms.example/p/", "site_base": "https://site.example/"},
  "development": {"api_base": "https://api.example/", "cms_base": "https://cms.example/d/", "site_base": "https://site.example/"},
  "api_key": "$2y$10$abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ012",
  "qr_cipher_key": ")"
                     << key << R"(", "qr_cipher_iv": ")" << iv << R"("})";
    return p;
  }

  fs::path dir_;
  int files_ = 0;
};

}  // namespace

TEST_F(QRTool, HelpAndVersionAnswer) {
  Outcome help = Run(ARSTAGE_QR_TOOL, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--code"), std::string::npos) << help.out;
  Outcome version = Run(ARSTAGE_QR_TOOL, "--version");
  EXPECT_EQ(version.status, 0);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(version.out.rfind("arstage-qr ", 0), 0u) << version.out;
  EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1);
}

// The tool encrypts with the key and IV from the settings file, and RoutePayload decrypts here
// with the same two values, so a matching code proves the whole round trip.
TEST_F(QRTool, PayloadsRouteToTheirCodeAndTheirPicturesDecodeToThem) {
  const std::string key = "Publisher-Key-16", iv = "9876543210123456";
  const fs::path settings = Settings(key, iv);
  OpenSslCipher cipher;
  const CurlUrlParser kUrls;
  const QRCipherKeys keys{&cipher, key, iv};
  const QRBases dev{"https://cms.example/d/qr/", "https://cms.example/d/qr/preview/marker/",
                    "https://cms.example/d/qr/preview/markerless/"};
  struct Case {
    std::string args;
    QRRoute::Kind kind;
    std::string code;
  };
  // AES works on blocks of 16 bytes. M_VIDEO has 7 characters, so the rest of its block is filled,
  // and both fills must route to the same code. The last code has 31 characters and needs a second
  // block.
  const std::vector<Case> cases = {
      {"--code M_VIDEO", QRRoute::Kind::App, "M_VIDEO"},
      {"--code M_VIDEO --fill space", QRRoute::Kind::App, "M_VIDEO"},
      {"--code PV_M --kind marker-preview", QRRoute::Kind::MarkerPreview, "PV_M"},
      {"--code PV_ML --kind markerless-preview", QRRoute::Kind::MarkerlessPreview, "PV_ML"},
      {"--code A_CODE_LONGER_THAN_ONE_BLOCK_01", QRRoute::Kind::App, "A_CODE_LONGER_THAN_ONE_BLOCK_01"},
  };
  auto reader = ZXingQRDecoderService().CreateReader({});
  for (const auto& c : cases) {
    Outcome o = Run(ARSTAGE_QR_TOOL, c.args + " --settings '" + settings.string() + "' --out code.png");
    ASSERT_EQ(o.status, 0) << c.args << ": " << o.err;
    const std::string payload = o.out.substr(0, o.out.find('\n'));
    // Both preview bases begin with this prefix too, so one check fits each kind.
    EXPECT_EQ(payload.rfind("https://cms.example/d/qr/", 0), 0u) << payload;
    QRRoute r = RoutePayload(payload, dev, keys, &kUrls);
    EXPECT_EQ(r.kind, c.kind) << payload;
    EXPECT_EQ(r.code, c.code) << payload;
    // The key and the IV are never printed.
    EXPECT_EQ(o.out.find(key), std::string::npos);
    EXPECT_EQ(o.out.find(iv), std::string::npos);
    cv::Mat png = vision::ReadPicture((dir_ / "code.png").string());
    // Stops here on an unreadable picture, because the colour conversion in ToPixels throws on an
    // empty one.
    ASSERT_FALSE(png.empty());
    auto px = qrtest::ToPixels(png);
    // OpenCV keeps the top row first, which the reader has to be told.
    QRDecodeResult d = reader->Decode(px, png.cols, png.rows, RowOrder::TopDown);
    EXPECT_EQ(d.text, payload);
  }
  // Production's base, or one given outright.
  Outcome prod = Run(ARSTAGE_QR_TOOL, "--code X1 --env production --settings '" + settings.string() + "'");
  EXPECT_EQ(prod.out.rfind("https://cms.example/p/qr/?id=", 0), 0u) << prod.out;
  Outcome base =
      Run(ARSTAGE_QR_TOOL, "--code X1 --base https://other.example/cms --settings '" + settings.string() + "'");
  // The base was given without a trailing slash, and the payload must still have one before qr/.
  EXPECT_EQ(base.out.rfind("https://other.example/cms/qr/?id=", 0), 0u) << base.out;
  // Plain text pictures, for tests and signs.
  Outcome text = Run(ARSTAGE_QR_TOOL, "--text 'Table 12' --out t.png");
  // This run names no settings file: a plain text needs no cipher.
  EXPECT_EQ(text.status, 0);
  cv::Mat t = vision::ReadPicture((dir_ / "t.png").string());
  auto tp = qrtest::ToPixels(t);
  EXPECT_EQ(reader->Decode(tp, t.cols, t.rows, RowOrder::TopDown).text, "Table 12");
}

TEST_F(QRTool, BadOptionsAndSettingsEndWithOneClearLine) {
  // Each bad file breaks a single rule. The bad IV has the right 16 characters but they are not
  // digits; the bad key has 5 characters beside a valid IV.
  const fs::path good = Settings("Publisher-Key-16", "9876543210123456");
  const fs::path badIv = Settings("Publisher-Key-16", "arstage-dev-iv!!");
  const fs::path badKey = Settings("short", "9876543210123456");
  struct Case {
    std::string args, lineHas;
  };
  // Each case pairs the arguments with words the first error line must hold. The accented letter
  // is two bytes above 127, so not ASCII, and 3000 characters are more than the largest QR code
  // takes, 2953 bytes.
  const std::vector<Case> cases = {
      {"", "--code or --text"},
      {"--code A --text B", "--code or --text"},
      {"--code A --kind other --settings '" + good.string() + "'", "--kind"},
      {"--code A --settings '" + badIv.string() + "'", "qr_cipher_iv must be 16 decimal digits"},
      {"--code A --settings '" + badKey.string() + "'", "qr_cipher_key must be 16 ASCII characters"},
      {"--code A --settings missing.json", "missing.json"},
      {"--code A --base ftp://x.example/ --settings '" + good.string() + "'", "ftp://x.example/"},
      {"--code 'caf\xC3\xA9' --settings '" + good.string() + "'", "ASCII"},
      {"--code A --settings '" + good.string() + "' --out /no/such/dir/x.png", "/no/such/dir"},
      {"--text '" + std::string(3000, 'x') + "' --out big.png", "does not fit"},
      {"--no-such-flag", "--no-such-flag"},
  };
  for (const auto& c : cases) {
    Outcome o = Run(ARSTAGE_QR_TOOL, c.args);
    EXPECT_NE(o.status, 0) << c.args;
    // Run reports a signal as 128 or more, so a crash cannot pass for a refusal.
    EXPECT_LT(o.status, 128) << c.args << ": killed by a signal";
    EXPECT_NE(o.firstErrorLine.find(c.lineHas), std::string::npos) << c.args << ": " << o.err;
    // An error may name the setting but must not repeat its value.
    EXPECT_EQ(o.err.find("arstage-dev-iv!!"), std::string::npos);
  }
  // A refused text leaves neither the picture nor a partial file under its .part name.
  EXPECT_FALSE(fs::exists(dir_ / "big.png"));
  EXPECT_FALSE(fs::exists(dir_ / "big.png.part"));
}

TEST_F(QRTool, ThePlayerRefusesCipherSettingsOfTheWrongFormAtStart) {
  const fs::path badIv = Settings("Publisher-Key-16", "arstage-dev-iv!!");
  Outcome o = Run(ARSTAGE_PLAYER, "--quiet --virtual-clock --max-seconds 1 --data-dir data --cache-dir cache",
                  "ARSTAGE_SETTINGS='" + badIv.string() + "'");
  EXPECT_EQ(o.status, 1);  // a settings file that cannot be used
  EXPECT_NE(o.firstErrorLine.find("qr_cipher_iv must be 16 decimal digits"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("arstage-dev-iv!!"), std::string::npos);
  const fs::path good = Settings("Publisher-Key-16", "9876543210123456");
  // The same command with only the IV changed must succeed, which ties the failure above to the
  // IV.
  Outcome ok = Run(ARSTAGE_PLAYER, "--quiet --virtual-clock --max-seconds 1 --data-dir data --cache-dir cache",
                   "ARSTAGE_SETTINGS='" + good.string() + "'");
  EXPECT_EQ(ok.status, 0) << ok.err;
}

TEST_F(QRTool, TheDemoContentsQRCodesAreTheAppsOwnPayloads) {
  // The command succeeds only when both programs are found; otherwise the test is skipped, not
  // failed.
  if (std::system("command -v ffmpeg >/dev/null && command -v qrencode >/dev/null") != 0)
    GTEST_SKIP() << "ffmpeg or qrencode not installed";
  const fs::path config = fs::path(ARSTAGE_SOURCE_DIR) / "config/build-settings.json";
  const std::string cmd = "ARSTAGE_SETTINGS='" + config.string() + "' '" + ARSTAGE_SOURCE_DIR +
                          "/tools/server/make-demo-content' '" + (dir_ / "demo").string() + "' '" +
                          ARSTAGE_MARKERSET_TOOL + "' '" + ARSTAGE_QR_TOOL + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  // The development settings' cipher and CMS base, as the demo session uses them.
  std::ifstream in(config);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  // Picks a string value out of the JSON text. For cms_base it looks for the quoted name, colon,
  // space and opening quote, 8 + 5 = 13 characters, and reads up to the next quote. The key must
  // be present, with exactly one space after the colon and no escaped quote in the value.
  auto value = [&](const std::string& key, size_t from = 0) {
    const size_t at = text.find("\"" + key + "\": \"", from) + key.size() + 5;
    return text.substr(at, text.find('"', at) - at);
  };
  // The search starts at the development section, so a cms_base standing before it is passed over.
  const std::string cms = value("cms_base", text.find("\"development\""));
  OpenSslCipher cipher;
  const CurlUrlParser kUrls;
  const QRCipherKeys keys{&cipher, value("qr_cipher_key"), value("qr_cipher_iv")};
  const QRBases bases{cms + "qr/", cms + "qr/preview/marker/", cms + "qr/preview/markerless/"};
  // Each key serves twice: as the picture's file name and as the code its payload must route to.
  const std::map<std::string, QRRoute::Kind> expected = {{"Q_VIDEO", QRRoute::Kind::App},
                                                         {"S_QR3", QRRoute::Kind::App},
                                                         {"PV_MARKER", QRRoute::Kind::MarkerPreview},
                                                         {"PV_MARKERLESS", QRRoute::Kind::MarkerlessPreview}};
  auto reader = ZXingQRDecoderService().CreateReader({});
  for (const auto& [code, kind] : expected) {
    cv::Mat png = vision::ReadPicture((dir_ / "demo/qr" / (code + ".png")).string());
    ASSERT_FALSE(png.empty()) << code;
    auto px = qrtest::ToPixels(png);
    QRDecodeResult d = reader->Decode(px, png.cols, png.rows, RowOrder::TopDown);
    ASSERT_TRUE(d.found) << code;
    QRRoute r = RoutePayload(d.text, bases, keys, &kUrls);
    EXPECT_EQ(r.kind, kind) << code << ": " << d.text;
    EXPECT_EQ(r.code, code) << d.text;
  }
}
