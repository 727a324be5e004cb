#pragma once
// The SNPE engine of backend type 2 when "libSNPE.so" of major version 2 is loaded: it opens
// plain or scrambled SNPE containers, builds the network with one 8-bit user buffer per input
// and output over CPU Mats, and runs it. Every SNPE call goes through SnpeRuntime's typed
// slots; an operation whose slots the loaded library lacks fails with kErrorMissingEntry and
// calls nothing.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "lv_vendor/Snpe.h"
#include "lvnet/core/Engine.h"
#include "lvnet/core/Mat.h"

namespace LVNet {

class SnpeBackend : public Engine {
 public:
  static constexpr int kErrorBadArgument = -1;  // file does not open, version, init size
  static constexpr int kErrorMissingEntry = -120000;  // the library lacks an entry point needed
  static constexpr int kErrorModel = -120002;
  static constexpr int kErrorSnpe = -120003;  // SNPE reported an error, or built no network
  static constexpr int kErrorExecute = -120004;
  static constexpr int kErrorRuntime = -120006;
  static constexpr int kErrorBuffer = -1012;
  static constexpr int kErrorNoMemory = -1016;
  static constexpr int kErrorRunFailed = -160011;

  // Scrambled container header: signature, format version, model size.
  static constexpr uint64_t kScrambledMagic = 0xFDFFFCFFFBFFFAFFull;
  static constexpr uint32_t kScrambledVersion = 10301;
  static constexpr size_t kScrambledHeaderSize = 32;
  // The version marker is looked for in at most this many leading bytes.
  static constexpr size_t kMarkerScanBytes = 2048;

  explicit SnpeBackend(const EngineConfig& config);
  ~SnpeBackend() override;

  int LoadFromFile(const char* path) override;
  int LoadFromBuffer(const void* data, size_t size) override;
  int InitDevice(int32_t width, int32_t height) override;
  int InferMat(const Mat& input, const float* mean, const float* scale) override;
  int32_t GetOutputCount() override;
  const char* GetOutputName(int index) override;
  Mat GetOutputMat(const char* name, float* offset, float* scale) override;
  Tensor GetOutputTensor(const char* name) override;
  int Wait() override;
  bool IsDeviceAvailable(int device) override;
  void GetVersion(char* buffer) override;  // at least 200 bytes
  int SetPerformanceMode(int32_t mode) override;
  int InferMatAsync(const Mat& input, const float* mean, const float* scale,
                    bool wait) override;
  bool IsQuantizedInput() override;
  int Execute() override;                                  // initialise from the second input on
  int BindInput(const char* name, int32_t option) override;  // prepares one output
  int LoadAndInit(const char* path, bool wait) override;
  int LoadAndInit(const void* data, size_t size, bool wait) override;

  // The SNPE performance profile of a mode code.
  static int32_t ProfileForMode(int32_t mode);
  // The SNPE runtime a device kind runs on (0 CPU, 4 GPU, 5 DSP), or -1 for any other kind;
  // initialisation adds it and both it and the device query ask whether it is available.
  static int32_t RuntimeForDevice(int device);
  // The converter major version a plain container's first bytes name: the character 18 places
  // after the start of the first "converter-versio" that fits in the bytes given, minus '0';
  // 0 when there is none.
  static int32_t ScanVersionMarker(const uint8_t* data, size_t size);

  // 8-bit encoding of a float range as the input buffer gets it: the range moved so that 0.0
  // falls on a whole step, lo and hi its ends.
  struct RangeEncoding {
    double lo = 0.0;
    double hi = 0.0;
    double range = 0.0;
    uint64_t offset = 0;  // quantised value of 0.0
    float step = 0.0f;
  };
  static RangeEncoding EncodeRange(float mn, float mx);

 private:
  // True when every slot named (SnpeRuntime::Entry values) is resolved in the loaded table; an
  // operation checks its slots first and fails with kErrorMissingEntry, calling nothing.
  static bool HasEntries(std::initializer_list<int> slots);
  // The loads and initialisation themselves, also run by the load worker (the public
  // operations first join an attached worker).
  int LoadFile(const char* path);
  int LoadBuffer(const uint8_t* data, size_t size);
  // Initialisation of both kinds: firstInput 0 prepares every input and writes the base input
  // size, 1 starts from the second input.
  int Initialise(size_t firstInput);
  // Reads one tensor's attributes: its shape handle, encoding, and N, H, W, C channels last;
  // kErrorModel when there are none or the rank is not 1 to 4.
  int ReadTensor(const char* name, Snpe_TensorShapeHandle* shape,
                 Snpe_UserBufferEncodingHandle* encoding, int32_t dims[4]);
  // The 8-bit CPU Mat of a tensor of N, H, W, C; empty when it cannot be made.
  static Mat MakeTensorMat(const int32_t dims[4]);
  // Output preparation of one named output.
  int PrepareOutput(const std::string& name);
  // Makes the TfN encoding and user buffer of a tensor over its Mat and adds it to the map.
  int AddUserBuffer(const std::string& name, const Mat& mat, Snpe_TensorShapeHandle shape,
                    Snpe_UserBufferEncodingHandle source, Snpe_UserBufferMapHandle map);
  // Opens a container from bytes after the version check (failing with checkFailure).
  int OpenBuffer(const uint8_t* data, size_t size, int checkFailure);
  // Checks the version marker of a model in memory, each warning once per process.
  static bool CheckBufferVersion(const uint8_t* data, size_t size);
  // Room for a scrambled model of size bytes; false when it cannot be made.
  bool ReserveModelBuffer(uint64_t size);
  void ReleaseContainer();
  // Everything initialisation makes, in destruction order.
  void ReleaseNetwork();
  void JoinLoadWorker();
  // The load, then the initialisation, here or on the load worker.
  int LoadThenInitialise(const std::function<int()>& load, bool wait);
  void JoinRunWorker();

  // Run side.
  // The first input's preparation into its user buffer; 0 or the run's failure code.
  int PrepareInput(const Mat& image, const float* mean, const float* scale);
  // One execution of the network over the buffer maps: 0 or kErrorExecute.
  int ExecuteNetwork();
  // The output a name stands for (null or empty: the first one); empty when there is none.
  std::string ResolveOutputName(const char* name);
  // Offset and step of an output's buffer encoding; false on an SNPE error.
  bool ReadOutputEncoding(const std::string& name, float* offset, float* step);

  Snpe_DlContainerHandle m_pContainer = nullptr;
  Snpe_RuntimeListHandle m_pRuntimeList = nullptr;
  Snpe_PlatformConfigHandle m_pPlatformConfig = nullptr;
  Snpe_UserBufferMapHandle m_pInputBufferMap = nullptr;
  Snpe_UserBufferMapHandle m_pOutputBufferMap = nullptr;
  Snpe_SNPEBuilderHandle m_pBuilder = nullptr;
  Snpe_SNPEHandle m_pNetwork = nullptr;
  int32_t m_nProfile = 0;
  std::unique_ptr<uint8_t[]> m_pModelBuffer;
  uint64_t m_nModelCapacity = 0;
  std::map<std::string, Snpe_IUserBufferHandle> m_userBuffers;
  std::map<std::string, Snpe_UserBufferEncodingHandle> m_encodings;
  std::map<std::string, Mat> m_inputMats;
  std::map<std::string, Mat> m_outputMats;
  std::map<std::string, Tensor> m_outputTensors;
  std::thread m_runWorker;
  int32_t m_nRunFailed = 0;
  Mat m_keptInput;
  std::thread m_loadWorker;
  int32_t m_nLoadResult = 0;
};

// The same engine under its other name.
using SnpeEngine = SnpeBackend;

}  // namespace LVNet
