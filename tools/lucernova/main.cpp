// lucernova: the library's command-line tool.
//
//   lucernova version     prints the library version
//   lucernova convert IN OUT [--format F] [--orientation N] [--size WxH]
//                         decodes the photo IN, turns it to EXIF orientation N, scales it
//                         to W x H, passes it through pixel format F and writes OUT (.png,
//                         .jpg, .jpeg or .bmp)
//   lucernova beautify IN OUT [--resources DIR] [--effects FILE] [--set NAME=VALUE]...
//                         [--list] [--orientation N] [--models DIR]
//                         finds the faces of the photo IN, stored with its EXIF orientation
//                         or N, renders the beauty effects of the resources in DIR (or of
//                         the effect file FILE, with the values set) onto it as one still
//                         capture and writes OUT upright; --list prints the effect
//                         parameters instead
//   every command takes --help (or -h) and prints its usage

#include <Lucernova/Lucernova.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "EffectOptions.h"
#include "ResourcesPath.h"
#include "core/ExifOrientation.h"

namespace {

using Lucernova::FaceFeatures;
using Lucernova::Image;
using Lucernova::ImageCodecs;
using Lucernova::ImageUtils;
using Lucernova::ParameterFlag;
using Lucernova::PrismoraImage;
using Lucernova::PrismoraImageFusion;

// The tool's exit codes.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// libyuv's scalers refuse larger images.
constexpr long kMaxSide = 32768;

// The files a resources folder must hold for a still capture, relative to it. The
// parameter file may name another effect configuration ("CaptureDefaultEffectPath").
const char kParamFile[] = "lucernova_param.json";
const char kDefaultCaptureEffect[] = "render/Effect/configuration_capture_classical.json";
// The capture renderer's configuration, relative to the resources folder: the face
// detector's settings and the effect configuration. Without it the renderer keeps its own
// detector settings and the parameter file's effects.
const char kRendererConfig[] = "render/Effect/renderer_capture.json";

const char kVersionUsage[] =
    "version\n"
    "             print the library version\n";
const char kConvertUsage[] =
    "convert IN OUT [--format F] [--orientation N] [--size WxH]\n"
    "             decode the photo IN, turn it to EXIF orientation N (1..8), scale it\n"
    "             to W x H, pass it through pixel format F and write OUT as .png, .jpg,\n"
    "             .jpeg or .bmp\n"
    "             formats: GRAY RGBA BGRA BGR RGB NV12 NV21 I420 YV12 I422 YUY2 P010\n"
    "                      BGR10A2 RGB10A2\n";
const char kBeautifyUsage[] =
    "beautify IN OUT [--resources DIR] [--effects FILE] [--set NAME=VALUE]... [--list]\n"
    "         [--orientation N] [--models DIR]\n"
    "             find the faces of the photo IN and render the beauty effects of the\n"
    "             resources in DIR (default: the installed resources, or the source tree's\n"
    "             for the tool in its build tree) onto it as one still capture, print the\n"
    "             number of faces found and the capture's result code and write OUT as\n"
    "             .png, .jpg, .jpeg or .bmp; an alpha channel of IN is kept\n"
    "  --effects FILE   load this effect packet or category file in place of the default\n"
    "                   effect configuration; a packet that only sets up the spot and\n"
    "                   black-head removal (\"ManualSpotless\") loads beside it\n"
    "  --set NAME=VALUE set an effect parameter, by its name or number, to VALUE in 0..1\n"
    "                   (repeatable; later settings win); E2E_BlackHead (10201) is the\n"
    "                   black-head removal's strength\n"
    "  --list           print the name, number and value of each parameter the loaded\n"
    "                   effects take, after the --set values, and exit without rendering\n"
    "                   (IN and OUT may be left out)\n"
    "  --models DIR     the face models by file number (a model cache's resources/model)\n"
    "                   for a library built without its models compiled in\n"
    "  --orientation N  the EXIF orientation (1..8) IN is stored with, in place of the\n"
    "                   orientation tag of a JPEG; OUT is written upright with no tag\n";

// The command whose messages are printed, and its usage.
const char* g_command = "convert";
const char* g_commandUsage = kConvertUsage;

int Usage(FILE* out) {
  std::fprintf(out, "usage: lucernova <command>\ncommands:\n  %s  %s  %s", kVersionUsage,
               kConvertUsage, kBeautifyUsage);
  std::fputs("every command takes --help (or -h) and prints its own usage\n", out);
  return out == stdout ? kExitOk : kExitUsage;
}

int CommandUsage(FILE* out) {
  std::fprintf(out, "usage: lucernova %s", g_commandUsage);
  return out == stdout ? kExitOk : kExitUsage;
}

bool IsHelp(const char* arg) {
  return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

// True when any argument asks for the usage: it wins over every other argument.
bool AsksForHelp(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    if (IsHelp(argv[i])) return true;
  }
  return false;
}

int BadArguments(const std::string& message) {
  std::fprintf(stderr, "lucernova %s: %s\n", g_command, message.c_str());
  CommandUsage(stderr);
  return kExitUsage;
}

int Failed(const std::string& message) {
  std::fprintf(stderr, "lucernova %s: %s\n", g_command, message.c_str());
  return kExitFailed;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

struct FormatName {
  const char* name;
  Image::ImageFormat format;
};

const FormatName kFormats[] = {
    {"GRAY", Image::kImageFormat_GRAY},       {"RGBA", Image::kImageFormat_RGBA},
    {"BGRA", Image::kImageFormat_BGRA},       {"BGR", Image::kImageFormat_BGR},
    {"RGB", Image::kImageFormat_RGB},         {"NV12", Image::kImageFormat_NV12},
    {"NV21", Image::kImageFormat_NV21},       {"I420", Image::kImageFormat_I420},
    {"YV12", Image::kImageFormat_YV12},       {"I422", Image::kImageFormat_I422},
    {"YUY2", Image::kImageFormat_YUY2},       {"P010", Image::kImageFormat_P010},
    {"BGR10A2", Image::kImageFormat_BGR10A2}, {"RGB10A2", Image::kImageFormat_RGB10A2},
};

bool ParseFormat(const std::string& text, Image::ImageFormat& format) {
  const std::string upper = Upper(text);
  for (const FormatName& f : kFormats) {
    if (upper == f.name) {
      format = f.format;
      return true;
    }
  }
  return false;
}

std::string NameOf(Image::ImageFormat format) {
  for (const FormatName& f : kFormats) {
    if (f.format == format) return f.name;
  }
  return "format " + std::to_string(static_cast<int>(format));
}

// A whole decimal number in [low, high]; `end` is where parsing stops, and must be the end
// of `text` unless it is given.
bool ParseNumber(const char* text, long low, long high, long& value, const char** end = nullptr) {
  if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
  errno = 0;
  char* stop = nullptr;
  value = std::strtol(text, &stop, 10);
  if (errno != 0 || value < low || value > high) return false;
  if (end != nullptr) {
    *end = stop;
    return true;
  }
  return *stop == '\0';
}

bool ParseSize(const char* text, int& width, int& height) {
  long w = 0, h = 0;
  const char* rest = nullptr;
  if (!ParseNumber(text, 1, kMaxSide, w, &rest) || (*rest != 'x' && *rest != 'X')) return false;
  if (!ParseNumber(rest + 1, 1, kMaxSide, h)) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

bool TypeOfPath(const std::string& path, ImageCodecs::Type& type) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  const std::string ext = Upper(path.substr(dot + 1));
  if (ext == "PNG") {
    type = ImageCodecs::kType_PNG;
  } else if (ext == "JPG" || ext == "JPEG") {
    type = ImageCodecs::kType_JPEG;
  } else if (ext == "BMP") {
    type = ImageCodecs::kType_BMP;
  } else {
    return false;
  }
  return true;
}

// Decodes the photo at `path`; false after printing why not.
bool Decode(const char* path, Image& image) {
  // Looked at first so that a missing file is told apart from one that does not decode.
  // Never opened here: opening a pipe would wait for a writer.
  struct stat st;
  if (stat(path, &st) != 0 || access(path, R_OK) != 0) {
    Failed(std::string("cannot open '") + path + "': " + std::strerror(errno));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    Failed(std::string("cannot open '") + path + "': not a regular file");
    return false;
  }
  image = ImageCodecs::DecodeFromFile(path);
  if (image.empty()) {
    Failed(std::string("cannot decode '") + path + "' as an image");
    return false;
  }
  return true;
}

int Convert(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) return CommandUsage(stdout);
  const char* inPath = nullptr;
  const char* outPath = nullptr;
  bool hasFormat = false, hasOrientation = false, hasSize = false;
  Image::ImageFormat format = Image::kImageFormat_RGBA;
  int orientation = 1, width = 0, height = 0;

  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      if (i + 1 >= argc) return BadArguments("option " + arg + " needs a value");
      const char* value = argv[++i];
      if (arg == "--format") {
        if (!ParseFormat(value, format)) {
          return BadArguments(std::string("unknown format '") + value + "'");
        }
        hasFormat = true;
      } else if (arg == "--orientation") {
        long n = 0;
        if (!ParseNumber(value, 1, 8, n)) {
          return BadArguments(std::string("orientation '") + value + "' is not 1..8");
        }
        orientation = static_cast<int>(n);
        hasOrientation = true;
      } else if (arg == "--size") {
        if (!ParseSize(value, width, height)) {
          return BadArguments(std::string("size '") + value + "' is not WxH with sides 1.." +
                              std::to_string(kMaxSide));
        }
        hasSize = true;
      } else {
        return BadArguments("unknown option " + arg);
      }
    } else if (inPath == nullptr) {
      inPath = argv[i];
    } else if (outPath == nullptr) {
      outPath = argv[i];
    } else {
      return BadArguments("unexpected argument '" + arg + "'");
    }
  }
  if (inPath == nullptr || outPath == nullptr) return BadArguments("needs IN and OUT");
  ImageCodecs::Type type = ImageCodecs::kType_PNG;
  if (!TypeOfPath(outPath, type)) {
    return BadArguments(std::string("cannot tell the type of '") + outPath +
                        "' (use .png, .jpg, .jpeg or .bmp)");
  }

  Image image;
  if (!Decode(inPath, image)) return kExitFailed;

  // Geometry runs on the decoded image and the format comes last: rotate and resize do not
  // take every format (the 10-bit RGB ones), the decoded GRAY or RGBA image they all take.
  if (hasOrientation) {
    Image turned;
    if (ImageUtils::rotate(image, turned, orientation) != 0) {
      return Failed("turning a " + NameOf(image.format) + " image to orientation " +
                    std::to_string(orientation) + " failed");
    }
    image = turned;
  }
  if (hasSize) {
    Image scaled;
    if (ImageUtils::resize(image, scaled, width, height) != 0) {
      return Failed("scaling a " + NameOf(image.format) + " image to " + std::to_string(width) +
                    "x" + std::to_string(height) + " failed");
    }
    image = scaled;
  }
  if (hasFormat) {
    Image converted;
    if (ImageUtils::convert(image, converted, format) != 0) {
      return Failed("conversion to " + NameOf(format) + " failed");
    }
    image = converted;
  }
  Image rgba;
  if (ImageUtils::convertToRGBA(image, rgba) != 0) {
    return Failed("conversion of a " + NameOf(image.format) + " image to RGBA failed");
  }
  if (ImageCodecs::EncodeToFile(outPath, rgba, type, 0) != 1) {
    return Failed(std::string("cannot write '") + outPath + "'");
  }
  return kExitOk;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Checked before rendering, which takes seconds for a large photo: OUT must be a file name
// in a folder that exists and can be written. False after printing why not.
bool CanWriteOutput(const char* outPath) {
  const std::filesystem::path out(outPath);
  if (IsDirectory(out.string())) {
    Failed(std::string("cannot write '") + outPath + "': it is a folder");
    return false;
  }
  const std::string folder = out.has_parent_path() ? out.parent_path().string() : ".";
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) {
    Failed(std::string("cannot write '") + outPath + "': folder '" + folder + "' not found");
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    Failed(std::string("cannot write '") + outPath + "': '" + folder + "' is not a folder");
    return false;
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    Failed(std::string("cannot write '") + outPath + "': folder '" + folder +
           "' is not writable: " + std::strerror(errno));
    return false;
  }
  return true;
}

// The effect configuration a capture loads, relative to the resources folder: the one the
// parameter file names, or the default. A parameter file the tool cannot read names none;
// the renderer then reports it.
std::string CaptureEffectOf(const std::filesystem::path& paramFile) {
  std::ifstream in(paramFile);
  const nlohmann::json param = nlohmann::json::parse(in, nullptr, false);
  if (param.is_object()) {
    const auto named = param.find("CaptureDefaultEffectPath");
    if (named != param.end() && named->is_string()) return named->get<std::string>();
  }
  return kDefaultCaptureEffect;
}

// A resources folder holds the parameter file and the effect configuration it names; false
// after printing which one is missing.
bool CheckResources(const std::string& resources, std::string& effect) {
  if (!IsDirectory(resources)) {
    Failed("resources directory '" + resources + "' not found");
    return false;
  }
  const std::filesystem::path folder(resources);
  if (!IsRegularFile((folder / kParamFile).string())) {
    Failed("resources directory '" + resources + "' has no parameter file '" + kParamFile +
           "'");
    return false;
  }
  effect = CaptureEffectOf(folder / kParamFile);
  // The renderer puts the name behind the folder as it stands, a leading "/" included.
  if (!IsRegularFile((folder / std::filesystem::path(effect).relative_path()).string())) {
    Failed("resources directory '" + resources + "' has no effect configuration '" + effect +
           "'");
    return false;
  }
  return true;
}

// The capture renders colour only: the photo's own alpha goes back into the result, as
// `convert` keeps it.
void RestoreAlpha(const Image& decoded, Image& rgba) {
  if (decoded.format != Image::kImageFormat_RGBA || decoded.width != rgba.width ||
      decoded.height != rgba.height) {
    return;
  }
  for (int y = 0; y < rgba.height; ++y) {
    const unsigned char* from = decoded.plane0 + static_cast<size_t>(decoded.stride0) * y;
    unsigned char* to = rgba.plane0 + static_cast<size_t>(rgba.stride0) * y;
    for (int x = 0; x < rgba.width; ++x) to[4 * x + 3] = from[4 * x + 3];
  }
}

// The orientation IN is stored with: the tag of a JPEG's Exif segment, else upright. The
// decoder has read the file already, so it is a regular file.
int StoredOrientation(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
  const LVCore::ExifOrientation exif = LVCore::ReadJpegExifOrientation(bytes.data(), bytes.size());
  return exif.bFound ? exif.orientation : 1;
}

// Starts the renderer and loads the effects: the effect file in place of the default ones
// when one is named, then the values set. kExitOk, or the exit code after printing why not.
template <typename Capture>
int SetUpCapture(Capture& capture, const char* resources, const std::string& effect,
                 const char* effectFile, const std::string& effectPath,
                 const lucernova_tool::EffectFileContents& contents,
                 const std::vector<lucernova_tool::ParamSetting>& settings) {
  const int initialized = capture.Initialize();
  if (initialized != 0) {
    return Failed("the renderer did not initialise with the resources in '" +
                  std::string(resources) + "' (result " + std::to_string(initialized) +
                  "; it reads '" + kParamFile + "' and '" + effect + "' there)");
  }
  // The effects the renderer configuration loads at Initialize are drawn on faces found with
  // the configuration's start-up face settings; a refresh sets the face detector up for what
  // the loaded effects need, as the refresh after any later load does. Without it a second
  // effect file, even one that changes nothing, would change the faces the defaults are
  // drawn on.
  capture.RefreshEffectConfig();
  if (effectFile != nullptr) {
    std::string error;
    if (!lucernova_tool::LoadEffectFile(capture, effectPath, contents, error)) {
      return Failed("effect file '" + std::string(effectFile) + "': " + error);
    }
  }
  for (const lucernova_tool::ParamSetting& setting : settings) {
    const int set =
        capture.SetEffectParamsValue(static_cast<ParameterFlag>(setting.nFlag), setting.fValue);
    if (set != 0) {
      return Failed("setting " + setting.strName + " failed (result " + std::to_string(set) +
                    ")");
    }
  }
  return kExitOk;
}

// A scratch folder that shows the resources folder with the models folder DIR as its "model"
// folder, each entry a symbolic link; removed with the object (the links, never what they
// name).
class ModelsView {
 public:
  ModelsView() = default;
  ModelsView(const ModelsView&) = delete;
  ModelsView& operator=(const ModelsView&) = delete;
  ~ModelsView() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }

  bool Empty() const { return m_path.empty(); }
  const std::string& Path() const { return m_path; }

  // False after printing why not.
  bool Make(const std::string& resources, const std::string& models) {
    namespace fs = std::filesystem;
    if (!IsDirectory(models)) {
      Failed("models directory '" + models + "' not found");
      return false;
    }
    std::error_code error;
    const fs::path from = fs::absolute(resources, error);
    const fs::path modelsPath = fs::absolute(models, error);
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/lucernova-resources-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      Failed("cannot make a scratch folder for the models: " + std::string(std::strerror(errno)));
      return false;
    }
    m_path = pattern;
    for (const fs::directory_entry& entry : fs::directory_iterator(from, error)) {
      if (entry.path().filename() == "model") continue;
      fs::create_symlink(entry.path(), fs::path(m_path) / entry.path().filename(), error);
      if (error) break;
    }
    if (!error) fs::create_directory_symlink(modelsPath, fs::path(m_path) / "model", error);
    if (error) {
      Failed("cannot show the models of '" + models + "' to the renderer: " + error.message());
      return false;
    }
    return true;
  }

 private:
  std::string m_path;
};

// The renderer configuration loads the default effects again once the renderer has started,
// and an effect file loaded beside them loads after that; either sets their strengths to the
// renderer's reset value: each parameter gets back the default degree of the first cell that
// names it (the value the plain capture renderer reports for it), and the values set come
// after them. kExitOk, or the exit code after printing why not.
template <typename Capture>
int RestoreDefaultDegrees(Capture& capture, const char* resources,
                          const std::string& effect,
                          const std::vector<lucernova_tool::ParamSetting>& settings) {
  const std::filesystem::path path =
      std::filesystem::path(resources) / std::filesystem::path(effect).relative_path();
  lucernova_tool::EffectFileContents defaults;
  std::string error;
  if (!lucernova_tool::CheckEffectFile(path.string(), defaults, error)) {
    return Failed("effect configuration '" + effect + "': " + error);
  }
  std::set<int> restored;
  for (const auto& [flag, degree] : defaults.vecDefaults) {
    if (!restored.insert(flag).second) continue;
    const int set = capture.SetEffectParamsValue(static_cast<ParameterFlag>(flag), degree);
    if (set != 0) {
      return Failed("setting the default degree " + std::to_string(degree) + " of parameter " +
                    std::to_string(flag) + " failed (result " + std::to_string(set) + ")");
    }
  }
  for (const lucernova_tool::ParamSetting& setting : settings) {
    const int set =
        capture.SetEffectParamsValue(static_cast<ParameterFlag>(setting.nFlag), setting.fValue);
    if (set != 0) {
      return Failed("setting " + setting.strName + " failed (result " + std::to_string(set) +
                    ")");
    }
  }
  return kExitOk;
}

// One still capture of the photo through PrismoraImageFusion in its own EGL context: its
// face detector finds the faces of the photo first (with the shipped renderer configuration
// of the resources, when they hold one) and the effects are drawn on them. The capture takes
// the photo as stored with its orientation, as a camera hands it a frame, and turns it
// upright for the effects; its result comes back as stored and is turned upright here.
int Beautify(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) return CommandUsage(stdout);
  const char* inPath = nullptr;
  const char* outPath = nullptr;
  const std::string defaultResources = lucernova_tool::DefaultResourcesPath();
  const char* resources = defaultResources.c_str();
  const char* effectFile = nullptr;
  const char* models = nullptr;
  std::vector<lucernova_tool::ParamSetting> settings;
  bool list = false;
  int orientation = 0;  // 0: the photo's own
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--list") {
      list = true;
    } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      if (i + 1 >= argc) return BadArguments("option " + arg + " needs a value");
      const char* value = argv[++i];
      if (arg == "--resources") {
        resources = value;
      } else if (arg == "--effects") {
        effectFile = value;
      } else if (arg == "--models") {
        models = value;
      } else if (arg == "--set") {
        lucernova_tool::ParamSetting setting;
        std::string error;
        if (!lucernova_tool::ParseParamSetting(value, setting, error)) return BadArguments(error);
        settings.push_back(setting);
      } else if (arg == "--orientation") {
        long n = 0;
        if (!ParseNumber(value, 1, 8, n)) {
          return BadArguments(std::string("orientation '") + value + "' is not 1..8");
        }
        orientation = static_cast<int>(n);
      } else {
        return BadArguments("unknown option " + arg);
      }
    } else if (inPath == nullptr) {
      inPath = argv[i];
    } else if (outPath == nullptr) {
      outPath = argv[i];
    } else {
      return BadArguments("unexpected argument '" + arg + "'");
    }
  }
  ImageCodecs::Type type = ImageCodecs::kType_PNG;
  if (!list) {
    if (inPath == nullptr || outPath == nullptr) return BadArguments("needs IN and OUT");
    if (!TypeOfPath(outPath, type)) {
      return BadArguments(std::string("cannot tell the type of '") + outPath +
                          "' (use .png, .jpg, .jpeg or .bmp)");
    }
  }
  std::string effect;
  if (!CheckResources(resources, effect)) return kExitFailed;
  // The renderer reads the names inside the file from the file's own folder.
  std::string effectPath;
  lucernova_tool::EffectFileContents contents;
  if (effectFile != nullptr) {
    std::error_code ignored;
    effectPath = std::filesystem::absolute(effectFile, ignored).string();
    if (effectPath.empty()) effectPath = effectFile;
    std::string error;
    if (!lucernova_tool::CheckEffectFile(effectPath, contents, error)) {
      return Failed("effect file '" + std::string(effectFile) + "': " + error);
    }
  }
  if (!list && !CanWriteOutput(outPath)) return kExitFailed;

  Image decoded, source;
  if (!list) {
    if (!Decode(inPath, decoded)) return kExitFailed;
    if (ImageUtils::convert(decoded, source, Image::kImageFormat_NV21) != 0) {
      return Failed("conversion of a " + NameOf(decoded.format) + " image to NV21 failed");
    }
    source.orientation = orientation != 0 ? orientation : StoredOrientation(inPath);
  }

  if (list) {
    // The face-finding renderer does not report parameter values: the listing reads them
    // from the plain capture renderer with the same effects.
    PrismoraImage capture;
    capture.SetResourcesPath(resources).SetUseInnerEGLEnv(true);
    const int set = SetUpCapture(capture, resources, effect, effectFile, effectPath, contents,
                                 settings);
    if (set != kExitOk) return set;
    if (effectFile != nullptr && lucernova_tool::KeepsDefaultEffects(contents)) {
      const int restored = RestoreDefaultDegrees(capture, resources, effect, settings);
      if (restored != kExitOk) return restored;
    }
    lucernova_tool::ListEffectParams(capture);
    return kExitOk;
  }

  // The renderer and its face detector read the models from the resources' "model" folder.
  ModelsView view;
  if (models != nullptr && !view.Make(resources, models)) return kExitFailed;
  PrismoraImageFusion capture;
  capture.SetResourcesPath(view.Empty() ? resources : view.Path().c_str())
      .SetUseInnerEGLEnv(true);
  const std::string rendererConfig =
      (std::filesystem::path(resources) / kRendererConfig).string();
  const bool configured = IsRegularFile(rendererConfig);
  if (configured) capture.SetConfigFile(rendererConfig.c_str());
  const int set =
      SetUpCapture(capture, resources, effect, effectFile, effectPath, contents, settings);
  if (set != kExitOk) return set;
  if (effectFile == nullptr ? configured : lucernova_tool::KeepsDefaultEffects(contents)) {
    const int restored = RestoreDefaultDegrees(capture, resources, effect, settings);
    if (restored != kExitOk) return restored;
  }

  Image destination(source.width, source.height, Image::kImageFormat_NV21, source.orientation);
  if (destination.empty()) return Failed("no memory for the captured image");
  // The renderer's face detector fills the record before the effects run.
  FaceFeatures faces;
  const int result = capture.RunCaptureImage(&source, &destination, &faces);
  std::printf("faces %zu\n", faces.getFaceCount());
  std::printf("capture result %d\n", result);
  if (result != 0) return Failed("the capture failed (result " + std::to_string(result) + ")");
  capture.Release();

  Image rgba;
  if (ImageUtils::convertToRGBA(destination, rgba) != 0) {
    return Failed("conversion of the captured image to RGBA failed");
  }
  RestoreAlpha(decoded, rgba);
  rgba.orientation = source.orientation;
  Image upright;
  if (ImageUtils::rotate(rgba, upright, 1) != 0) {
    return Failed("turning the captured image upright from orientation " +
                  std::to_string(source.orientation) + " failed");
  }
  // The encoder writes no Exif segment, so the upright result carries no orientation tag.
  if (ImageCodecs::EncodeToFile(outPath, upright, type, 0) != 1) {
    return Failed(std::string("cannot write '") + outPath + "'");
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage(stderr);
  const char* command = argv[1];
  if (std::strcmp(command, "version") == 0 || std::strcmp(command, "--version") == 0) {
    g_command = "version";
    g_commandUsage = kVersionUsage;
    if (AsksForHelp(argc - 2, argv + 2)) return CommandUsage(stdout);
    std::printf("%s\n", Lucernova::GetVersion());
    return 0;
  }
  if (std::strcmp(command, "convert") == 0) return Convert(argc - 2, argv + 2);
  if (std::strcmp(command, "beautify") == 0) {
    g_command = "beautify";
    g_commandUsage = kBeautifyUsage;
    return Beautify(argc - 2, argv + 2);
  }
  if (std::strcmp(command, "help") == 0 || IsHelp(command)) return Usage(stdout);
  std::fprintf(stderr, "lucernova: unknown command '%s'\n", command);
  return Usage(stderr);
}
