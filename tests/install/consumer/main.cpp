// A caller built outside the tree against the installed package. It touches every exported
// header: every IVector instantiation and every exported class, so that a symbol hidden in
// libLucernova.so shows up as a link failure here. check_install.sh makes sure each
// installed header has its include line below; a new header gets a section of its own.

#include <Lucernova/Lucernova.h>

#include <Lucernova/EGLEnv.h>
#include <Lucernova/Export.h>
#include <Lucernova/FaceDetector.h>
#include <Lucernova/FaceFeatures.h>
#include <Lucernova/FaceScheduleConfig.h>
#include <Lucernova/FaceTracker.h>
#include <Lucernova/FileManager.h>
#include <Lucernova/FrameInfo.h>
#include <Lucernova/GLUtils.h>
#include <Lucernova/ICCWriteUtils.h>
#include <Lucernova/IFramesUtils.h>
#include <Lucernova/IPoint.h>
#include <Lucernova/IString.h>
#include <Lucernova/IVector.h>
#include <Lucernova/Image.h>
#include <Lucernova/ImageCodecs.h>
#include <Lucernova/ImageUtils.h>
#include <Lucernova/LipsMask.h>
#include <Lucernova/PrismoraImage.h>
#include <Lucernova/PrismoraImageFusion.h>
#include <Lucernova/PrismoraPreview.h>
#include <Lucernova/PrismoraPreviewFusion.h>
#include <Lucernova/RendererEnums.h>
#include <Lucernova/TimeUtils.h>
#include <Lucernova/Version.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The NDK's hardware-buffer description as <android/hardware_buffer.h> declares it: this
// machine has no NDK, and the library's own buffers are not exported.
struct AHardwareBuffer_Desc {
  // The layout is a binary contract with the library: four 32-bit fields put usage at offset 16,
  // stride and rfu0 fill the 8 bytes after it, and rfu1 ends the struct at 40 bytes with no
  // padding. Reordering or resizing a field would make the library read wrong values from the
  // descriptions passed below.
  uint32_t width;
  uint32_t height;
  uint32_t layers;
  uint32_t format;
  uint64_t usage;
  uint32_t stride;
  uint32_t rfu0;
  uint64_t rfu1;
};

namespace {

using Lucernova::Image;
using Lucernova::IPoint_;
using Lucernova::IVector;

// Raised by Check alone; main turns it into the final message and the exit status.
int g_failures = 0;

// Records a failure and carries on, so one run reports all sections that went wrong. A section
// whose next steps depend on the checked value has to return by itself, as TouchImageCodecs does
// on a null buffer.
void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "consumer: %s\n", what);
    ++g_failures;
  }
}

// Reads in binary mode, so the size and bytes are those on disk. A file that cannot be opened
// gives an empty vector and no error.
std::vector<unsigned char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>());
}

// An 8 x 6 RGBA image, every pixel distinct.
Image Pattern(std::vector<unsigned char>& pixels) {
  const int width = 8, height = 6;
  // The pixels go into the caller's vector so that it can compare later results with the same
  // bytes: 4 * 8 * 6 = 192 of them, rows packed without padding.
  pixels.resize(4 * width * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &pixels[4 * (y * width + x)];
      // The factors keep each channel within a byte: red ends at 30 * 7 = 210, green at 40 * 5 =
      // 200, and blue falls to 200 - 10 * 12 = 80. Red gives the column and green the row, so a
      // shifted or transposed result cannot match. A larger image would need smaller factors, or
      // the values wrap.
      p[0] = static_cast<unsigned char>(30 * x);
      p[1] = static_cast<unsigned char>(40 * y);
      p[2] = static_cast<unsigned char>(200 - 10 * (x + y));
      p[3] = 255;
    }
  }
  return Image::create_rgba(width, height, pixels.data());
}

// Push, index, size and copy of one instantiation; `make(i)` gives the i-th element.
template <typename T, typename Make, typename Same>
void TouchVector(const char* name, Make make, Same same) {
  // Four vectors are built in different ways and changed in turn, and the results are folded into
  // one flag, so a failure names the instantiation and not the operation. The sizes checked
  // further down depend on the exact order of the calls.
  IVector<T> v;
  for (int i = 0; i < 5; ++i) v.push_back(make(i));
  T moved = make(5);
  // The cast does what std::move does, so this call offers the element as an rvalue from a named
  // object.
  v.push_back(static_cast<T&&>(moved));
  IVector<T> copy(v);
  IVector<T> assigned;
  assigned = v;
  IVector<T> filled(3, make(7));
  const IVector<T>& constant = copy;
  bool ok = v.size() == 6 && copy.size() == 6 && assigned.size() == 6 && filled.size() == 3 &&
            !v.empty() && v.capacity() >= 6 && v.max_size() > 0 && v.data() != nullptr;
  // The flag stands in the loop condition so that a wrong size found above stops the loop before
  // it indexes past the end. The three reads go through the plain and the const operator[] and
  // through at().
  for (int i = 0; ok && i < 6; ++i) {
    ok = same(copy[i], make(i)) && same(constant[i], make(i)) && same(assigned.at(i), make(i));
  }
  ok = ok && same(v.front(), make(0)) && same(v.back(), make(5)) && same(filled[2], make(7));
  // The size of v goes 6, 5, 8, 9, and the ninth element is make(1). The swap then hands those
  // nine to filled and leaves v the three elements filled was built with, which is why filled[8]
  // is compared with make(1).
  v.pop_back();
  v.resize(8);
  v.resize(9, make(1));
  v.reserve(20);
  v.shrink_to_fit();
  v.swap(filled);
  ok = ok && v.size() == 3 && filled.size() == 9 && same(filled[8], make(1));
  v.assign(2, make(3));
  v.clear();
  // The source of a move construction has to be empty afterwards, which is more than the standard
  // asks of a moved-from object in general. The six elements pass from copy through taken to
  // sized, whose own four are replaced.
  IVector<T> taken(static_cast<IVector<T>&&>(copy));
  IVector<T> sized(4);
  sized = static_cast<IVector<T>&&>(taken);
  ok = ok && v.empty() && copy.empty() && sized.size() == 6;
  // Index 6 of 6 elements is one past the end. The exception has to be catchable here as
  // std::exception; a missing throw leaves the flag false and fails the check.
  bool threw = false;
  try {
    (void)sized.at(sized.size());
  } catch (const std::exception&) {
    threw = true;
  }
  Check(ok && threw, name);
}

void TouchVectors() {
  // Multiples of 0.5, 1 and 2 are exact in binary floating point, so the float and point
  // comparisons can use == without a tolerance.
  TouchVector<float>(
      "IVector<float>", [](int i) { return 0.5f * i; }, [](float a, float b) { return a == b; });
  TouchVector<int>(
      "IVector<int>", [](int i) { return 3 * i; }, [](int a, int b) { return a == b; });
  TouchVector<unsigned char>(
      "IVector<unsigned char>", [](int i) { return static_cast<unsigned char>(i + 100); },
      [](unsigned char a, unsigned char b) { return a == b; });
  TouchVector<IPoint_<float>>(
      "IVector<IPoint_<float>>", [](int i) { return IPoint_<float>(1.0f * i, -2.0f * i); },
      [](const IPoint_<float>& a, const IPoint_<float>& b) { return a.x == b.x && a.y == b.y; });
  // Images are told apart by their shape alone: element i is 2 + i wide, so a misplaced element is
  // noticed without looking at pixels.
  TouchVector<Image>(
      "IVector<Image>", [](int i) { return Image(2 + i, 2, Image::kImageFormat_GRAY, 1); },
      [](const Image& a, const Image& b) {
        return a.width == b.width && a.height == b.height && a.format == b.format;
      });
}

void TouchString() {
  Lucernova::IString text("lucernova");
  Lucernova::IString copy(text);
  Lucernova::IString other;
  // The same object is assigned first from an IString and then from a literal. The check that copy
  // still reads "lucernova" shows that the second assignment did not reach back into the string it
  // was assigned from.
  other = copy;
  other = "camera";
  Check(text.size() == 9 && std::strcmp(copy.c_str(), "lucernova") == 0 &&
            std::strcmp(other.data(), "camera") == 0 && !other.empty(),
        "IString");
}

void TouchImage() {
  // NV21 holds a full-size luma plane and a half-height plane of interleaved chroma, so total()
  // must give 64 * 32 + 64 * 16 = 3072. A copied Image shares the pixels of its source, so plane0
  // is the same pointer, while clone() has to come back with storage of its own.
  Image image(64, 32, Image::kImageFormat_NV21, 1);
  Image copy = image;
  Image deep = image.clone();
  Image target;
  image.copyTo(target);
  Check(!image.empty() && image.total() == 64 * 32 + 64 * 16 && copy.plane0 == image.plane0 &&
            deep.plane0 != image.plane0 && target.width == 64 && target.height == 32,
        "Image");
  // Two images refer to the same external pixels, and the callback must run once for both of them
  // when the block ends, not once per image. The counter is declared outside the block because the
  // callback writes to it while the images are being destroyed.
  int released = 0;
  unsigned char pixel[4] = {1, 2, 3, 4};
  {
    Image view = Image::create_any(1, 1, Image::kImageFormat_RGBA, 1, [&] { ++released; },
                                   pixel, 4);
    Image share = view;
  }
  Check(released == 1, "Image release callback");
}

void TouchImageUtils() {
  std::vector<unsigned char> pixels;
  // The conversions form a chain in which each step reads the output of the one before: RGBA to
  // NV21, turned, scaled, and back to RGBA. The && operators stop at the first failure, so a later
  // step never works on an image that was not produced. Orientation 6 is a quarter turn, which
  // makes 8 x 6 into 6 x 8.
  const Image rgba = Pattern(pixels);
  Image nv21, turned, scaled, back, gray, warped;
  // Two rows of three, [1 0 0] and [0 1 0], map each point to itself, so the warped pixel at
  // column 5, row 3 must equal the gray one. Each image is indexed with its own stride, as the two
  // need not be equal.
  const float identity[6] = {1, 0, 0, 0, 1, 0};
  Check(Lucernova::ImageUtils::convertToNV21(rgba, nv21) == 0 &&
            Lucernova::ImageUtils::rotate(nv21, turned, 6) == 0 && turned.width == 6 &&
            turned.height == 8 && turned.orientation == 6 &&
            Lucernova::ImageUtils::resize(turned, scaled, 4, 4) == 0 && scaled.width == 4 &&
            Lucernova::ImageUtils::convert(scaled, back, Image::kImageFormat_RGBA) == 0 &&
            back.format == Image::kImageFormat_RGBA &&
            Lucernova::ImageUtils::convertToGray(rgba, gray) == 0 &&
            Lucernova::ImageUtils::warpAffine(gray, warped, 8, 6, identity) == 0 &&
            warped.plane0[3 * warped.stride0 + 5] == gray.plane0[3 * gray.stride0 + 5],
        "ImageUtils");
  // Orientation codes run from 1 to 8, so 9 has to be refused with -1.
  Image refused;
  Check(Lucernova::ImageUtils::rotate(rgba, refused, 9) == -1, "ImageUtils bad orientation");
}

void TouchImageCodecs(const std::string& dir) {
  using Lucernova::ImageCodecs;
  std::vector<unsigned char> pixels;
  const Image rgba = Pattern(pixels);
  int size = 0;
  // The encoder returns a buffer that this function owns and has to give back through
  // ReleaseBuffer; size receives its length. PNG is lossless, which is what allows the byte
  // comparisons below.
  unsigned char* png = ImageCodecs::EncodeToBuffer(rgba, size, ImageCodecs::kType_PNG, 0);
  Check(png != nullptr && size > 0, "ImageCodecs encode");
  // The decoding steps need the buffer, and at this point there is nothing to release.
  if (png == nullptr) return;
  const Image decoded = ImageCodecs::DecodeFromBuffer(png, size);
  // The comparison covers all 192 bytes in one go, so it also requires the decoded rows to be
  // packed, 32 bytes each. The size tests come first and keep memcmp away from an image that
  // failed to decode.
  Check(decoded.width == 8 && decoded.height == 6 &&
            std::memcmp(decoded.plane0, pixels.data(), pixels.size()) == 0,
        "ImageCodecs PNG round trip");
  int width = 0, height = 0;
  // This overload returns bare pixels, with the dimensions in the two reference arguments, so the
  // result is a second buffer to release.
  unsigned char* raw = ImageCodecs::DecodeFromBuffer(png, static_cast<unsigned long>(size),
                                                     width, height, false);
  Check(raw != nullptr && width == 8 && height == 6 &&
            std::memcmp(raw, pixels.data(), pixels.size()) == 0,
        "ImageCodecs raw decode");
  ImageCodecs::ReleaseBuffer(raw);
  ImageCodecs::ReleaseBuffer(png);
  const std::string path = dir + "/pattern.jpg";
  // Success is 1 here, where ImageUtils and the FaceFeatures file calls return 0. JPEG is lossy,
  // so only the width is compared after the round trip.
  Check(ImageCodecs::EncodeToFile(path.c_str(), rgba, ImageCodecs::kType_JPEG, 90) == 1 &&
            ImageCodecs::DecodeFromFile(path.c_str()).width == 8,
        "ImageCodecs file");
  // Sixteen bytes of raw pixels carry no image signature, and the decoder must answer with an
  // empty image.
  Check(ImageCodecs::DecodeFromBuffer(pixels.data(), 16).empty(), "ImageCodecs refuses junk");
}

void TouchFaceFeatures(const std::string& dir) {
  Lucernova::FaceFeatures features;
  // The count comes first because the setters that follow address face 0.
  features.setFaceCount(1);
  features.setFaceID(0, 7);
  features.setFaceConfidence(0, 0.9f);
  Lucernova::Rect_<float> box(10, 20, 30, 40);
  features.setFaceBox(0, box);
  features.setRollRadian(0, 0.25f);
  features.setFaceLandmarkAccuracyType(0, Lucernova::ALG_ACC_TYPE_16);
  features.setFaceBoxSourceType(0, Lucernova::FACEBOX_SOURCE_TYPE_NONE);

  IVector<IPoint_<float>> points;
  IVector<float> visibility;
  // Neighbouring points differ in both coordinates and neighbouring visibilities alternate, so an
  // entry stored one place off is noticed: j = 3 gives (103, 201.5) with 0.5, j = 4 gives (104,
  // 202) with 1. The values are exact floats and can be compared with ==.
  for (int j = 0; j < 142; ++j) {
    points.push_back(IPoint_<float>(100.0f + j, 200.0f + 0.5f * j));
    visibility.push_back(j % 2 == 0 ? 1.0f : 0.5f);
  }
  features.setFaceLandmark2D(0, &points);
  features.setFaceLandmark2DVisable(0, &visibility);

  // One allocation holds seven 16 x 16 masks, and mask k starts at byte 256 * k. The vector lives
  // to the end of the function, so the pixels stay readable for as long as the images are used.
  std::vector<unsigned char> maskPixels(7 * 16 * 16, 255);
  IVector<Image> masks;
  for (int k = 0; k < 7; ++k) masks.push_back(Image::create_gray(16, 16, &maskPixels[256 * k]));
  // Two rows of three, with the offsets 5 and 6 at positions 2 and 5. Those two are what is read
  // back below.
  float parsingTransform[6] = {2, 0, 5, 0, 2, 6};
  features.setFaceParsing(0, &masks, parsingTransform);
  features.setGender(0, 0.75f, 0.25f);
  features.setAge(0, 31.0f);
  features.setDetectionShape(640, 480, 1);

  const IVector<IPoint_<float>>* landmarks = features.getFaceLandmark2D(0);
  const IVector<float>* seen = features.getFaceLandmark2DVisable(0);
  // The pointers and both sizes are settled before the loop, whose condition then keeps it from
  // touching a null or short vector.
  bool same = landmarks != nullptr && landmarks->size() == 142 && seen != nullptr &&
              seen->size() == 142;
  for (size_t j = 0; same && j < 142; ++j) {
    same = (*landmarks)[j].x == points[j].x && (*landmarks)[j].y == points[j].y &&
           (*seen)[j] == visibility[j];
  }
  Check(same, "FaceFeatures landmarks and visibility");
  float readTransform[6] = {};
  const IVector<Image>* parsing = features.getFaceParsing(0, readTransform);
  Check(parsing != nullptr && parsing->size() == 7 && (*parsing)[6].width == 16 &&
            readTransform[2] == 5 && readTransform[5] == 6,
        "FaceFeatures parsing");
  float male = 0, female = 0;
  int width = 0, height = 0, orientation = 0;
  features.getDetectionShape(width, height, orientation);
  const Lucernova::Rect_<float> readBox = features.getFaceBox(0);
  // Face id 7 was given to index 0, so the lookup has to lead back to 0. The roll angle is
  // compared with a tolerance, while the other numbers are exact in float and must return
  // unchanged.
  Check(features.getFaceCount() == 1 && features.getIndexByFaceID(7) == 0 &&
            readBox.width == 30 && features.getGender(0, male, female) == 0 && male == 0.75f &&
            features.getAge(0) == 31.0f && std::fabs(features.getRollRadian(0) - 0.25f) < 1e-6f &&
            width == 640 && height == 480 && orientation == 1,
        "FaceFeatures values");

  const std::string path = dir + "/faces.bin";
  Lucernova::FaceFeatures loaded;
  // The && order matters: the file is read only after it was written, and the loaded object is
  // questioned only after a successful read.
  Check(features.serialize(path.c_str()) == 0 && loaded.deserialize(path.c_str()) == 0 &&
            loaded.getFaceCount() == 1 && loaded.getFaceID(0) == 7,
        "FaceFeatures file");
  Lucernova::FaceFeatures turned, scaled;
  // Going from 640 x 480 to 320 x 240 halves the coordinates, so the first landmark moves from x =
  // 100 to x = 50. The null test has to stay ahead of the dereference.
  Check(Lucernova::FaceFeatures::rotate(features, turned, 6) == 0 &&
            Lucernova::FaceFeatures::resize(features, scaled, 640, 480, 320, 240) == 0 &&
            scaled.getFaceLandmark2D(0) != nullptr &&
            (*scaled.getFaceLandmark2D(0))[0].x == 50.0f,
        "FaceFeatures transforms");
  // With one face stored, index 5 must give a null pointer.
  Check(features.getFaceLandmark2D(5) == nullptr, "FaceFeatures bad index");
  features.setPreviewMark(true);
  // The copy is taken while the mark is set and the mark is then cleared on the source. The two
  // must differ afterwards, so the flag has to be copied and not shared.
  const Lucernova::FaceFeatures marked(features);
  features.setPreviewMark(false);
  Check(marked.getPreviewMark() && !features.getPreviewMark(), "FaceFeatures preview mark");
}

void TouchLipsMask() {
  Lucernova::FaceFeatures features;
  features.setFaceCount(1);
  features.setFaceConfidence(0, 1.0f);
  IVector<IPoint_<float>> points;
  for (int j = 0; j < 142; ++j) {
    // 142 steps of 0.0442 radian make about 6.28, one full turn, so the points lie around an
    // ellipse centred on (240, 240) with half-axes of 60 and 25, well inside the 480 x 480
    // detection shape.
    const float angle = 0.0442f * j;
    points.push_back(IPoint_<float>(240 + 60 * std::cos(angle), 240 + 25 * std::sin(angle)));
  }
  features.setFaceLandmark2D(0, &points);
  features.setDetectionShape(480, 480, 1);
  Lucernova::LipsMask lips;
  // The matrix starts with a value that tells whether it was written: on an empty result the -7
  // entries must still be there, and on a real mask the first one must have changed.
  float m[6] = {-7, -7, -7, -7, -7, -7};
  const Image mask = lips.generateLipsMaskByLandmark(features, Image(), 0, m);
  // Either a gray mask with its placement, or an empty image with the matrix untouched.
  Check(mask.empty() ? m[0] == -7 && m[5] == -7
                     : mask.format == Image::kImageFormat_GRAY && mask.stride0 == mask.width &&
                           m[0] != -7,
        "LipsMask by landmark");
  // All four refined forms are called with an empty image and have to return an empty mask. The
  // first two also pass 3 where the landmark call passes 0, although the features hold one face.
  Check(lips.generateLipsMaskRefinedV1(features, Image(), 3, m).empty() &&
            lips.generateLipsMaskRefinedV2(features, Image(), 3, m).empty() &&
            lips.generateLipsMaskRefinedV1Adjust(features, Image(), 0, m).empty() &&
            lips.generateLipsMaskRefinedV2Adjust(features, Image(), 0, m).empty(),
        "LipsMask failures give empty images");
  float placement[6] = {1, 0, 0, 0, 1, 0};
  // The returned code is checked only for lying in the range of orientation codes, 1 to 8.
  const int code = lips.rotateMatrix(placement, 480, 320, 1, 6);
  Check(code >= 1 && code <= 8, "LipsMask rotateMatrix");
}

// Deriving from the exported class gives the test read access to two inherited members. It also
// checks that a caller outside the library can subclass it and link.
class Dumper : public Lucernova::IFramesUtils {
 public:
  const std::string& BasePath() const { return m_strBasePath; }
  int Instance() const { return m_nInstanceNumber; }
};

void TouchIFramesUtils(const std::string& dir) {
  Dumper dumper;
  Image image(8, 6, Image::kImageFormat_NV21, 1);
  // The dumps directory does not exist beforehand, so its presence afterwards shows that
  // SavePrepare created it. The base path must contain the image width as "_w8_". The directory
  // test comes last because it depends on the path that the first call sets.
  Check(dumper.SavePrepare(&image, Lucernova::IString((dir + "/dumps/").c_str())) == 0 &&
            dumper.BasePath().find("_w8_") != std::string::npos && dumper.Instance() >= 1 &&
            std::filesystem::is_directory(std::filesystem::path(dumper.BasePath()).parent_path()),
        "IFramesUtils SavePrepare");
  Check(dumper.SavePrepare(nullptr, Lucernova::IString(dir.c_str())) == -1,
        "IFramesUtils null image");
}

void TouchICCWriteUtils(const std::string& dir) {
  std::vector<unsigned char> pixels;
  const Image rgba = Pattern(pixels);
  std::string source = dir + "/plain.jpg";
  std::string target = dir + "/target.jpg";
  Lucernova::ImageCodecs::EncodeToFile(source.c_str(), rgba, Lucernova::ImageCodecs::kType_JPEG,
                                       90);
  Lucernova::ImageCodecs::EncodeToFile(target.c_str(), rgba, Lucernova::ImageCodecs::kType_JPEG,
                                       90);
  // The target's bytes are kept for two comparisons: the copy must leave them unchanged, and
  // adding a profile must lengthen the file by a known amount.
  const std::vector<unsigned char> before = ReadFile(target);
  // The source carries no profile: nothing to copy, the target stays as it was.
  Check(Lucernova::ICCWriteUtils::CopyJPGImageDisplayP3(source, target) == 0 &&
            ReadFile(target) == before,
        "ICCWriteUtils copy without a profile");
  Lucernova::ProfileInfo profile;
  // The profile's content is filler of 128 equal bytes. The size field is separate from the vector
  // and has to be kept equal to its length.
  profile.m_vecProfileData.assign(128, 0x2a);
  profile.m_nProfileSize = 128;
  profile.m_bValid = true;
  // The segment adds 18 bytes around the profile: 2 for the marker, 2 for the length, 12 for the
  // identifier with its final zero, and 1 each for the sequence number and the count. With 128
  // bytes of data the file grows by 146, and it must still decode as an image.
  Lucernova::ICCWriteUtils::AddProfile(target, &profile);
  // One APP2 segment: marker, length, "ICC_PROFILE\0", sequence number and count.
  Check(ReadFile(target).size() == before.size() + 18 + 128 &&
            Lucernova::ImageCodecs::DecodeFromFile(target.c_str()).width == 8,
        "ICCWriteUtils AddProfile");
  profile.Release();
  Check(profile.m_vecProfileData.empty() && !profile.m_bValid, "ProfileInfo Release");
}

void TouchGL() {
  Lucernova::EGLEnv env;
  // The texture calls below need a current context, so a failed start is reported and the rest of
  // the section is skipped.
  if (!env.BeginRender(16, 16, 0, nullptr)) {
    Check(false, "EGLEnv BeginRender");
    return;
  }
  Check(env.GetDisplay() != EGL_NO_DISPLAY && env.GetCurrentContext() != EGL_NO_CONTEXT,
        "EGLEnv current");
  // The chain ends on a push and not on a pop, so that the environment's context is current for
  // the texture calls that follow.
  Check(env.EglMakeCurrent_Push() && env.EglMakeCurrent_Pop() && env.EglMakeCurrent_Push(),
        "EGLEnv push and pop");
  std::vector<unsigned char> pixels;
  Pattern(pixels);
  const unsigned int kRGBA = 0x1908;  // GL_RGBA: the consumer links no GL library itself
  const unsigned int texture = Lucernova::GLUtils::CreateTexure(kRGBA, 8, 6, pixels.data());
  // The library reads textures back as signed bytes. memcmp looks at the raw bytes, so the sign
  // makes no difference to the comparison with the unsigned pattern.
  std::vector<signed char> read(pixels.size(), 0);
  Lucernova::GLUtils::GetTextureData(texture, 8, 6, read.data());
  Check(texture != 0 && Lucernova::GLUtils::IsGLTexture(texture) &&
            std::memcmp(read.data(), pixels.data(), pixels.size()) == 0,
        "GLUtils texture round trip");
  // The read buffer still holds the pattern at this point, so it can equal the zeros only if both
  // the upload and the second read took effect.
  std::vector<signed char> zeros(pixels.size(), 0);
  Lucernova::GLUtils::SetTextureData(texture, 8, 6, zeros.data());
  Lucernova::GLUtils::GetTextureData(texture, 8, 6, read.data());
  Check(read == zeros, "GLUtils SetTextureData");
  Lucernova::GLUtils::ReBindGL();
  // Ending the environment comes after the last texture call, and the display handle must then be
  // back at its empty value.
  env.EndRender();
  Check(env.GetDisplay() == EGL_NO_DISPLAY, "EGLEnv EndRender");
}

// These three exist to be registered and read back. Should the library call them, they report that
// no asset exists.
int ReadAsset(const char*, unsigned char**, int*) { return -1; }
void FreeAsset(unsigned char**) {}
bool AssetExists(const char*) { return false; }

void TouchFileManager() {
  using Lucernova::FileManager;
  FileManager::SetCallBackAssetsReadData(ReadAsset);
  FileManager::SetCallBackAssetsFreeBuffer(FreeAsset);
  FileManager::SetCallBackAssetsCheckFileExist(AssetExists);
  Check(FileManager::GetCallBackAssetsReadData() == ReadAsset &&
            FileManager::GetCallBackAssetsFreeBuffer() == FreeAsset &&
            FileManager::GetCallBackAssetsCheckFileExist() == AssetExists,
        "FileManager callbacks");
  // The callbacks are set through static functions and would outlast this section, so they are
  // cleared before the later sections let the library look for resources.
  FileManager::SetCallBackAssetsReadData(nullptr);
  FileManager::SetCallBackAssetsFreeBuffer(nullptr);
  FileManager::SetCallBackAssetsCheckFileExist(nullptr);
}

void TouchVersion(const std::string& dir) {
  Lucernova::SetLogLevel(Lucernova::LOG_LEVEL_ERROR);
  // The second literal is two characters, a backslash and an x, so the private version has to
  // begin with those characters as text.
  Check(std::strlen(Lucernova::GetVersion()) == 19 &&
            std::strncmp(Lucernova::GetPrivateVersion(), "\\x", 2) == 0,
        "Version strings");
  const std::string resources = dir + "/resources/";
  std::filesystem::create_directories(resources);
  // The flag is given as a string where the later, accepted file has a boolean, and this is what
  // provokes the error. The stream is a temporary that closes at the end of the statement, so the
  // file is complete before the library reads it.
  std::ofstream(resources + "lucernova_param_debug.json") << R"({"EnableBypass": "yes"})";
  // The set-up's JSON error reaches the caller as a standard exception.
  bool threw = false;
  // The exception starts inside the shared library and has to be recognised here as
  // std::exception. If nothing is thrown, the flag stays false and the check fails.
  try {
    Lucernova::SetSetGlobalResourcesPath(resources.c_str());
  } catch (const std::exception&) {
    threw = true;
  }
  Check(threw, "SetSetGlobalResourcesPath error reaches the caller");
  // Opening the stream again truncates the file, so the valid setting replaces the bad one and is
  // not added to it.
  std::ofstream(resources + "lucernova_param_debug.json") << R"({"EnableBypass": false})";
  // This call stands outside a try block because it must succeed. The path stays set for the
  // sections that follow, which is one reason the directory has to last until the end of main.
  Lucernova::SetSetGlobalResourcesPath(resources.c_str());
}

void TouchFrameInfo() {
  Lucernova::FrameInfo frame;
  frame.setCameraType(Lucernova::kCameraType_1);
  frame.setISO(800);
  frame.setExposure(0.5f);
  // The copies are made after the setters have run, so they have to carry the changed values,
  // while a new object still reports its default ISO of 150.
  Lucernova::FrameInfo copy(frame);
  Lucernova::FrameInfo assigned;
  assigned = frame;
  frame.logOutput("consumer");
  Check(Lucernova::FrameInfo().getISO() == 150 && copy.getISO() == 800 &&
            assigned.getCameraType() == Lucernova::kCameraType_1 && copy.getExposure() == 0.5f,
        "FrameInfo");
}

void TouchFaceScheduleConfig() {
  Lucernova::FaceScheduleConfig config;
  IVector<int> strategy;
  strategy.push_back(16);
  strategy.push_back(32);
  int maxFaces = 0;
  Lucernova::ALG_ACC_TYPE type = Lucernova::ALG_ACC_TYPE_NONE;
  Lucernova::FACE_ROLL_TYPE roll = Lucernova::FACE_ROLL_TYPE_NONE;
  bool async = false;
  Lucernova::IString path;
  // The setters and getters all return the configuration, so they form one expression. The calls
  // run from left to right, and each getter writes to its argument after the matching setter has
  // stored the value.
  config.setMaxFaceCount(3)
      .getMaxFaceCount(maxFaces)
      .setFaceLandmarkType(Lucernova::ALG_ACC_TYPE_32)
      .getFaceLandmarkType(type)
      .setFaceRollType(Lucernova::FACE_ROLL_TYPE_2, true)
      .getFaceRollType(roll, async)
      .setFaceboxAdjustType(Lucernova::FACEBOX_ADJUST_TYPE_1)
      .setFaceLandmarkTypeStrategy(strategy)
      .setResourcePath("/opt/models/")
      .getResourcePath(path);
  IVector<int> read;
  config.getFaceLandmarkTypeStrategy(read);
  // The strategy is read in two ways, into a vector from the original and through a pointer from
  // the copy, so the copy has to hold both entries itself. The pointer is used only while copy is
  // alive.
  const Lucernova::FaceScheduleConfig copy(config);
  const IVector<int>* stored = copy.getFaceLandmarkTypeStrategy();
  Check(maxFaces == 3 && type == Lucernova::ALG_ACC_TYPE_32 &&
            roll == Lucernova::FACE_ROLL_TYPE_2 && async && read.size() == 2 && read[1] == 32 &&
            stored != nullptr && stored->size() == 2 && std::strcmp(path.c_str(), "/opt/models/") == 0,
        "FaceScheduleConfig");
}

// The face detector and tracker: their own schedules, detection before initialize (no
// faces, -1), initialize without resources, then RGBA and P010 frames, and the teardown in
// the background.
template <typename FaceAnalysis>
void TouchFaceAnalysis(FaceAnalysis& analysis, const char* name) {
  const std::string what = name;
  int maxFaces = 0;
  // The limit is set through one getScheduleConfig() call and read again through a second one.
  // Both must give 2, so the accessor has to hand out the analysis object's own configuration; a
  // copy would lose the change.
  analysis.getScheduleConfig().setMaxFaceCount(2).getMaxFaceCount(maxFaces);
  int readBack = 0;
  analysis.getScheduleConfig().getMaxFaceCount(readBack);
  Check(maxFaces == 2 && readBack == 2, (what + " schedule").c_str());
  std::vector<unsigned char> pixels;
  const Image frame = Pattern(pixels);
  Lucernova::FaceFeatures faces;
  // One face is entered beforehand so that a count of 0 afterwards shows that the refused call
  // cleared the result.
  faces.setFaceCount(1);
  Check(analysis.detect(frame, faces) == -1 && faces.getFaceCount() == 0,
        (what + " detects before initialize").c_str());
  (void)analysis.initialize();  // without resources the result depends on the build
  (void)analysis.detect(frame, faces);
  // Rows of 8 16-bit samples: the default P010 stride would be 256 bytes.
  std::vector<unsigned char> luma(2 * 8 * 6, 0), chroma(2 * 8 * 3, 0);
  // The strides are given explicitly as 8 samples * 2 bytes = 16. Six luma rows then take 96 bytes
  // and three chroma rows 48, exactly the two buffers. With the default of 256 the rows would run
  // far past their ends.
  const Image p010 = Image::create_p010(8, 6, luma.data(), chroma.data(), 1, 16, 16);
  (void)analysis.detect(p010, faces);
}

void TouchFaceDetector() {
  Lucernova::FaceDetector detector;
  TouchFaceAnalysis(detector, "FaceDetector");
}

void TouchFaceTracker() {
  Lucernova::FaceTracker tracker;
  TouchFaceAnalysis(tracker, "FaceTracker");
  // The tracker has already been through initialize and two frames here, so this covers a reset in
  // use, followed by one more frame.
  tracker.reset();
  Lucernova::FaceFeatures faces;
  std::vector<unsigned char> pixels;
  (void)tracker.detect(Pattern(pixels), faces);
}

void TouchTimeUtils() {
  const float start = Lucernova::TimeUtils::GetTickTimer();
  Lucernova::TimeUtils::msleep(2);
  { Lucernova::AutoPrintTimer timer("consumer"); }
  std::printf("\n");
  // The sleep lasts 2 ms and the timer has to advance by at least 1, which leaves room for
  // rounding. There is no upper limit, so a busy machine does not fail the check.
  Check(Lucernova::TimeUtils::GetTickTimer() >= start + 1.0f, "TimeUtils");
  // The binding depends on the machine; the calls must link and return.
  (void)Lucernova::set_cpu_enable(255);
  (void)Lucernova::init_trace();
  Check(Lucernova::get_cpu_powersave() >= 0, "get_cpu_powersave");
}

// The renderer enumerations: one name of each, with the numbers that travel as integers.
void TouchRendererEnums() {
  const Lucernova::ParameterFlag flag = Lucernova::kParameterFlag_FaceRetouch;
  const Lucernova::EffectIndex slot = Lucernova::kEffectIndex_Rule;
  const Lucernova::TextureType texture = Lucernova::kTextureType_RGB10A2;
  const Lucernova::AIEffectType effect = Lucernova::kAIEffectType_E2EacneLight;
  const Lucernova::HardwareAccelerationType acceleration = Lucernova::kHardwareAccelerationType_GPU;
  const Lucernova::LucernovaErrorCode refused = Lucernova::kLucernovaErrorCode_NonFiniteValue;
  // The values are compared with plain integers because callers pass them as such, so renumbering
  // an entry fails here. The size checks hold three of the enumerations to 4 bytes for the same
  // reason.
  Check(flag == 1 && slot == 65 && texture == 4 && effect == 100 && acceleration == 1 &&
            refused == -1002 && Lucernova::kParameterFlag_UniqueSlider == 20000 &&
            sizeof(flag) == 4 && sizeof(acceleration) == 4 && sizeof(refused) == 4,
        "RendererEnums");
}

// The preview renderer before Initialize (each form reports it), its settings and
// parameters, then Initialize on a context of its own and the release in the background.
void TouchPrismoraPreview() {
  Lucernova::PrismoraPreview preview;
  // A null resource path must be accepted, and each setter returns the object so that the calls
  // can be chained.
  preview.SetResourcesPath(nullptr)
      .SetEnableStandaloneThread(false)
      .SetEnableAIEffect(Lucernova::kAIEffectType_E2EacneLight, false)
      .SetUseInnerEGLEnv(true);
  Check(preview.LoadRetouchConfig(1) == -1, "PrismoraPreview LoadRetouchConfig");
  // Parameters can be stored before Initialize, and 0.5 is exact in float, so it must come back
  // unchanged.
  Check(preview.SetEffectParamsValue(Lucernova::kParameterFlag_FaceRetouch, 0.5f) == 0 &&
            preview.GetEffectParamsValue(Lucernova::kParameterFlag_FaceRetouch) == 0.5f,
        "PrismoraPreview parameter round trip");
  // A refused value must leave the previous 0.5 in place. Had the NaN been stored, the second
  // comparison would fail, because NaN equals nothing.
  Check(preview.SetEffectParamsValue(Lucernova::kParameterFlag_FaceRetouch, std::nanf("")) ==
                Lucernova::kLucernovaErrorCode_NonFiniteValue &&
            preview.GetEffectParamsValue(Lucernova::kParameterFlag_FaceRetouch) == 0.5f,
        "PrismoraPreview refuses a NaN strength");
  Check(preview.LoadEffectConfig(Lucernova::kEffectIndex_FaceRetouch, nullptr) == 0 &&
            preview.UnloadEffectConfig(Lucernova::kEffectIndex_FaceRetouch) == 0 &&
            preview.ResetEffectParams() == 0 && preview.SetFrameInfo(Lucernova::FrameInfo()) == 0,
        "PrismoraPreview configuration calls");
  preview.RefreshEffectConfig();

  std::vector<unsigned char> pixels;
  Image input = Pattern(pixels);
  Image output = input.clone();
  Lucernova::FaceFeatures faces;
  // The code that the draw forms have to return while the renderer is not initialised.
  const int kNotInitialised = -2000;
  // Four overloads are covered: image to image, image to texture, texture to texture, and textures
  // with a second plane. The texture numbers are made up, so these calls belong before Initialize,
  // where the frame is refused.
  Check(preview.DrawTexture(&input, &output, &faces) == kNotInitialised &&
            preview.DrawTexture(&input, 1, Lucernova::kTextureType_RGBA, &faces) ==
                kNotInitialised &&
            preview.DrawTexture(1, Lucernova::kTextureType_RGBA, 2, Lucernova::kTextureType_RGBA,
                                8, 6, 1, &faces, nullptr) == kNotInitialised &&
            preview.DrawTexture(1, Lucernova::kTextureType_NV21, 3, 2,
                                Lucernova::kTextureType_NV21, 4, 8, 6, 1, &faces,
                                nullptr) == kNotInitialised,
        "PrismoraPreview frames before Initialize");
  // Both buffers are null and their descriptions all zero, so no real hardware buffer is needed.
  AHardwareBuffer_Desc desc{};
  const int buffer = preview.DrawTexture(nullptr, desc, Lucernova::kTextureType_NV21, nullptr,
                                         desc, Lucernova::kTextureType_NV21, 1, &faces, nullptr);
  // The exact code is left open: it has to be negative, but neither -2 nor -1001.
  Check(buffer < 0 && buffer != -2 && buffer != -1001, "PrismoraPreview buffer frame refused");
  Lucernova::IString packet;
  Check(preview.GetAIEffectPacket(packet) == 0 && packet.empty(),
        "PrismoraPreview AI effect packet before any frame");
  Check(preview.SaveBinary(std::string("/nonexistent-lucernova-export/")) == 0,
        "PrismoraPreview SaveBinary before Initialize");

  (void)preview.Initialize();  // without resources the result depends on the machine
  preview.Release();
}

// The capture renderer: the device calls without an object, the settings and parameters,
// then each capture form before Initialize (the image form hands the source back), and
// Initialize on a context of its own with the release in the background.
void TouchPrismoraImage() {
  // The call is repeated to show that a second one also succeeds. The success value is 1, whereas
  // DeInitDevice at the end of the section returns 0.
  Check(Lucernova::PrismoraImage::InitDevice() == 1 && Lucernova::PrismoraImage::InitDevice() == 1,
        "PrismoraImage InitDevice");
  Lucernova::PrismoraImage capture;
  capture.SetResourcesPath(nullptr)
      .SetUseInnerSkinDetect(false)
      .SetEnableE2EAcne(false)
      .SetEnableAIEffect(Lucernova::kAIEffectType_E2EacneLight, false)
      .SetHardwareAccelerationType(Lucernova::kAIEffectType_E2EacneLight,
                                   Lucernova::kHardwareAccelerationType_CPU)
      .SetUseInnerEGLEnv(true);
  Check(capture.LoadRetouchConfig(1) == -1, "PrismoraImage LoadRetouchConfig");
  Check(capture.SetEffectParamsValue(Lucernova::kParameterFlag_FaceRetouch, 0.5f) == 0 &&
            capture.GetEffectParamsValue(Lucernova::kParameterFlag_FaceRetouch) == 0.5f,
        "PrismoraImage parameter round trip");
  // As with NaN in the preview, an infinite value is refused and the stored 0.5 survives.
  Check(capture.SetEffectParamsValue(Lucernova::kParameterFlag_FaceRetouch, -INFINITY) ==
                Lucernova::kLucernovaErrorCode_NonFiniteValue &&
            capture.GetEffectParamsValue(Lucernova::kParameterFlag_FaceRetouch) == 0.5f,
        "PrismoraImage refuses an infinite strength");
  const int kNotInitialised = -2000;
  // The answers differ from the preview's: loading, unloading and setting frame information report
  // that the renderer is not initialised, where the preview returns 0. Resetting the parameters
  // succeeds in both.
  Check(capture.LoadEffectConfig(Lucernova::kEffectIndex_FaceRetouch, nullptr) == kNotInitialised &&
            capture.UnloadEffectConfig(Lucernova::kEffectIndex_FaceRetouch) == kNotInitialised &&
            capture.ResetEffectParams() == 0 &&
            capture.SetFrameInfo(Lucernova::FrameInfo()) == kNotInitialised,
        "PrismoraImage configuration calls");
  capture.RefreshEffectConfig();

  std::vector<unsigned char> pixels;
  Image source = Pattern(pixels);
  Image destination(source.width, source.height, Image::kImageFormat_RGBA, 1);
  // The destination is cleared first, so it can match the source only if the call copied the
  // pixels. The pattern's alpha of 255 rules out an accidental match with zeros.
  std::memset(destination.plane0, 0, static_cast<size_t>(destination.stride0) * source.height);
  Lucernova::FaceFeatures faces;
  // Two results are expected together: the error code, and a destination that holds the source
  // image. A caller that ignores the code still gets a usable picture.
  Check(capture.RunCaptureImage(&source, &destination, &faces, nullptr) == kNotInitialised &&
            std::memcmp(destination.plane0, source.plane0, pixels.size()) == 0,
        "PrismoraImage image capture before Initialize hands the source back");
  Check(
      capture.RunCaptureImage(&destination, &faces, nullptr) == kNotInitialised &&
          capture.RunCaptureImage(1, Lucernova::kTextureType_RGBA, 2, Lucernova::kTextureType_RGBA,
                                  8, 6, 1, &faces, nullptr) == kNotInitialised,
      "PrismoraImage captures before Initialize");
  AHardwareBuffer_Desc desc{};
  Check(
      capture.RunCaptureImage(nullptr, desc, Lucernova::kTextureType_NV21, nullptr, desc,
                              Lucernova::kTextureType_NV21, 1, &faces, nullptr) == kNotInitialised,
      "PrismoraImage buffer capture before Initialize");
  // Four floats per map are enough for the 2 x 2 grid requested below.
  std::vector<float> mapX(4, 0.0f);
  std::vector<float> mapY(4, 0.0f);
  Lucernova::IVector<unsigned char> vectorX;
  Lucernova::IVector<unsigned char> vectorY;
  std::vector<unsigned char> faceLiftPacket(64, 0);
  int faceLiftSize = static_cast<int>(faceLiftPacket.size());
  // The three output forms, float arrays, byte vectors and a packed buffer, all return -1 even
  // when their outputs are valid. RunFaceLiftImage differs and returns 0.
  Check(capture.GetFaceLiftMapping(nullptr, mapY.data(), 2, 2, 1, 2, 2, true) == -1 &&
            capture.GetFaceLiftMapping(mapX.data(), mapY.data(), 2, 2, 1, 2, 2, true) == -1 &&
            capture.GetFaceLiftMapping(vectorX, vectorY, 2, 2, 1, 2, 2, true) == -1 &&
            capture.GetFaceLiftMapping(faceLiftPacket.data(), faceLiftSize, 2, 2, 1, 2, 2,
                                       true) == -1 &&
            capture.RunFaceLiftImage(faceLiftPacket.data(), 0, 0, true, &destination,
                                     &destination) == 0,
        "PrismoraImage face-lift rows before Initialize");
  Check(capture.SaveBinary(std::string("/nonexistent-lucernova-export/")) == 0,
        "PrismoraImage SaveBinary before Initialize");

  (void)capture.Initialize();  // without resources the result depends on the machine
  // The object is released before the device calls are closed below.
  capture.Release();
  Check(Lucernova::PrismoraImage::DeInitDevice() == 0, "PrismoraImage DeInitDevice");
}

// The capture fusion renderer: the device calls, the settings, the calls before Initialize
// (the image form hands the source back, a missing face-lift output is refused), then
// Initialize without a configuration file on a context of its own.
void TouchPrismoraImageFusion() {
  Check(Lucernova::PrismoraImageFusion::InitDevice() == 1, "PrismoraImageFusion InitDevice");
  Lucernova::PrismoraImageFusion fusion;
  fusion.SetResourcesPath(nullptr)
      .SetConfigFile(nullptr)
      .SetEnableBindiMask(true)
      .SetUseFullSizeFaceBox(true)
      .SetUseInnerEGLEnv(true);
  const int kNotInitialised = -2000;
  // Strengths and their reset are accepted before Initialize, with the same refusal of infinite
  // values, while loading, unloading and frame information are not.
  Check(fusion.LoadEffectConfig(Lucernova::kEffectIndex_FaceRetouch, nullptr) == kNotInitialised &&
            fusion.UnloadEffectConfig(Lucernova::kEffectIndex_FaceRetouch) == kNotInitialised &&
            fusion.SetFrameInfo(Lucernova::FrameInfo()) == kNotInitialised &&
            fusion.SetEffectParamsValue(Lucernova::kParameterFlag_FaceRetouch, 0.5f) == 0 &&
            fusion.SetEffectParamsValue(Lucernova::kParameterFlag_FaceRetouch, INFINITY) ==
                Lucernova::kLucernovaErrorCode_NonFiniteValue &&
            fusion.ResetEffectParams() == 0,
        "PrismoraImageFusion configuration calls");
  fusion.RefreshEffectConfig();

  std::vector<unsigned char> pixels;
  Image source = Pattern(pixels);
  Image destination(source.width, source.height, Image::kImageFormat_RGBA, 1);
  // Cleared for the same reason as in TouchPrismoraImage: the comparison below must not pass on
  // leftover bytes.
  std::memset(destination.plane0, 0, static_cast<size_t>(destination.stride0) * source.height);
  Lucernova::FaceFeatures faces;
  Check(fusion.RunCaptureImage(&source, &destination, &faces) == kNotInitialised &&
            std::memcmp(destination.plane0, source.plane0, pixels.size()) == 0,
        "PrismoraImageFusion image capture before Initialize hands the source back");
  AHardwareBuffer_Desc desc{};
  Check(fusion.RunCaptureImage(&destination, &faces) == kNotInitialised &&
            fusion.RunCaptureImage(nullptr, desc, Lucernova::kTextureType_NV21, nullptr, desc,
                                   Lucernova::kTextureType_NV21, 1, &faces) == kNotInitialised,
        "PrismoraImageFusion captures before Initialize");
  (void)fusion.RunCaptureImage(1, Lucernova::kTextureType_RGBA, 2, Lucernova::kTextureType_RGBA, 8,
                               6, 1, &faces);
  int size = 0;
  float map = 0.0f;
  // Both forms get a null output and must return -1. The variables map and size only fill the
  // remaining arguments.
  Check(fusion.GetFaceLiftMapping(nullptr, &map, 4, 4, 1, 8, 8, true) == -1 &&
            fusion.GetFaceLiftMapping(nullptr, size, 4, 4, 1, 8, 8, true) == -1,
        "PrismoraImageFusion face-lift maps without an output");
  (void)fusion.RunFaceLiftImage(nullptr, 0, 0, false, &source, &destination);
  fusion.SaveBinary(Lucernova::IString(""));

  (void)fusion.Initialize();  // without resources the result depends on the machine
  fusion.Release();
  Check(Lucernova::PrismoraImageFusion::DeInitDevice() == 0, "PrismoraImageFusion DeInitDevice");
}

void TouchPrismoraPreviewFusion() {
  Lucernova::PrismoraPreviewFusion fusion;
  // This is the one renderer here that is told not to use an inner EGL environment; the other
  // three sections pass true.
  fusion.SetResourcesPath(nullptr).SetConfigFile(nullptr).SetUseInnerEGLEnv(false);
  const int kNotInitialised = -2000;
  // Stricter than the capture fusion: setting a strength and resetting the parameters also report
  // that the renderer is not initialised, where PrismoraImageFusion returns 0.
  Check(fusion.LoadEffectConfig(Lucernova::kEffectIndex_FaceRetouch, nullptr) == kNotInitialised &&
            fusion.UnloadEffectConfig(Lucernova::kEffectIndex_FaceRetouch) == kNotInitialised &&
            fusion.SetFrameInfo(Lucernova::FrameInfo()) == kNotInitialised &&
            fusion.SetEffectParamsValue(Lucernova::kParameterFlag_FaceRetouch, 0.5f) ==
                kNotInitialised &&
            fusion.ResetEffectParams() == kNotInitialised,
        "PrismoraPreviewFusion calls before Initialize");
  fusion.RefreshEffectConfig();
  std::vector<unsigned char> pixels;
  Image source = Pattern(pixels);
  Image destination(source.width, source.height, Image::kImageFormat_RGBA, 1);
  Lucernova::FaceFeatures faces;
  AHardwareBuffer_Desc desc{};
  // Image, texture, two-plane texture and hardware buffer forms must all give the same code. Null
  // buffers and invented texture numbers are enough, since the frame is refused.
  Check(fusion.DrawTexture(&source, &destination, &faces) == kNotInitialised &&
            fusion.DrawTexture(1, Lucernova::kTextureType_RGBA, 2, Lucernova::kTextureType_RGBA, 8,
                               6, 1, &faces, nullptr) == kNotInitialised &&
            fusion.DrawTexture(1, Lucernova::kTextureType_RGBA, 0, 2, Lucernova::kTextureType_RGBA,
                               0, 8, 6, 1, &faces, nullptr) == kNotInitialised &&
            fusion.DrawTexture(nullptr, desc, Lucernova::kTextureType_RGBA, nullptr, desc,
                               Lucernova::kTextureType_RGBA, 1, &faces,
                               nullptr) == kNotInitialised,
        "PrismoraPreviewFusion draws before Initialize");
  // These calls have no checked result; they are here so that their symbols have to link and the
  // calls return before Initialize.
  fusion.Reset();
  fusion.SaveBinary(Lucernova::IString(""));
  fusion.SetThreadPriority(0);
  (void)fusion.Initialize();  // without resources the result depends on the machine
  fusion.Release();
}

}  // namespace

int main() {
  // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
  // pointer to a literal. The final name is in it only after the call, which is why dir is built
  // afterwards.
  char pattern[] = "/tmp/lucernova-consumer-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = pattern;
  // The sections share the failure counter and, where they write files, the directory. The order
  // matters for TouchVersion, which sets the global resource path before the detector, tracker and
  // renderer sections try to initialise.
  TouchVectors();
  TouchString();
  TouchImage();
  TouchImageUtils();
  TouchImageCodecs(dir);
  TouchFaceFeatures(dir);
  TouchLipsMask();
  TouchIFramesUtils(dir);
  TouchICCWriteUtils(dir);
  TouchGL();
  TouchFileManager();
  TouchVersion(dir);
  TouchFrameInfo();
  TouchFaceScheduleConfig();
  TouchFaceDetector();
  TouchFaceTracker();
  TouchTimeUtils();
  TouchRendererEnums();
  TouchPrismoraPreview();
  TouchPrismoraImage();
  TouchPrismoraImageFusion();
  TouchPrismoraPreviewFusion();
  // Removed after the last section, because the resource path set in TouchVersion points inside
  // it.
  std::filesystem::remove_all(dir);
  std::printf("%s\n", g_failures == 0 ? "consumer ok" : "consumer FAILED");
  // The exit status lets a calling script see a failure without reading the output.
  return g_failures == 0 ? 0 : 1;
}
