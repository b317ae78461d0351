// arstage-markerset: compiles marker images into a marker-set file.
//   arstage-markerset --out SET_FILE [--width-mm N] IMAGE...
//   arstage-markerset --out SET_FILE --manifest MANIFEST.json
#include <CLI/CLI.hpp>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>

#include "app/Version.h"
#include "platform/tracker/MarkerSet.h"
#include "platform/vision/Features.h"
#include "platform/vision/PictureCodec.h"

namespace fs = std::filesystem;
using namespace arstage;

namespace {

// One image to compile, filled from a manifest entry or a positional argument. Run sets widthMm
// from --width-mm in both cases, so the 100 here is only a starting value.
struct Entry {
  std::string name;
  fs::path image;
  double widthMm = 100;
};

// Returns the exit code 1, so a caller reports and leaves in one step with return Fail(...).
int Fail(const std::string& message) {
  std::cerr << "arstage-markerset: " << message << "\n";
  return 1;
}

}  // namespace

// Gathers the entries from one of two sources, builds every image in memory and touches the disk
// only at the end. A single bad image therefore stops the run before the target file changes.
static int Run(int argc, char** argv) {
  CLI::App app{"Compile marker images into a marker-set file"};
  app.set_version_flag("--version", arstage::VersionLine("arstage-markerset"), "print the version and exit");
  std::string out, manifest;
  double widthMm = 100;
  std::vector<std::string> images;
  app.add_option("--out", out, "marker-set file to write")->required();
  app.add_option("--width-mm", widthMm, "physical width of every image in millimetres (default 100)");
  app.add_option("--manifest", manifest, "JSON list of {\"name\", \"image\", \"width_mm\"}");
  app.add_option("images", images, "PNG or JPEG images; each image's name is its file name without extension");
  // The macro returns from Run by itself on a bad argument, and also for --help and --version.
  CLI11_PARSE(app, argc, argv);

  std::vector<Entry> entries;
  if (!manifest.empty()) {
    if (!images.empty()) return Fail("give either --manifest or images, not both");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(manifest, ec)) return Fail("manifest " + manifest + " is not a file");
    std::ifstream in(manifest);
    if (!in) return Fail("cannot read manifest " + manifest);
    // The false argument turns exceptions off, so malformed text comes back as a discarded value
    // for the next line to test.
    nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.is_array()) return Fail("manifest " + manifest + " is not a JSON array");
    // Relative images are resolved against the manifest's folder, not the working directory: in
    // sets/a.json, "cat.png" means sets/cat.png.
    const fs::path base = fs::path(manifest).parent_path();
    for (size_t i = 0; i < j.size(); ++i) {
      const auto& e = j[i];
      // The order of the tests matters: contains is asked before e[...], because reading a missing
      // key of a const JSON object is undefined behaviour.
      if (!e.is_object() || !e.contains("name") || !e["name"].is_string() || !e.contains("image") ||
          !e["image"].is_string())
        return Fail("manifest entry " + std::to_string(i) + " needs a \"name\" and an \"image\" text");
      Entry en;
      en.name = e["name"].get<std::string>();
      fs::path p = e["image"].get<std::string>();
      en.image = p.is_absolute() ? p : base / p;
      en.widthMm = widthMm;
      if (e.contains("width_mm")) {
        if (!e["width_mm"].is_number())
          return Fail("manifest entry " + std::to_string(i) + ": width_mm is not a number");
        en.widthMm = e["width_mm"].get<double>();
      }
      entries.push_back(en);
    }
  } else {
    // The stem is the name: pics/cat.png gives "cat", so a/cat.png and b/cat.jpg clash and the
    // duplicate test below stops the run.
    for (const std::string& img : images) entries.push_back({fs::path(img).stem().string(), img, widthMm});
  }
  if (entries.empty()) return Fail("no images given");

  std::set<std::string> names;
  MarkerSet set;
  // Has to come from the same configuration that BuildMarkerImage gets below, as the set carries
  // one description for all its images.
  set.features = vision::FeatureParams(vision::DefaultFeatureConfig());
  for (const Entry& e : entries) {
    if (!names.insert(e.name).second) return Fail("duplicate image name \"" + e.name + "\"");
    // Written as the negation of an in-range test so that NaN, which fails every comparison, is
    // refused too.
    if (!(e.widthMm >= MarkerSetLimits::kMinWidthMm && e.widthMm <= MarkerSetLimits::kMaxWidthMm))
      return Fail("width of \"" + e.name + "\" is out of range");
    cv::Mat picture = vision::ReadPicture(e.image.string(), vision::PictureMode::Color);
    if (picture.empty()) return Fail("cannot read image " + e.image.string());
    MarkerImage m;
    std::string error;
    // Every picture is stored as a gray JPEG, PNG inputs too: a set is
    // downloaded over mobile data, and a gray JPEG is a fraction of a PNG's size.
    if (!vision::BuildMarkerImage(e.name, float(e.widthMm), picture, MarkerImageEncoding::Jpeg,
                                  vision::DefaultFeatureConfig(), m, &error))
      return Fail("image " + e.image.string() + ": " + error);
    set.images.push_back(std::move(m));
  }
  std::string error;
  auto bytes = WriteMarkerSet(set, &error);
  if (!bytes) return Fail(error);
  // Never leave a half-written set behind: write beside it, then rename.
  fs::path target(out), tmp = fs::path(out).concat(".tmp");
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
    f.flush();
    // The flush above pushes buffered bytes out first, so this test also sees a failure such as a
    // full disk. The enclosing block then closes the stream before the rename.
    if (!f) {
      std::error_code ec;
      fs::remove(tmp, ec);
      return Fail("cannot write " + out);
    }
  }
  std::error_code ec;
  fs::rename(tmp, target, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return Fail("cannot write " + out);
  }
  std::cerr << "arstage-markerset: " << set.images.size() << " images written to " << out << "\n";
  return 0;
}

// Library failures that slip past the checks above end here as one line, not an abort.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", "arstage-markerset", e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: unexpected failure\n", "arstage-markerset");
  }
  return 1;
}
