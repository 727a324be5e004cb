#include <MNN/Interpreter.hpp>
#include <lv_platform/MnnStandInTest.h>

#include <cstdio>

namespace MNN {

struct Interpreter::Content {};

Interpreter::Interpreter(Content* content) : m_pContent(content) {}
Interpreter::~Interpreter() { delete m_pContent; }

Interpreter* Interpreter::createFromFile(const char* file) {
  std::fprintf(stderr, "Can't open file:%s\n", file ? file : "(null)");
  return nullptr;
}

Interpreter* Interpreter::createFromBuffer(const void*, size_t) {
  std::fprintf(stderr, "Invalid model buffer\n");
  return nullptr;
}

void Interpreter::destroy(Interpreter* net) { delete net; }
void Interpreter::setSessionMode(SessionMode) {}
Session* Interpreter::createSession(const ScheduleConfig&) { return nullptr; }
bool Interpreter::releaseSession(Session*) { return false; }
void Interpreter::releaseModel() {}
void Interpreter::resizeTensor(Tensor*, const std::vector<int>&) {}
void Interpreter::resizeTensor(Tensor*, int, int, int, int) {}
void Interpreter::resizeSession(Session*) {}
ErrorCode Interpreter::runSession(Session*) const { return NOT_SUPPORT; }
Tensor* Interpreter::getSessionInput(const Session*, const char*) { return nullptr; }
Tensor* Interpreter::getSessionOutput(const Session*, const char*) { return nullptr; }
const Backend* Interpreter::getBackend(const Session*, const Tensor*) const { return nullptr; }

}  // namespace MNN

namespace lv_platform {

void SetMnnHalfPrecisionArithmetic(bool) {}
void FailMnnSessionCreation(int) {}
int MnnSessionThreadCount(const MNN::Session*) { return 0; }
MNN::BackendConfig MnnSessionBackendConfig(const MNN::Session*) { return {}; }
int LiveMnnInterpreters() { return 0; }
int LiveMnnSessions() { return 0; }
void ResetMnnStandInTestState() {}

}  // namespace lv_platform
