// GL_EXT_YUV_target over RGB backings: the YUV codec of the hardware-buffer import, the
// program-source rewrite and the glShaderSource stand-in that applies it.

#include "lv_platform/YuvTarget.h"

#include <GLES3/gl32.h>
#include <android/log.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "GLDriver.h"

namespace {

constexpr const char* kTag = "YuvTarget";
constexpr const char* kExtension = "GL_EXT_YUV_target";

// ---- the fixed conversion (full-range BT.601, chroma centred on 0.5) ---------------------

constexpr float kKr = 0.299f;
constexpr float kKb = 0.114f;
constexpr float kKg = 1.0f - kKr - kKb;

// Red and blue follow directly from the colour differences; green is then solved from the luma
// equation, so it has to come last. For y = 1 and both chroma values at 0.5, r and b are 1 and
// green is (1 - 0.299 - 0.114) / 0.587 = 1. Results are not clamped, and the fourth float of a
// pixel is left alone.
void YuvToRgb(float y, float cb, float cr, float* rgb) {
  const float r = y + (2.0f - 2.0f * kKr) * (cr - 0.5f);
  const float b = y + (2.0f - 2.0f * kKb) * (cb - 0.5f);
  rgb[0] = r;
  rgb[1] = (y - kKr * r - kKb * b) / kKg;
  rgb[2] = b;
}

// Chroma from colour differences (B - Y = kr (B - R) + kg (B - G)), so that a grey pixel
// has a chroma of exactly 0.5 and packs to the centre code, whatever the rounding.
float LumaOf(const float* rgb) { return kKr * rgb[0] + kKg * rgb[1] + kKb * rgb[2]; }
// The divisor scales the difference to -0.5..0.5 for colours in 0..1: pure blue gives (0.299 +
// 0.587) / 1.772 + 0.5 = 1.0.
float CbOf(const float* rgb) {
  return (kKr * (rgb[2] - rgb[0]) + kKg * (rgb[2] - rgb[1])) / (2.0f - 2.0f * kKb) + 0.5f;
}
float CrOf(const float* rgb) {
  return (kKg * (rgb[0] - rgb[1]) + kKb * (rgb[0] - rgb[2])) / (2.0f - 2.0f * kKr) + 0.5f;
}

// ---- samples of the planes ----------------------------------------------------------------

// 8-bit samples, or 16-bit little-endian ones holding a 10-bit code in the high bits.
struct SampleFormat {
  uint32_t bytes;
  float maxCode;
};

// Any size other than 2 is taken as 8-bit, so callers run YuvLayoutFits first, which admits only 1
// and 2.
SampleFormat FormatOf(const lv_platform::HardwareBufferLayout& layout) {
  return layout.bytesPerPixel == 2 ? SampleFormat{2, 1023.0f} : SampleFormat{1, 255.0f};
}

float LoadSample(const uint8_t* p, const SampleFormat& f) {
  if (f.bytes == 1) return static_cast<float>(p[0]) / f.maxCode;
  // The bytes are combined by hand, which works at any alignment and byte order. Bytes 0x00 0x80
  // give the word 0x8000, and shifting out the six low bits leaves code 512 of 1023.
  const uint32_t word = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
  return static_cast<float>(word >> 6) / f.maxCode;
}

// Nearest code of a value in 0..1; out of range and NaN clamp.
uint32_t Quantize(float value, float maxCode) {
  // The negated comparison is what catches NaN, for which every ordered comparison is false; value
  // <= 0 would let it through to the integer cast. Within the range, 0.5 becomes code 128 for 255
  // and code 512 for 1023.
  if (!(value > 0.0f)) return 0;
  if (value >= 1.0f) return static_cast<uint32_t>(maxCode);
  return static_cast<uint32_t>(value * maxCode + 0.5f);
}

void StoreSample(uint8_t* p, float value, const SampleFormat& f) {
  const uint32_t code = Quantize(value, f.maxCode);
  if (f.bytes == 1) {
    p[0] = static_cast<uint8_t>(code);
    return;
  }
  const uint32_t word = code << 6;
  p[0] = static_cast<uint8_t>(word & 0xffu);
  p[1] = static_cast<uint8_t>(word >> 8);
}

// The planes a YUV buffer of `desc` needs lie inside its memory.
bool YuvLayoutFits(const AHardwareBuffer_Desc& desc,
                   const lv_platform::HardwareBufferLayout& layout) {
  // Zero sizes must be refused here because the subtractions of 1 from rows and columns below
  // would wrap around.
  if (layout.data == nullptr || layout.planeCount < 3 || desc.width == 0 || desc.height == 0 ||
      (layout.bytesPerPixel != 1 && layout.bytesPerPixel != 2)) {
    return false;
  }
  for (uint32_t i = 0; i < 3; ++i) {
    const auto& plane = layout.planes[i];
    // Chroma planes are halved in both directions and rounded up, so a 5x3 image needs 3x2 chroma
    // samples.
    const uint64_t columns = i == 0 ? desc.width : (desc.width + 1) / 2;
    const uint64_t rows = i == 0 ? desc.height : (desc.height + 1) / 2;
    if (plane.pixelStride < layout.bytesPerPixel) return false;
    // This is the offset just past the last sample, so the last row need not be padded to its full
    // stride. A 4x4 plane of 8-bit samples at offset 0, with a row stride of 64 and a pixel stride
    // of 1, needs 3 * 64 + 3 + 1 = 196 bytes. The 64-bit rows and columns keep the products from
    // wrapping at 32 bits.
    const uint64_t last = plane.offset + (rows - 1) * plane.rowStride +
                          (columns - 1) * plane.pixelStride + layout.bytesPerPixel;
    if (last > layout.size) return false;
  }
  return true;
}

// Does no bounds check of its own: the plane, column and row must lie within what YuvLayoutFits
// accepted. The pixel stride may exceed the sample size, which lets the two chroma planes
// interleave in one memory area.
uint8_t* SampleAt(const lv_platform::HardwareBufferLayout& layout, uint32_t plane, uint32_t column,
                  uint32_t row) {
  const auto& p = layout.planes[plane];
  return layout.data + p.offset + static_cast<size_t>(row) * p.rowStride +
         static_cast<size_t>(column) * p.pixelStride;
}

// One row of pixels from its luma row and its chroma row: RGB in floats, alpha untouched.
void YuvRowToRgb(const lv_platform::HardwareBufferLayout& layout, const SampleFormat& f,
                 uint32_t row, uint32_t width, float* rgba) {
  for (uint32_t x = 0; x < width; ++x) {
    const float y = LoadSample(SampleAt(layout, 0, x, row), f);
    // Chroma is repeated, not interpolated: pixels 2 and 3 of rows 2 and 3 all read chroma column
    // 1, row 1.
    const float cb = LoadSample(SampleAt(layout, 1, x / 2, row / 2), f);
    const float cr = LoadSample(SampleAt(layout, 2, x / 2, row / 2), f);
    YuvToRgb(y, cb, cr, rgba + 4 * static_cast<size_t>(x));
  }
}

// Expands a whole buffer into tightly packed RGBA floats, with row y starting at float 4 * y *
// width. The caller provides width * height * 4 floats and sets alpha itself. If the layout is
// refused, the array keeps whatever it held.
void ToBacking(const AHardwareBuffer_Desc& desc, const lv_platform::HardwareBufferLayout& layout,
               float* rgba) {
  if (!YuvLayoutFits(desc, layout)) {
    __android_log_print(ANDROID_LOG_WARN, kTag, "%ux%u YUV buffer of format 0x%x not converted",
                        desc.width, desc.height, desc.format);
    return;
  }
  const SampleFormat f = FormatOf(layout);
  for (uint32_t y = 0; y < desc.height; ++y) {
    YuvRowToRgb(layout, f, y, desc.width, rgba + 4 * static_cast<size_t>(y) * desc.width);
  }
}

// The reverse of ToBacking: luma is written per pixel, then chroma per 2x2 block. Alpha is
// dropped, and on a refused layout the buffer's memory is not touched.
void FromBacking(const AHardwareBuffer_Desc& desc, const float* rgba,
                 const lv_platform::HardwareBufferLayout& layout) {
  if (!YuvLayoutFits(desc, layout)) {
    __android_log_print(ANDROID_LOG_WARN, kTag, "%ux%u YUV buffer of format 0x%x not packed",
                        desc.width, desc.height, desc.format);
    return;
  }
  const SampleFormat f = FormatOf(layout);
  const uint32_t width = desc.width;
  const uint32_t height = desc.height;
  auto pixel = [&](uint32_t x, uint32_t y) {
    return rgba + 4 * (static_cast<size_t>(y) * width + x);
  };
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x)
      StoreSample(SampleAt(layout, 0, x, y), LumaOf(pixel(x, y)), f);
  }
  // A block at an odd right or bottom edge averages the pixels it has.
  for (uint32_t by = 0; by < (height + 1) / 2; ++by) {
    for (uint32_t bx = 0; bx < (width + 1) / 2; ++bx) {
      float cb = 0.0f;
      float cr = 0.0f;
      int count = 0;
      // At width 5 the block bx = 2 covers column 4 only, so it averages two pixels, or one in the
      // corner when the height is odd as well. The block loops round up but never start past the
      // edge, so count is at least 1 and the divisions below are defined.
      for (uint32_t y = 2 * by; y < std::min(2 * by + 2, height); ++y) {
        for (uint32_t x = 2 * bx; x < std::min(2 * bx + 2, width); ++x) {
          cb += CbOf(pixel(x, y));
          cr += CrOf(pixel(x, y));
          ++count;
        }
      }
      StoreSample(SampleAt(layout, 1, bx, by), cb / static_cast<float>(count), f);
      StoreSample(SampleAt(layout, 2, bx, by), cr / static_cast<float>(count), f);
    }
  }
}

// ---- scanning a program source ------------------------------------------------------------

struct Token {
  // Punctuation is one character per token, so an operator such as "==" makes two tokens. The
  // rewrite only looks for single characters like brackets, commas and semicolons.
  enum Kind { kIdentifier, kNumber, kPunctuation } kind;
  size_t begin;
  size_t end;
  int braceDepth;  // before the token
};

struct Directive {
  size_t begin;  // the '#'
  size_t end;    // past the line's newline (or the end of the source)
  std::string name;
  std::vector<std::string> words;  // identifiers after the name
  int depthAfter;                  // #if nesting after the line
};

// Tokens and directives are both in source order, which the rewriter relies on when it stops at
// the first token or searches forward for the end of a block.
struct Scan {
  std::vector<Token> tokens;
  std::vector<Directive> directives;
};

bool IsIdentifierStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsIdentifierChar(char c) { return IsIdentifierStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The words of a directive line, with continuations and comments skipped.
std::vector<std::string> DirectiveWords(const std::string& s, size_t begin, size_t end) {
  std::vector<std::string> words;
  for (size_t i = begin; i < end;) {
    if (s.compare(i, 2, "//") == 0) break;
    if (s.compare(i, 2, "/*") == 0) {
      const size_t close = s.find("*/", i + 2);
      i = close == std::string::npos ? end : close + 2;
      continue;
    }
    if (IsIdentifierStart(s[i])) {
      size_t j = i;
      while (j < end && IsIdentifierChar(s[j])) ++j;
      words.push_back(s.substr(i, j - i));
      i = j;
      continue;
    }
    ++i;
  }
  return words;
}

// Splits a source into tokens and directives in one pass, without expanding macros or evaluating
// conditions, so both branches of an #if are scanned. Unclosed comments run to the end of the
// source.
Scan ScanSource(const std::string& s) {
  Scan scan;
  int braceDepth = 0;
  int ifDepth = 0;
  bool lineHasToken = false;
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const char c = s[i];
    if (c == '\n') {
      lineHasToken = false;
      ++i;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
    } else if (s.compare(i, 2, "//") == 0) {
      while (i < n && s[i] != '\n') ++i;
    } else if (s.compare(i, 2, "/*") == 0) {
      const size_t close = s.find("*/", i + 2);
      for (size_t k = i; k < (close == std::string::npos ? n : close); ++k) {
        if (s[k] == '\n') lineHasToken = false;
      }
      i = close == std::string::npos ? n : close + 2;
    } else if (c == '#' && !lineHasToken) {
      Directive d;
      d.begin = i;
      size_t j = i + 1;
      // A backslash before the newline continues the directive.
      while (j < n && !(s[j] == '\n' && !(j > 0 && s[j - 1] == '\\'))) {
        // A block comment is jumped over whole, so a newline inside it does not end the directive.
        if (s.compare(j, 2, "/*") == 0) {
          const size_t close = s.find("*/", j + 2);
          j = close == std::string::npos ? n : close + 2;
          continue;
        }
        ++j;
      }
      d.end = j < n ? j + 1 : n;
      std::vector<std::string> words = DirectiveWords(s, i + 1, j);
      if (!words.empty()) {
        d.name = words.front();
        d.words.assign(words.begin() + 1, words.end());
      }
      // An #else or #elif leaves the depth as it is, and an #endif records the depth outside its
      // block, so depthAfter is 0 once the outermost block has closed. A stray #endif cannot take
      // the depth below 0.
      if (d.name == "if" || d.name == "ifdef" || d.name == "ifndef") ++ifDepth;
      if (d.name == "endif" && ifDepth > 0) --ifDepth;
      d.depthAfter = ifDepth;
      scan.directives.push_back(d);
      i = d.end;
      lineHasToken = false;
    } else {
      Token t{Token::kPunctuation, i, i + 1, braceDepth};
      if (IsIdentifierStart(c)) {
        t.kind = Token::kIdentifier;
        while (t.end < n && IsIdentifierChar(s[t.end])) ++t.end;
      } else if (IsDigit(c) || (c == '.' && i + 1 < n && IsDigit(s[i + 1]))) {
        t.kind = Token::kNumber;
        while (t.end < n) {
          const char d = s[t.end];
          // Keeps "1e-3" as one number, while in hexadecimal "0x1E+2" the E is a digit and the
          // plus stays a separate token.
          const bool exponentSign =
              (d == '+' || d == '-') && (s[t.end - 1] == 'e' || s[t.end - 1] == 'E') &&
              s.compare(t.begin, 2, "0x") != 0 && s.compare(t.begin, 2, "0X") != 0;
          if (!IsIdentifierChar(d) && d != '.' && !exponentSign) break;
          ++t.end;
        }
      } else if (c == '{') {
        ++braceDepth;
      } else if (c == '}' && braceDepth > 0) {
        --braceDepth;
      }
      scan.tokens.push_back(t);
      lineHasToken = true;
      i = t.end;
    }
  }
  return scan;
}

// The colon is not a word, so "#extension GL_EXT_YUV_target : require" has the name "extension"
// and two words. Lines that disable the extension do not count, and the condition of a surrounding
// #if is not looked at.
bool IsYuvTargetLine(const Directive& d) {
  return d.name == "extension" && d.words.size() >= 2 && d.words[0] == kExtension &&
         d.words[1] != "disable";
}

bool EnablesExternalEssl3(const Directive& d) {
  return d.name == "extension" && d.words.size() >= 2 &&
         d.words[0] == "GL_OES_EGL_image_external_essl3" && d.words[1] != "disable";
}

// ---- the rewrite -----------------------------------------------------------------------------

// Declarations added where the extension directives end. Everything is highp by name:
// the shader's default precision is not declared yet at that point.
constexpr const char* kPrelude = R"(#define yuvCscStandardEXT int
const int itu_601 = 0;
const int itu_601_full_range = 1;
const int itu_709 = 2;
highp vec3 rgb_2_yuv(highp vec3 color, int standard) {
  highp float kr = standard == itu_709 ? 0.2126 : 0.299;
  highp float kb = standard == itu_709 ? 0.0722 : 0.114;
  highp float kg = 1.0 - kr - kb;
  highp float y = kr * color.r + kg * color.g + kb * color.b;
  highp vec2 c = vec2((kr * (color.b - color.r) + kg * (color.b - color.g)) / (2.0 - 2.0 * kb),
                      (kg * (color.r - color.g) + kb * (color.r - color.b)) / (2.0 - 2.0 * kr));
  if (standard == itu_601_full_range) return vec3(y, c + 0.5);
  return vec3((16.0 + 219.0 * y) / 255.0, (128.0 + 224.0 * c) / 255.0);
}
highp vec3 yuv_2_rgb(highp vec3 color, int standard) {
  highp float kr = standard == itu_709 ? 0.2126 : 0.299;
  highp float kb = standard == itu_709 ? 0.0722 : 0.114;
  highp float y = color.x;
  highp vec2 c = color.yz - 0.5;
  if (standard != itu_601_full_range) {
    y = (255.0 * color.x - 16.0) / 219.0;
    c = (255.0 * color.yz - 128.0) / 224.0;
  }
  highp float r = y + (2.0 - 2.0 * kr) * c.y;
  highp float b = y + (2.0 - 2.0 * kb) * c.x;
  return vec3(r, (y - kr * r - kb * b) / (1.0 - kr - kb), b);
}
highp vec4 lv_yuvTargetRaw(highp vec4 rgba) {
  return vec4(rgb_2_yuv(rgba.rgb, itu_601_full_range), rgba.a);
}
highp vec4 lv_yuvTarget_texture(samplerExternalOES s, highp vec2 p) {
  return lv_yuvTargetRaw(texture(s, p));
}
highp vec4 lv_yuvTarget_textureProj(samplerExternalOES s, highp vec3 p) {
  return lv_yuvTargetRaw(textureProj(s, p));
}
highp vec4 lv_yuvTarget_textureProj(samplerExternalOES s, highp vec4 p) {
  return lv_yuvTargetRaw(textureProj(s, p));
}
highp vec4 lv_yuvTarget_texelFetch(samplerExternalOES s, highp ivec2 p, int lod) {
  return lv_yuvTargetRaw(texelFetch(s, p, lod));
}
)";

constexpr const char* kOutputName = "lv_yuvTargetColor";
constexpr const char* kMainName = "lv_yuvTargetMain";

// Replaces the range from begin up to but not including end; an empty text deletes it. Offsets
// always refer to the original source, so edits can be collected in any order and sorted later.
struct Edit {
  size_t begin;
  size_t end;
  std::string text;
  bool operator<(const Edit& o) const { return begin != o.begin ? begin < o.begin : end < o.end; }
};

// Rewrites one source by collecting edits against its token offsets and then copying the source
// once with the edits applied. It holds the source by reference, so the string must outlive the
// object and stay unchanged, and Run is meant to be called once since the edits accumulate.
class SourceRewriter {
 public:
  explicit SourceRewriter(const std::string& source)
      : m_source(source), m_scan(ScanSource(source)) {}

  std::string Run() {
    RewriteDirectives();
    // Sampler names must be known before RewriteTokens, which uses them to tell which texture
    // calls to redirect. Apply comes last because it needs the output name and the renamed main
    // that RewriteTokens records.
    CollectY2YSamplers();
    RewriteTokens();
    return Apply();
  }

 private:
  // Returns null past the last token, so Is and IsIdentifier answer false there and lookahead such
  // as i + 3 needs no length check. Text has no such check and is called only with an index known
  // to exist.
  const Token* At(size_t i) const { return i < m_scan.tokens.size() ? &m_scan.tokens[i] : nullptr; }
  bool Is(size_t i, const char* text) const {
    const Token* t = At(i);
    return t != nullptr && m_source.compare(t->begin, t->end - t->begin, text) == 0 &&
           std::strlen(text) == t->end - t->begin;
  }
  bool IsIdentifier(size_t i) const {
    const Token* t = At(i);
    return t != nullptr && t->kind == Token::kIdentifier;
  }
  std::string Text(size_t i) const {
    const Token& t = m_scan.tokens[i];
    return m_source.substr(t.begin, t.end - t.begin);
  }

  // The extension's lines go (the essl3 external-image line takes the first one's place
  // when the source lacks it); the declarations go in after the last extension directive
  // that precedes the code, outside any #if block, followed by a #line that restores the
  // original numbering.
  void RewriteDirectives() {
    const size_t firstCode = m_scan.tokens.empty() ? m_source.size() : m_scan.tokens[0].begin;
    bool haveEssl3 = false;
    for (const Directive& d : m_scan.directives) haveEssl3 = haveEssl3 || EnablesExternalEssl3(d);
    bool replaced = false;
    const Directive* lastExtension = nullptr;
    for (const Directive& d : m_scan.directives) {
      // Directives after the first token are not considered, which keeps the insertion point ahead
      // of all code.
      if (d.begin > firstCode) break;
      if (d.name == "extension") lastExtension = &d;
      if (!IsYuvTargetLine(d)) continue;
      // One newline stands in for the removed line's own, and the essl3 line carries its own
      // newline too. Either way the line count stays the same, which the #line computed in Apply
      // depends on.
      std::string text = "\n";
      if (!haveEssl3 && !replaced) text = "#extension GL_OES_EGL_image_external_essl3 : require\n";
      replaced = true;
      // Continuation lines keep their newlines so that numbering stays.
      for (size_t k = d.begin; k + 1 < d.end; ++k) {
        if (m_source[k] == '\n') text += "\n";
      }
      m_edits.push_back({d.begin, d.end, text});
    }
    size_t insertAt = lastExtension != nullptr ? lastExtension->end : 0;
    // An insertion inside a conditional block would vanish whenever its condition is false. So
    // with "#ifdef A", an extension line and "#endif", the point moves from behind the extension
    // line to behind the #endif, the first directive with depth 0.
    if (lastExtension != nullptr && lastExtension->depthAfter > 0) {
      for (const Directive& d : m_scan.directives) {
        if (d.begin < lastExtension->begin) continue;
        if (d.depthAfter == 0) {
          insertAt = d.end;
          break;
        }
      }
    }
    // A directive at the very end may lack its newline.
    std::string prelude = insertAt > 0 && m_source[insertAt - 1] != '\n' ? "\n" : "";
    prelude += kPrelude;
    m_preludeAt = insertAt;
    m_prelude = prelude;
  }

  // Names declared with the Y2Y sampler type: uniforms (with their comma-separated
  // siblings) and function parameters.
  void CollectY2YSamplers() {
    int parenDepth = 0;
    for (size_t i = 0; i < m_scan.tokens.size(); ++i) {
      if (Is(i, "(")) ++parenDepth;
      if (Is(i, ")") && parenDepth > 0) --parenDepth;
      if (!Is(i, "__samplerExternal2DY2YEXT")) continue;
      size_t k = i + 1;
      while (IsIdentifier(k)) {
        m_y2ySamplers.insert(Text(k));
        // Inside parentheses the comma starts the next parameter, not a sibling: in
        // "(__samplerExternal2DY2YEXT s, vec2 p)" going on would record vec2 as a sampler.
        if (parenDepth > 0) break;
        ++k;
        // Steps over an array size, so in "a[2], b" both names are collected.
        if (Is(k, "[")) {
          while (At(k) != nullptr && !Is(k, "]")) ++k;
          ++k;
        }
        if (!Is(k, ",")) break;
        ++k;
      }
    }
  }

  void RewriteTokens() {
    const size_t count = m_scan.tokens.size();
    for (size_t i = 0; i < count; ++i) {
      const Token& t = m_scan.tokens[i];
      if (t.kind != Token::kIdentifier) continue;
      const std::string word = Text(i);
      if (word == "__samplerExternal2DY2YEXT") {
        // The Y2Y type becomes an ordinary external sampler, which yields RGB. The calls
        // redirected below go through prelude functions that convert the sample back to YUV, the
        // values the shader expects from this type.
        m_edits.push_back({t.begin, t.end, "samplerExternalOES"});
      } else if ((word == "texture" || word == "textureProj" || word == "texelFetch") &&
                 Is(i + 1, "(") && IsIdentifier(i + 2) && m_y2ySamplers.count(Text(i + 2)) != 0 &&
                 (Is(i + 3, ",") || Is(i + 3, "[") || Is(i + 3, ")"))) {
        m_edits.push_back({t.begin, t.end, "lv_yuvTarget_" + word});
      } else if (word == "layout" && m_yuvOutput.empty()) {
        RewriteYuvOutput(i);
      }
    }
    if (m_yuvOutput.empty()) return;
    // This needs a second pass from the start because the output declaration that triggers it may
    // come after an occurrence of main. Only brace depth 0 counts, and the name must be followed
    // by a parenthesis.
    for (size_t i = 0; i < count; ++i) {
      const Token& t = m_scan.tokens[i];
      if (t.braceDepth == 0 && Is(i, "main") && Is(i + 1, "(")) {
        m_edits.push_back({t.begin, t.end, kMainName});
        m_bMainRenamed = true;
      }
    }
  }

  // layout(... yuv ...) out <type> <name>; becomes <type> <name>; the output proper is
  // added with the declarations.
  void RewriteYuvOutput(size_t layoutIndex) {
    if (!Is(layoutIndex + 1, "(")) return;
    size_t k = layoutIndex + 2;
    bool yuv = false;
    while (At(k) != nullptr && !Is(k, ")")) {
      // The qualifier may stand anywhere in the list, as in "layout(location = 0, yuv)".
      if (Is(k, "yuv")) yuv = true;
      ++k;
    }
    if (!yuv || !Is(k + 1, "out")) return;
    const size_t outIndex = k + 1;
    std::string name;
    // The last identifier before the end, an array size or an initialiser is the name: "out highp
    // vec3 color;" passes over highp and vec3 and ends with color.
    for (size_t j = outIndex + 1; At(j) != nullptr && !Is(j, ";"); ++j) {
      if (Is(j, "[") || Is(j, "=")) break;
      if (IsIdentifier(j)) name = Text(j);
    }
    if (name.empty()) return;
    m_yuvOutput = name;
    // A non-empty name proves that a token follows "out", so the index is valid. Deleting up to
    // that token leaves "highp vec3 color;", a plain global that the shader's code can go on
    // writing to.
    m_edits.push_back({m_scan.tokens[layoutIndex].begin, m_scan.tokens[outIndex + 1].begin, ""});
  }

  std::string Apply() {
    std::sort(m_edits.begin(), m_edits.end());
    std::string out;
    out.reserve(m_source.size() + std::strlen(kPrelude) + 512);
    size_t at = 0;
    bool preludeDone = false;
    auto emitPrelude = [&]() {
      out += m_prelude;
      if (!m_yuvOutput.empty()) {
        out += "layout(location = 0) out highp vec4 ";
        out += kOutputName;
        out += ";\n";
      }
      const size_t line = 1 + static_cast<size_t>(std::count(m_source.begin(),
                                                             m_source.begin() + m_preludeAt, '\n'));
      out += "#line " + std::to_string(line) + "\n";
      preludeDone = true;
    };
    for (const Edit& e : m_edits) {
      if (e.begin < at) continue;  // overlapping edits cannot arise; keep the first
      // An edit that ends at the insertion point, such as the removed extension line, starts
      // before it and is applied first; the first edit at or behind the point triggers the
      // prelude. If there is none, the block after the loop emits it.
      if (!preludeDone && m_preludeAt <= e.begin) {
        out.append(m_source, at, m_preludeAt - at);
        at = m_preludeAt;
        emitPrelude();
      }
      out.append(m_source, at, e.begin - at);
      out += e.text;
      at = e.end;
    }
    if (!preludeDone) {
      out.append(m_source, at, m_preludeAt - at);
      at = m_preludeAt;
      emitPrelude();
    }
    out.append(m_source, at, std::string::npos);
    // The conversion sits in a new main that calls the old one, so it runs even when the shader's
    // own main returns early. The YUV value is clamped to 0..1, converted as full-range BT.601 to
    // match the codec above, and written with alpha 1.
    if (!m_yuvOutput.empty() && m_bMainRenamed) {
      out += "\nvoid main() {\n  ";
      out += kMainName;
      out += "();\n  ";
      out += kOutputName;
      out += " = vec4(yuv_2_rgb(clamp(" + m_yuvOutput +
             ".xyz, 0.0, 1.0), itu_601_full_range), 1.0);\n}\n";
    }
    return out;
  }

  const std::string& m_source;
  Scan m_scan;
  std::vector<Edit> m_edits;
  std::set<std::string> m_y2ySamplers;
  std::string m_yuvOutput;
  bool m_bMainRenamed = false;
  size_t m_preludeAt = 0;
  std::string m_prelude;
};

// The driver (or a test's override of its strings) lists the extension.
bool DriverHasYuvTarget() {
  const GLubyte* list = glGetString(GL_EXTENSIONS);
  if (list == nullptr) return false;
  const std::string extensions(reinterpret_cast<const char*>(list));
  const size_t length = std::strlen(kExtension);
  for (size_t at = extensions.find(kExtension); at != std::string::npos;
       at = extensions.find(kExtension, at + 1)) {
    const bool startOk = at == 0 || extensions[at - 1] == ' ';
    const size_t after = at + length;
    const bool endOk = after == extensions.size() || extensions[after] == ' ';
    if (startOk && endOk) return true;
  }
  return false;
}

}  // namespace

namespace lv_platform {

bool UsesYuvTarget(const std::string& source) {
  // A cheap search spares most sources the scan; the scan then rules out a name that appears only
  // in a comment or in a disabling line.
  if (source.find(kExtension) == std::string::npos) return false;
  const Scan scan = ScanSource(source);
  return std::any_of(scan.directives.begin(), scan.directives.end(), IsYuvTargetLine);
}

// Rewrites whether or not the driver has the extension; that check belongs to glShaderSource
// alone.
std::string RewriteYuvTargetSource(const std::string& source) {
  if (!UsesYuvTarget(source)) return source;
  return SourceRewriter(source).Run();
}

HardwareBufferYuvCodec YuvTargetCodec() {
  HardwareBufferYuvCodec codec;
  codec.toBacking = ToBacking;
  codec.fromBacking = FromBacking;
  return codec;
}

}  // namespace lv_platform

// Every program of the process passes here: a source that enables the extension is
// rewritten when the driver lacks it; anything else, malformed calls included, goes to the
// driver as it came.
void GL_APIENTRY glShaderSource(GLuint shader, GLsizei count, const GLchar* const* string,
                                const GLint* length) {
  // Looked up once, at the first call, and kept for the life of the process; if the lookup fails,
  // every call returns without effect.
  static const auto real =
      reinterpret_cast<decltype(&::glShaderSource)>(lv_platform::DriverGLESProc("glShaderSource"));
  if (real == nullptr) return;
  if (count > 0 && string != nullptr) {
    // The pieces are joined because a directive or name may be split across them.
    std::string joined;
    bool complete = true;
    for (GLsizei i = 0; i < count; ++i) {
      if (string[i] == nullptr) {
        complete = false;
        break;
      }
      // A negative length marks a null-terminated piece, as does a null length array.
      const size_t size = length != nullptr && length[i] >= 0 ? static_cast<size_t>(length[i])
                                                              : std::strlen(string[i]);
      joined.append(string[i], size);
    }
    // The driver is asked last, so only sources that enable the extension pay for the query.
    if (complete && lv_platform::UsesYuvTarget(joined) && !DriverHasYuvTarget()) {
      const std::string rewritten = SourceRewriter(joined).Run();
      const GLchar* text = rewritten.c_str();
      const GLint size = static_cast<GLint>(rewritten.size());
      // GL copies the text during the call, so the local string may be destroyed afterwards.
      real(shader, 1, &text, &size);
      return;
    }
  }
  real(shader, count, string, length);
}
