#include "core/FaceListFile.h"

#include <sys/types.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "config/log/Log.h"

namespace LVAI {

namespace {

constexpr const char* kTag = "KelAI";

// The smallest face block: scalars and box (32), eleven empty matrix blocks (176), the
// face-parsing byte, an empty visibility block (16), the 3D byte, the pose (12), the
// attribute count (8), attributeState, an empty image block (28) and the mouth-mask
// transform with the stage flags (28).
constexpr uint64_t kMinFaceBlockBytes = 306;
constexpr uint64_t kImageHeaderBytes = 7 * 4;
constexpr uint64_t kAttributeEntryBytes = 8;
constexpr uint64_t kMaxDimension = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
constexpr int kStoredPointSets = 10;

// ---- Writing

class Writer {
 public:
  explicit Writer(std::FILE* stream) : m_pStream(stream) {}

  void Bytes(const void* data, std::size_t size) {
    if (!m_bOk || size == 0) return;
    if (std::fwrite(data, 1, size, m_pStream) != size) m_bOk = false;
  }
  template <typename T>
  void Value(T value) {
    Bytes(&value, sizeof(value));
  }
  void Matrix(uint64_t rows, uint64_t cols, const float* data) {
    Value(rows);
    Value(cols);
    Bytes(data, static_cast<std::size_t>(rows * cols) * sizeof(float));
  }
  void ImageBlock(const Image& image) {
    const int32_t header[7] = {image.stride0, image.stride1, image.stride2,    image.width,
                               image.height,  image.format,  image.orientation};
    Bytes(header, sizeof(header));
    if (image.empty() || image.plane0 == nullptr) return;
    Bytes(image.plane0,
          static_cast<std::size_t>(static_cast<int64_t>(image.height) * image.stride0));
  }
  bool ok() const { return m_bOk; }

 private:
  std::FILE* m_pStream;
  bool m_bOk = true;
};

bool IsSinglePlane(const Image& image) {
  return image.stride1 == 0 && image.stride2 == 0 && image.plane1 == nullptr &&
         image.plane2 == nullptr && image.stride0 >= 0;
}

// ---- Reading

// Reads from a seekable stream and refuses every length that runs past its end, so that
// nothing is allocated for bytes the stream does not hold.
class Reader {
 public:
  explicit Reader(std::FILE* stream) : m_pStream(stream) {}

  bool Open() {
    m_nStart = ftello(m_pStream);
    if (m_nStart < 0 || fseeko(m_pStream, 0, SEEK_END) != 0) return Fail("stream is not seekable");
    const off_t end = ftello(m_pStream);
    if (end < 0 || fseeko(m_pStream, m_nStart, SEEK_SET) != 0) {
      return Fail("stream is not seekable");
    }
    m_nLeft = end > m_nStart ? static_cast<uint64_t>(end - m_nStart) : 0;
    return true;
  }
  void Rewind() { fseeko(m_pStream, m_nStart, SEEK_SET); }

  bool Bytes(void* data, uint64_t size, const char* what) {
    if (size == 0) return true;
    if (!Need(size, what)) return false;
    if (std::fread(data, 1, static_cast<std::size_t>(size), m_pStream) != size) {
      return Fail(std::string("read error in ") + what);
    }
    m_nLeft -= size;
    return true;
  }
  template <typename T>
  bool Value(T& value, const char* what) {
    return Bytes(&value, sizeof(value), what);
  }
  // A count whose items take at least `itemBytes` each, plus `reserve` bytes that must
  // still follow them.
  bool Count(uint64_t& count, uint64_t itemBytes, uint64_t reserve, const char* what) {
    if (!Value(count, what)) return false;
    const uint64_t room = m_nLeft > reserve ? m_nLeft - reserve : 0;
    if (count > room / itemBytes) {
      return Fail(std::string("stated ") + what + " " + std::to_string(count) +
                  " needs more than the " + std::to_string(m_nLeft) + " bytes left");
    }
    return true;
  }
  // Rows and columns of a matrix block whose elements the stream holds.
  bool Shape(uint64_t& rows, uint64_t& cols, const char* what) {
    if (!Value(rows, what) || !Value(cols, what)) return false;
    if (rows > kMaxDimension || cols > kMaxDimension) {
      return Fail(std::string("impossible shape of ") + what);
    }
    return Need(rows * cols * sizeof(float), what);
  }
  bool Need(uint64_t size, const char* what) {
    if (size <= m_nLeft) return true;
    return Fail(std::string("stated ") + what + " of " + std::to_string(size) +
                " bytes exceeds the " + std::to_string(m_nLeft) + " bytes left");
  }
  bool Fail(std::string message) {
    if (m_sError.empty()) m_sError = std::move(message);
    return false;
  }
  const std::string& error() const { return m_sError; }

 private:
  std::FILE* m_pStream;
  off_t m_nStart = 0;
  uint64_t m_nLeft = 0;
  std::string m_sError;
};

struct StoredFace {
  int32_t id = 0;
  int32_t trackFrameCount = 0;
  float confidence = 0.0f;
  float previousConfidence = 0.0f;
  Box4f box{};
  PointMatrix landmarks;
  std::array<PointMatrix, kStoredPointSets> pointSets;
  std::shared_ptr<FaceParsingRecord> parsing;  // null when the block holds none
  FloatVector visibility;
  bool has3D = false;
  VertexMatrix vertices;
  std::array<float, 16> matrix{};
  std::array<float, 3> euler{};
  float pitch = 0.0f;
  float yaw = 0.0f;
  float roll = 0.0f;
  std::vector<std::pair<uint32_t, float>> attributes;
  int32_t attributeState = 0;
  Image mouthMask;
  Affine6f mouthMaskTransform{};
  int32_t stageFlags = 0;
};

bool ReadPresence(Reader& in, bool& present, const char* what) {
  uint8_t flag = 0;
  if (!in.Value(flag, what)) return false;
  if (flag > 1) return in.Fail(std::string("bad ") + what + " flag " + std::to_string(flag));
  present = flag == 1;
  return true;
}

bool ReadPoints(Reader& in, PointMatrix& points, const char* what) {
  uint64_t rows = 0, cols = 0;
  if (!in.Shape(rows, cols, what)) return false;
  if (rows > 0 && cols != 2) {
    return in.Fail(std::string(what) + " has " + std::to_string(cols) + " columns, not 2");
  }
  points.resize(static_cast<Eigen::Index>(rows), static_cast<Eigen::Index>(cols));
  return in.Bytes(points.data(), rows * cols * sizeof(float), what);
}

bool ReadVector(Reader& in, FloatVector& values, const char* what) {
  uint64_t rows = 0, cols = 0;
  if (!in.Shape(rows, cols, what)) return false;
  const uint64_t count = rows * cols;
  if (count != 0 && rows != 1 && cols != 1) return in.Fail(std::string("bad shape of ") + what);
  values.resize(static_cast<Eigen::Index>(count));
  return in.Bytes(values.data(), count * sizeof(float), what);
}

bool ReadVertices(Reader& in, VertexMatrix& vertices) {
  uint64_t rows = 0, cols = 0;
  if (!in.Shape(rows, cols, "3D vertices")) return false;
  if (rows * cols == 0) {
    vertices.resize(3, 0);
    return true;
  }
  if (rows != 3) return in.Fail("3D vertices have " + std::to_string(rows) + " rows, not 3");
  vertices.resize(3, static_cast<Eigen::Index>(cols));
  return in.Bytes(vertices.data(), rows * cols * sizeof(float), "3D vertices");
}

bool ReadImage(Reader& in, Image& image, const char* what) {
  int32_t h[7];
  if (!in.Bytes(h, sizeof(h), what)) return false;
  const int32_t stride0 = h[0], stride1 = h[1], stride2 = h[2];
  const int32_t width = h[3], height = h[4], format = h[5], orientation = h[6];
  image = Image();
  if (width == 0 && height == 0) return true;
  if (stride1 != 0 || stride2 != 0) return in.Fail(std::string(what) + " has more than one plane");
  if (width < 0 || height < 0 || (width == 0) != (height == 0) || stride0 <= 0) {
    return in.Fail(std::string("bad geometry of ") + what);
  }
  const uint64_t bytes = static_cast<uint64_t>(height) * static_cast<uint64_t>(stride0);
  if (!in.Need(bytes, what)) return false;
  if (!image.create(width, height, format, orientation, stride0, 0, 0) ||
      image.stride0 != stride0 || image.plane1 != nullptr || image.plane2 != nullptr ||
      image.bitsPerPixel <= 0 ||
      static_cast<int64_t>(stride0) * 8 < static_cast<int64_t>(width) * image.bitsPerPixel) {
    image = Image();
    return in.Fail(std::string("bad layout of ") + what + " (format " + std::to_string(format) +
                   ", orientation " + std::to_string(orientation) + ")");
  }
  return in.Bytes(image.plane0, bytes, what);
}

bool ReadParsing(Reader& in, FaceParsingRecord& parsing) {
  if (!in.Value(parsing.width, "face-parsing size") ||
      !in.Value(parsing.height, "face-parsing size") ||
      !in.Bytes(parsing.matrix.data(), sizeof(float) * 6, "face-parsing matrix")) {
    return false;
  }
  uint64_t count = 0;
  if (!in.Count(count, kImageHeaderBytes, 0, "face-parsing image count")) return false;
  parsing.images.resize(static_cast<std::size_t>(count));
  for (Image& image : parsing.images) {
    if (!ReadImage(in, image, "face-parsing image")) return false;
  }
  return true;
}

bool ReadFace(Reader& in, StoredFace& face) {
  if (!in.Value(face.id, "face id") || !in.Value(face.trackFrameCount, "track count") ||
      !in.Value(face.confidence, "confidence") ||
      !in.Value(face.previousConfidence, "confidence") ||
      !in.Bytes(face.box.data(), sizeof(float) * 4, "box") ||
      !ReadPoints(in, face.landmarks, "landmarks")) {
    return false;
  }
  for (PointMatrix& set : face.pointSets) {
    if (!ReadPoints(in, set, "point set")) return false;
  }
  bool present = false;
  if (!ReadPresence(in, present, "face-parsing")) return false;
  if (present) {
    face.parsing = std::make_shared<FaceParsingRecord>();
    if (!ReadParsing(in, *face.parsing)) return false;
  }
  if (!ReadVector(in, face.visibility, "visibility")) return false;
  if (!ReadPresence(in, face.has3D, "3D face")) return false;
  if (face.has3D) {
    uint64_t rows = 0, cols = 0;
    if (!ReadVertices(in, face.vertices) || !in.Shape(rows, cols, "3D matrix")) return false;
    if (rows != 4 || cols != 4) return in.Fail("3D matrix is not 4 x 4");
    if (!in.Bytes(face.matrix.data(), sizeof(float) * 16, "3D matrix") ||
        !in.Bytes(face.euler.data(), sizeof(float) * 3, "3D angles")) {
      return false;
    }
  }
  uint64_t count = 0;
  if (!in.Value(face.pitch, "pose") || !in.Value(face.yaw, "pose") ||
      !in.Value(face.roll, "pose") ||
      !in.Count(count, kAttributeEntryBytes, 0, "attribute count")) {
    return false;
  }
  face.attributes.resize(static_cast<std::size_t>(count));
  for (auto& entry : face.attributes) {
    int32_t key = 0;
    if (!in.Value(key, "attribute") || !in.Value(entry.second, "attribute")) return false;
    entry.first = static_cast<uint32_t>(key);
  }
  return in.Value(face.attributeState, "attribute state") &&
         ReadImage(in, face.mouthMask, "mouth mask") &&
         in.Bytes(face.mouthMaskTransform.data(), sizeof(float) * 6, "mouth-mask transform") &&
         in.Value(face.stageFlags, "stage flags");
}

// Fills a record with everything but the 3D face, which is written last (without failing).
void ApplyFace(StoredFace& stored, FaceInternal& face) {
  face.id = stored.id;
  face.trackFrameCount = stored.trackFrameCount;
  face.confidence = stored.confidence;
  face.previousConfidence = stored.previousConfidence;
  face.box = stored.box;
  face.landmarks = std::move(stored.landmarks);
  for (int k = 0; k < kStoredPointSets; ++k) face.pointSets[k] = std::move(stored.pointSets[k]);
  if (stored.parsing) face.faceParsing = std::move(stored.parsing);
  face.visibility = std::move(stored.visibility);
  face.pitch = stored.pitch;
  face.yaw = stored.yaw;
  face.roll = stored.roll;
  for (const auto& entry : stored.attributes) face.attributes[entry.first] = entry.second;
  face.attributeState = stored.attributeState;
  face.mouthMask = std::move(stored.mouthMask);
  face.mouthMaskTransform = stored.mouthMaskTransform;
  face.stageFlags = stored.stageFlags;
  if (stored.has3D && !face.face3D) face.face3D = std::make_shared<Face3DRecord>();
}

void Apply3D(StoredFace& stored, Face3DRecord& record) noexcept {
  record.vertices.swap(stored.vertices);
  std::memcpy(record.matrix.data(), stored.matrix.data(), sizeof(float) * 16);
  record.pitch = stored.euler[0];
  record.yaw = stored.euler[1];
  record.roll = stored.euler[2];
}

}  // namespace

int WriteFaceList(const FaceFeaturesInternal* list, std::FILE* stream) {
  if (list == nullptr || stream == nullptr) return -1;
  for (const FaceInternal& face : list->faces) {
    bool single = IsSinglePlane(face.mouthMask);
    if (face.faceParsing) {
      for (const Image& image : face.faceParsing->images) single = single && IsSinglePlane(image);
    }
    if (!single) {
      LV_LOGE(kTag, "[%s][%d] face %d holds a multi-plane mask; nothing written", __func__,
              __LINE__, face.id);
      return -1;
    }
  }

  Writer out(stream);
  out.Value(static_cast<uint64_t>(list->faces.size()));
  for (const FaceInternal& face : list->faces) {
    out.Value(face.id);
    out.Value(face.trackFrameCount);
    out.Value(face.confidence);
    out.Value(face.previousConfidence);
    out.Bytes(face.box.data(), sizeof(float) * 4);
    out.Matrix(face.landmarks.rows(), face.landmarks.cols(), face.landmarks.data());
    for (int k = 0; k < kStoredPointSets; ++k) {
      const PointMatrix& set = face.pointSets[k];
      out.Matrix(set.rows(), set.cols(), set.data());
    }
    out.Value(static_cast<uint8_t>(face.faceParsing ? 1 : 0));
    if (face.faceParsing) {
      const FaceParsingRecord& parsing = *face.faceParsing;
      out.Value(parsing.width);
      out.Value(parsing.height);
      out.Bytes(parsing.matrix.data(), sizeof(float) * 6);
      out.Value(static_cast<uint64_t>(parsing.images.size()));
      for (const Image& image : parsing.images) out.ImageBlock(image);
    }
    out.Matrix(1, face.visibility.size(), face.visibility.data());
    out.Value(static_cast<uint8_t>(face.face3D ? 1 : 0));
    if (face.face3D) {
      const Face3DRecord& record = *face.face3D;
      out.Matrix(3, record.vertices.cols(), record.vertices.data());
      out.Matrix(4, 4, record.matrix.data());
      out.Value(record.pitch);
      out.Value(record.yaw);
      out.Value(record.roll);
    }
    out.Value(face.pitch);
    out.Value(face.yaw);
    out.Value(face.roll);
    out.Value(static_cast<uint64_t>(face.attributes.size()));
    for (const auto& entry : face.attributes) {
      out.Value(static_cast<int32_t>(entry.first));
      out.Value(entry.second);
    }
    out.Value(face.attributeState);
    out.ImageBlock(face.mouthMask);
    out.Bytes(face.mouthMaskTransform.data(), sizeof(float) * 6);
    out.Value(static_cast<int32_t>(face.stageFlags));
  }
  out.Value(list->listFlags);
  out.Value(list->listState);
  if (!out.ok()) {
    LV_LOGE(kTag, "[%s][%d] writing the face list failed", __func__, __LINE__);
    return -1;
  }
  return 0;
}

int ReadFaceList(FaceFeaturesInternal* list, std::FILE* stream) {
  if (list == nullptr || stream == nullptr) return -1;
  Reader in(stream);
  std::vector<StoredFace> stored;
  int32_t listFlags = 0;
  int32_t listState = 0;
  uint64_t count = 0;
  bool ok = in.Open() && in.Count(count, kMinFaceBlockBytes, 2 * sizeof(int32_t), "face count");
  if (ok) {
    stored.resize(static_cast<std::size_t>(count));
    for (StoredFace& face : stored) {
      if (!(ok = ReadFace(in, face))) break;
    }
  }
  ok = ok && in.Value(listFlags, "list flags") && in.Value(listState, "list state");
  if (!ok) {
    LV_LOGE(kTag, "[%s][%d] face list not read: %s", __func__, __LINE__, in.error().c_str());
    in.Rewind();
    return -1;
  }

  // Everything that can fail happens on a copy; the list changes only at the end.
  const std::size_t kept = std::min(stored.size(), list->faces.size());
  FaceVector faces(list->faces.begin(), list->faces.begin() + static_cast<std::ptrdiff_t>(kept));
  faces.resize(stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) ApplyFace(stored[i], faces[i]);
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (stored[i].has3D) Apply3D(stored[i], *faces[i].face3D);
  }
  list->faces.swap(faces);
  list->listFlags = listFlags;
  list->listState = listState;
  return 0;
}

}  // namespace LVAI
