// A test stand-in of the SNPE wrapper library: every entry point records what it was given
// and answers from settings the tests change through lvwrapper_test_*.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct State {
  int instances = 0;
  int releases = 0;
  int initA = -1, initB = -1, initRuntime = -1, initProfile = -1;
  int dims[4] = {1, 1, 1, 10};
  int netDims[4] = {1, 3, 8, 8};  // batch, channels, height, width
  int inferCalls = 0;
  int inferStatus = 0;
  std::vector<uint8_t> raw = std::vector<uint8_t>(4096, 0);
};

State g_state;
int g_instance = 0;

}  // namespace

extern "C" {

void lvwrapper_test_set_dims(int d1, int d2, int d3, int d4) {
  const int values[4] = {d1, d2, d3, d4};
  std::memcpy(g_state.dims, values, sizeof(values));
  int count = 1;
  for (int v : values) count *= v > 0 ? v : 1;
  if (static_cast<size_t>(count) > g_state.raw.size()) g_state.raw.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) g_state.raw[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
}

void lvwrapper_test_set_net(int batch, int channels, int height, int width) {
  const int values[4] = {batch, channels, height, width};
  std::memcpy(g_state.netDims, values, sizeof(values));
}

void lvwrapper_test_set_infer_status(int status) { g_state.inferStatus = status; }

// {a, b, runtime, profile} of the last init, the infer count and the release count.
void lvwrapper_test_read(int* out) {
  out[0] = g_state.initA;
  out[1] = g_state.initB;
  out[2] = g_state.initRuntime;
  out[3] = g_state.initProfile;
  out[4] = g_state.inferCalls;
  out[5] = g_state.releases;
}

int lvnet_snpe_wrapper_version(char* text) {
  std::snprintf(text, 50, "lvwrapper-test 1.0");
  return 0;
}

void* lvnet_snpe_wrapper_create(int) {
  ++g_state.instances;
  return &g_instance;
}

void lvnet_snpe_wrapper_release(void*) { ++g_state.releases; }

int lvnet_snpe_wrapper_load_from_file(void*, const char* path) {
  return path != nullptr && path[0] != '\0' ? 0 : 1;
}

int lvnet_snpe_wrapper_load_from_buffer(void*, const void* data, size_t size) {
  return data != nullptr && size > 0 ? 0 : 1;
}

int lvnet_snpe_wrapper_init(void*) { return 0; }

int lvnet_snpe_wrapper_init_device_prefer(void*, int a, int b, int runtime, int profile) {
  g_state.initA = a;
  g_state.initB = b;
  g_state.initRuntime = runtime;
  g_state.initProfile = profile;
  return 0;
}

int lvnet_snpe_wrapper_init_device(void* handle, int a, int b, int runtime, int profile) {
  return lvnet_snpe_wrapper_init_device_prefer(handle, a, b, runtime, profile);
}

int lvnet_snpe_wrapper_net_batch(void*) { return g_state.netDims[0]; }
int lvnet_snpe_wrapper_net_channel(void*) { return g_state.netDims[1]; }
int lvnet_snpe_wrapper_net_height(void*) { return g_state.netDims[2]; }
int lvnet_snpe_wrapper_net_width(void*) { return g_state.netDims[3]; }

int lvnet_snpe_wrapper_infer(void*, const uint8_t* data, int, int, int, int, const float*,
                             const float*) {
  ++g_state.inferCalls;
  return data != nullptr ? g_state.inferStatus : 1;
}

int lvnet_snpe_wrapper_infer_with_float(void*, const float* data, int, int, int, int,
                                        const float*, const float*) {
  ++g_state.inferCalls;
  return data != nullptr ? g_state.inferStatus : 1;
}

int lvnet_snpe_wrapper_get_tensor(void*, const char* name, uint8_t** data, int* d1, int* d2,
                                  int* d3, int* d4, float* offset, float* scale) {
  if (name == nullptr || std::strcmp(name, "out") != 0) return 1;
  *data = g_state.raw.data();
  *d1 = g_state.dims[0];
  *d2 = g_state.dims[1];
  *d3 = g_state.dims[2];
  *d4 = g_state.dims[3];
  *offset = 1.0f;
  *scale = 0.5f;
  return 0;
}

int lvnet_snpe_wrapper_get_tensor_num(void*) { return 1; }

int lvnet_snpe_wrapper_get_tensor_name(void*, int index, char* name) {
  if (index != 0) return 1;
  std::strcpy(name, "out");
  return 0;
}

int lvnet_snpe_wrapper_valid_device(int runtime) { return runtime == 3 ? 0 : 1; }

int lvnet_snpe_wrapper_save(void*) { return 0; }

}  // extern "C"
