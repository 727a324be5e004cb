/*
 * Walks the protobuf encoding of an ONNX model by hand and collects the main graph's interface. A
 * Reader is a cursor over one message, and each nested message gets its own Reader bounded by its
 * parent, so lengths are checked level by level. ReadGraph, ReadNode and ReadAttribute call one
 * another to reach tensors and sub-graphs at depth. Errors travel as ParseError exceptions up to
 * ReadOnnxGraphInfo, which turns them into its false result. The readers do not own the bytes,
 * which must outlive the walk.
 */
#include "OnnxGraphInfo.h"

#include <limits>
#include <set>
#include <stdexcept>

namespace lv_mnn {

namespace {

// Bounds the recursion and with it the stack used. The main graph is depth 0, so 16 levels of
// sub-graphs below it pass and a 17th fails.
constexpr int kMaxGraphDepth = 16;

enum WireType : uint32_t { kVarint = 0, kFixed64 = 1, kLengthDelimited = 2, kFixed32 = 5 };

// A type of its own lets the catch in ReadOnnxGraphInfo take parse failures alone; others, such as
// a failed allocation, pass through to the caller.
struct ParseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const std::string& text) { throw ParseError(text); }

// One message's bytes; offsets in errors count from the start of the model.
class Reader {
 public:
  Reader(const uint8_t* begin, size_t size, size_t base) : m_pBegin(begin), m_nSize(size), m_nBase(base) {}

  bool done() const { return m_nPos == m_nSize; }
  size_t offset() const { return m_nBase + m_nPos; }

  // Gathers seven bits per byte, lowest group first, until a byte without the top bit. The bytes
  // AC 02 give 0x2C + (2 << 7) = 300. The loop ends after ten bytes, the most a 64-bit value
  // takes, and the position is checked before each read.
  uint64_t varint() {
    uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (m_nPos >= m_nSize) Fail("varint at byte " + std::to_string(offset()) + " runs past the end");
      const uint8_t byte = m_pBegin[m_nPos++];
      value |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return value;
    }
    Fail("varint at byte " + std::to_string(offset()) + " is longer than ten bytes");
  }

  // A key holds the wire type in its low three bits and the field number above them: 0x3A is 58,
  // so field 7 with wire type 2. The range is tested on the full 64-bit key because field has
  // already been cut to 32 bits.
  void tag(uint32_t& field, uint32_t& wire) {
    const uint64_t key = varint();
    field = static_cast<uint32_t>(key >> 3);
    wire = static_cast<uint32_t>(key & 7);
    if (field == 0 || key >> 3 > std::numeric_limits<uint32_t>::max())
      Fail("bad field number at byte " + std::to_string(offset()));
  }

  // Returns a reader for the next length-delimited payload and moves this one past it at once. The
  // caller may therefore read the result partly or drop it without losing its place. The length is
  // compared while still 64 bits wide, before the cast to size_t, and the new base keeps error
  // offsets absolute.
  Reader message() {
    const size_t start = offset();
    const uint64_t length = varint();
    const size_t left = m_nSize - m_nPos;
    if (length > left)
      Fail("stated length " + std::to_string(length) + " at byte " + std::to_string(start) +
           " exceeds the " + std::to_string(left) + " bytes left");
    Reader inner(m_pBegin + m_nPos, static_cast<size_t>(length), offset());
    m_nPos += static_cast<size_t>(length);
    return inner;
  }

  std::string text() {
    Reader inner = message();
    return std::string(reinterpret_cast<const char*>(inner.m_pBegin), inner.m_nSize);
  }

  // m_nPos stays at or below m_nSize, so the difference cannot wrap.
  void fixed(size_t bytes) {
    if (m_nSize - m_nPos < bytes)
      Fail("fixed field at byte " + std::to_string(offset()) + " runs past the end");
    m_nPos += bytes;
  }

  // Steps over a field of no interest while still checking that it fits. The payload of a
  // length-delimited field is not looked into, and the group wire types 3 and 4 are refused by the
  // default case.
  void skip(uint32_t wire) {
    switch (wire) {
      case kVarint: varint(); break;
      case kFixed64: fixed(8); break;
      case kLengthDelimited: message(); break;
      case kFixed32: fixed(4); break;
      default: Fail("wire type " + std::to_string(wire) + " at byte " + std::to_string(offset()));
    }
  }

  size_t size() const { return m_nSize; }

 private:
  const uint8_t* m_pBegin;
  size_t m_nSize;
  size_t m_nBase;
  size_t m_nPos = 0;
};

void Expect(uint32_t wire, uint32_t wanted, const Reader& r) {
  if (wire != wanted) Fail("unexpected wire type " + std::to_string(wire) + " at byte " + std::to_string(r.offset()));
}

// Count of a repeated scalar field written packed or one element at a time.
void CountRepeated(Reader& r, uint32_t wire, uint32_t packedWire, uint64_t& count) {
  // A repeated field may be split over several packed runs or mixed with single elements, so the
  // count is added to rather than set. Varints must be decoded one by one to be counted, while
  // fixed-width elements follow from the length: 12 bytes of 32-bit values are 3.
  if (wire == kLengthDelimited) {
    Reader packed = r.message();
    if (packedWire == kVarint) {
      while (!packed.done()) {
        packed.varint();
        ++count;
      }
    } else {
      const size_t width = packedWire == kFixed64 ? 8 : 4;
      if (packed.size() % width != 0) Fail("packed field at byte " + std::to_string(packed.offset()) + " is not whole elements");
      count += packed.size() / width;
    }
    return;
  }
  Expect(wire, packedWire, r);
  r.skip(wire);
  ++count;
}

// Bytes per element of an ONNX data type; 0 for strings and unknown types.
uint64_t ElementBytes(uint64_t type) {
  switch (type) {
    case 2: case 3: case 9: return 1;          // uint8, int8, bool
    case 4: case 5: case 10: case 16: return 2;  // uint16, int16, float16, bfloat16
    case 1: case 6: case 12: return 4;         // float, int32, uint32
    case 7: case 11: case 13: case 14: return 8;  // int64, double, uint64, complex64
    case 15: return 16;                        // complex128
    default: return 0;
  }
}

// The typed field of TensorProto that holds a data type's values, and values per element.
uint32_t TypedField(uint64_t type, uint64_t& perElement) {
  // Complex types store two numbers per element, real and imaginary part, so three complex64
  // elements need six floats. Small integers, bool and 16-bit floats share the int32 field.
  perElement = 1;
  switch (type) {
    case 1: return 4;
    case 14: perElement = 2; return 4;
    case 2: case 3: case 4: case 5: case 6: case 9: case 10: case 16: return 5;
    case 7: return 7;
    case 11: return 10;
    case 15: perElement = 2; return 10;
    case 12: case 13: return 11;
    default: return 0;
  }
}

// A TensorProto: its data must hold exactly the elements its dimensions state.
std::string ReadTensor(Reader r) {
  const size_t start = r.offset();
  // A tensor without dimensions is a scalar, hence a product that starts at one element.
  uint64_t elements = 1, dataType = 0, dataLocation = 0;
  uint64_t rawBytes = 0;
  bool hasRaw = false;
  // Indexed directly by field number; the highest one counted here is 11.
  uint64_t typedCounts[16] = {};
  std::string name;
  while (!r.done()) {
    uint32_t field, wire;
    r.tag(field, wire);
    if (field == 1) {  // dims
      auto readDim = [&](uint64_t dim) {
        const int64_t value = static_cast<int64_t>(dim);
        if (value < 0) Fail("negative tensor dimension at byte " + std::to_string(r.offset()));
        // Dividing first keeps the product at 2^40 or less, so neither this multiplication nor the
        // later one by up to 16 bytes per element can overflow. Zero is left out to avoid dividing
        // by it, and makes the whole tensor empty.
        if (value != 0 && elements > (uint64_t(1) << 40) / static_cast<uint64_t>(value))
          Fail("tensor at byte " + std::to_string(start) + " states too many elements");
        elements *= static_cast<uint64_t>(value);
      };
      if (wire == kLengthDelimited) {
        Reader packed = r.message();
        while (!packed.done()) readDim(packed.varint());
      } else {
        Expect(wire, kVarint, r);
        readDim(r.varint());
      }
    } else if (field == 2) {
      Expect(wire, kVarint, r);
      dataType = r.varint();
    } else if (field == 8) {
      Expect(wire, kLengthDelimited, r);
      name = r.text();
    } else if (field == 9) {
      Expect(wire, kLengthDelimited, r);
      rawBytes = r.message().size();
      hasRaw = true;
    } else if (field == 14) {
      Expect(wire, kVarint, r);
      dataLocation = r.varint();
    } else if (field == 4 || field == 5) {
      CountRepeated(r, wire, field == 4 ? kFixed32 : kVarint, typedCounts[field]);
    } else if (field == 7 || field == 11) {
      CountRepeated(r, wire, kVarint, typedCounts[field]);
    } else if (field == 10) {
      CountRepeated(r, wire, kFixed64, typedCounts[field]);
    } else {
      r.skip(wire);
    }
  }
  // The checks wait until the whole message is read because protobuf fields may come in any order:
  // the data can precede the type, the dimensions or the name.
  if (dataLocation != 0) Fail("tensor " + name + " keeps its data in an external file");
  const uint64_t elementBytes = ElementBytes(dataType);
  if (elementBytes == 0) return name;  // strings and unknown types are the importer's to refuse
  // The presence of the raw field decides, not its length, so an empty raw field is right for a
  // tensor with a zero dimension and wrong for any other.
  if (hasRaw) {
    if (rawBytes != elements * elementBytes)
      Fail("tensor " + name + " at byte " + std::to_string(start) + " holds " + std::to_string(rawBytes) +
           " bytes for " + std::to_string(elements) + " elements");
    return name;
  }
  uint64_t perElement = 1;
  // Each type with a known element size also has a typed field, so the 0 that TypedField returns
  // for other types does not reach the array here. A 2x3 float tensor, for instance, must have six
  // values counted in field 4.
  const uint32_t typed = TypedField(dataType, perElement);
  if (typedCounts[typed] != elements * perElement)
    Fail("tensor " + name + " at byte " + std::to_string(start) + " holds " + std::to_string(typedCounts[typed]) +
         " values for " + std::to_string(elements) + " elements");
  return name;
}

// Descends from the value through its type, tensor type and shape to the single dimensions. A
// field with an unexpected number or wire type is skipped, not refused. The dims stay empty both
// for a scalar and for a value that states no shape.
ValueInfo ReadValueInfo(Reader r) {
  ValueInfo info;
  while (!r.done()) {
    uint32_t field, wire;
    r.tag(field, wire);
    if (field == 1 && wire == kLengthDelimited) {
      info.name = r.text();
    } else if (field == 2 && wire == kLengthDelimited) {  // TypeProto
      Reader type = r.message();
      while (!type.done()) {
        uint32_t tf, tw;
        type.tag(tf, tw);
        if (tf != 1 || tw != kLengthDelimited) {
          type.skip(tw);
          continue;
        }
        Reader tensorType = type.message();  // TypeProto.Tensor
        while (!tensorType.done()) {
          uint32_t sf, sw;
          tensorType.tag(sf, sw);
          if (sf != 2 || sw != kLengthDelimited) {
            tensorType.skip(sw);
            continue;
          }
          Reader shape = tensorType.message();  // TensorShapeProto
          while (!shape.done()) {
            uint32_t df, dw;
            shape.tag(df, dw);
            if (df != 1 || dw != kLengthDelimited) {
              shape.skip(dw);
              continue;
            }
            Reader dim = shape.message();
            // A dimension given by a symbolic name has no number, so it keeps this -1; one that is
            // negative or past int32 gets the same mark. An entry is added either way, which
            // preserves the rank.
            int64_t value = -1;
            while (!dim.done()) {
              uint32_t vf, vw;
              dim.tag(vf, vw);
              if (vf == 1 && vw == kVarint) {
                const int64_t v = static_cast<int64_t>(dim.varint());
                value = v >= 0 && v <= std::numeric_limits<int32_t>::max() ? v : -1;
              } else {
                dim.skip(vw);
              }
            }
            info.dims.push_back(value);
          }
        }
      }
    } else {
      r.skip(wire);
    }
  }
  return info;
}

// Declared ahead because graphs, nodes and attributes recurse into one another. Depth grows in
// ReadAttribute, where a sub-graph is entered.
void ReadGraph(Reader r, int depth, OnnxGraphInfo* info);

// An AttributeProto: its tensors and sub-graphs are checked as the graph's own.
void ReadAttribute(Reader r, int depth) {
  while (!r.done()) {
    uint32_t field, wire;
    r.tag(field, wire);
    if ((field == 5 || field == 10) && wire == kLengthDelimited)
      ReadTensor(r.message());
    else if ((field == 6 || field == 11) && wire == kLengthDelimited)
      ReadGraph(r.message(), depth + 1, nullptr);
    else
      r.skip(wire);
  }
}

void ReadNode(Reader r, int depth) {
  while (!r.done()) {
    uint32_t field, wire;
    r.tag(field, wire);
    if (field == 5 && wire == kLengthDelimited)
      ReadAttribute(r.message(), depth);
    else
      r.skip(wire);
  }
}

// A GraphProto; `info` is filled for the main graph only.
void ReadGraph(Reader r, int depth, OnnxGraphInfo* info) {
  if (depth > kMaxGraphDepth) Fail("sub-graphs nested deeper than " + std::to_string(kMaxGraphDepth));
  std::vector<ValueInfo> inputs, outputs;
  std::set<std::string> initializers;
  while (!r.done()) {
    uint32_t field, wire;
    r.tag(field, wire);
    // The fields handled below are all length-delimited, so this one test stands in for a wire
    // type check in each case.
    if (wire != kLengthDelimited) {
      r.skip(wire);
      continue;
    }
    switch (field) {
      case 1: ReadNode(r.message(), depth); break;
      case 5: initializers.insert(ReadTensor(r.message())); break;
      case 11: inputs.push_back(ReadValueInfo(r.message())); break;
      case 12: outputs.push_back(ReadValueInfo(r.message())); break;
      // The result is dropped; the call serves to check the bytes of the intermediate value.
      case 13: ReadValueInfo(r.message()); break;
      default: r.skip(wire);
    }
  }
  // Sub-graphs pass null: their bytes have been checked by now, and their inputs and outputs are
  // not part of the model's interface.
  if (!info) return;
  // A graph may list its weights among its inputs. They are filtered after the loop because an
  // initializer can follow the input it feeds. With inputs x and w and an initializer w, x alone
  // remains.
  for (ValueInfo& input : inputs)
    if (!initializers.count(input.name)) info->inputs.push_back(std::move(input));
  info->outputs = std::move(outputs);
}

}  // namespace

bool ReadOnnxGraphInfo(const uint8_t* data, size_t size, OnnxGraphInfo& info, std::string& error) {
  info = OnnxGraphInfo();
  // 0x08 is the key of field 1 as a varint. This turns away other formats early, and also a model
  // that does not start with that field.
  if (!data || size == 0 || data[0] != 0x08) {
    error = "not an ONNX model (the first byte is not the IR version field)";
    return false;
  }
  try {
    Reader model(data, size, 0);
    bool hasGraph = false, hasOpset = false;
    while (!model.done()) {
      uint32_t field, wire;
      model.tag(field, wire);
      if (field == 7 && wire == kLengthDelimited) {
        // Protobuf would merge a repeated message field, but ReadGraph appends inputs and replaces
        // outputs, so a second graph is refused.
        if (hasGraph) Fail("a second graph at byte " + std::to_string(model.offset()));
        ReadGraph(model.message(), 0, &info);
        hasGraph = true;
      } else if (field == 8 && wire == kLengthDelimited) {
        // Reading the message checks its stated length; the operator set's content is not
        // examined.
        model.message();
        hasOpset = true;
      } else {
        model.skip(wire);
      }
    }
    if (!hasGraph) Fail("the model has no graph");
    if (!hasOpset) Fail("the model names no operator set");
    if (info.inputs.empty() || info.outputs.empty()) Fail("the graph has no input or no output");
    for (const auto* list : {&info.inputs, &info.outputs})
      for (const ValueInfo& value : *list)
        if (value.name.empty()) Fail("a graph input or output has no name");
  } catch (const ParseError& e) {
    // The graph may have filled info before a later check failed, so it is cleared and a caller
    // gets no partial result.
    info = OnnxGraphInfo();
    error = e.what();
    return false;
  }
  return true;
}

}  // namespace lv_mnn
