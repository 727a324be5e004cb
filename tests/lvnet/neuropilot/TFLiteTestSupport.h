#pragma once
// Helpers of the NeuroPilot TFLite tests: a fresh process per test (the shim's library handle
// and entry points live for the whole process), captured shim and wrapper log lines, and
// small ONNX graphs in the TFL3 envelope written here byte by byte.

#include <gtest/gtest.h>
#include <lv_platform/LogCapture.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace LVNetTest {

constexpr const char* kChildVariable = "LV_TFLITE_TEST_CHILD";

inline bool InFreshProcess() { return std::getenv(kChildVariable) != nullptr; }

// Runs the current test again in a new process, with the test runtime's folder as the only
// library path or with no library path at all, and returns the child's exit status.
inline int RunCurrentTestInFreshProcess(bool withRuntime) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter =
      std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    setenv(kChildVariable, "1", 1);
    if (withRuntime) {
      setenv("LD_LIBRARY_PATH", LV_TESTLIB_DIR, 1);
    } else {
      unsetenv("LD_LIBRARY_PATH");
    }
    char self[] = "/proc/self/exe";
    std::string filterArg = filter;
    char* argv[] = {self, &filterArg[0], nullptr};
    execv(self, argv);
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The body after this runs only in the fresh process; the parent checks that it passed.
#define LV_RUN_IN_FRESH_PROCESS(withRuntime)                                    \
  if (!::LVNetTest::InFreshProcess()) {                                         \
    EXPECT_EQ(::LVNetTest::RunCurrentTestInFreshProcess(withRuntime), 0);       \
    return;                                                                     \
  }

struct LogLine {
  int priority;
  std::string tag;
  std::string text;
};

class LogRecorder {
 public:
  LogRecorder() {
    lv_platform::SetLogCaptureHook([this](int priority, const char* tag, const char* text) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_lines.push_back({priority, tag != nullptr ? tag : "", text != nullptr ? text : ""});
    });
  }
  ~LogRecorder() { lv_platform::SetLogCaptureHook(nullptr); }
  std::vector<LogLine> Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<LogLine> lines;
    lines.swap(m_lines);
    return lines;
  }

 private:
  std::mutex m_mutex;
  std::vector<LogLine> m_lines;
};

// A protobuf message written field by field.
class Proto {
 public:
  Proto& Varint(int field, uint64_t value) {
    Key(field, 0);
    Raw(value);
    return *this;
  }
  Proto& Bytes(int field, const std::string& bytes) {
    Key(field, 2);
    Raw(bytes.size());
    m_bytes += bytes;
    return *this;
  }
  Proto& Message(int field, const Proto& inner) { return Bytes(field, inner.m_bytes); }
  const std::string& bytes() const { return m_bytes; }

 private:
  void Key(int field, int wire) { Raw(static_cast<uint64_t>(field) << 3 | wire); }
  void Raw(uint64_t value) {
    do {
      uint8_t byte = value & 0x7f;
      value >>= 7;
      if (value != 0) byte |= 0x80;
      m_bytes.push_back(static_cast<char>(byte));
    } while (value != 0);
  }
  std::string m_bytes;
};

// A float tensor's name and static shape.
inline Proto ValueInfo(const std::string& name, const std::vector<int64_t>& dims) {
  Proto shape;
  for (int64_t dim : dims) shape.Message(1, Proto().Varint(1, static_cast<uint64_t>(dim)));
  Proto tensor;
  tensor.Varint(1, 1).Message(2, shape);
  return Proto().Bytes(1, name).Message(2, Proto().Message(1, tensor));
}

struct GraphNode {
  std::string op;
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  std::vector<int64_t> perm;  // Transpose only
};

inline std::string OnnxModel(const std::vector<Proto>& inputs, const std::vector<Proto>& outputs,
                             const std::vector<GraphNode>& nodes) {
  Proto graph;
  for (const GraphNode& node : nodes) {
    Proto n;
    for (const std::string& in : node.inputs) n.Bytes(1, in);
    for (const std::string& out : node.outputs) n.Bytes(2, out);
    n.Bytes(4, node.op);
    if (!node.perm.empty()) {
      Proto attribute;
      attribute.Bytes(1, "perm");
      for (int64_t p : node.perm) attribute.Varint(8, static_cast<uint64_t>(p));
      attribute.Varint(20, 7);  // INTS
      n.Message(5, attribute);
    }
    graph.Message(1, n);
  }
  graph.Bytes(2, "g");
  for (const Proto& in : inputs) graph.Message(11, in);
  for (const Proto& out : outputs) graph.Message(12, out);
  Proto model;
  model.Varint(1, 7).Message(7, graph).Message(8, Proto().Bytes(1, "").Varint(2, 13));
  return model.bytes();
}

// The TFL3 envelope around a payload: 1 an ONNX graph, 2 an LVCM container.
inline std::vector<uint8_t> Envelope(const std::string& payload, uint32_t kind = 1) {
  std::vector<uint8_t> bytes;
  auto u32 = [&bytes](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  u32(0x18);
  for (char c : std::string("TFL3")) bytes.push_back(static_cast<uint8_t>(c));
  for (char c : std::string("LVDNN\0\0\0", 8)) bytes.push_back(static_cast<uint8_t>(c));
  u32(1);
  u32(kind);
  u32(static_cast<uint32_t>(payload.size()));
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

// One input passed through unchanged, of any shape.
inline std::vector<uint8_t> IdentityEnvelope(const std::vector<int64_t>& dims) {
  return Envelope(OnnxModel({ValueInfo("x", dims)}, {ValueInfo("y", dims)},
                            {{"Identity", {"x"}, {"y"}, {}}}));
}

}  // namespace LVNetTest
