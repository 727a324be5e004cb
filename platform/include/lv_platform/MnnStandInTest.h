#pragma once
// Test seams of the inference-runtime stand-in.

#include <MNN/Interpreter.hpp>

namespace lv_platform {

// When on, sessions made with low precision (precision mode 2) run on the half-precision
// CPU backend, as on processors with half-precision arithmetic: getBackend reports
// MNN_FORWARD_CPU_EXTENSION and their four-dimensional inputs hold NC8HW8 half floats.
// Off at start; x86 has no half-precision arithmetic.
void SetMnnHalfPrecisionArithmetic(bool available);

// The n-th createSession call from now on (1: the next one) returns null; 0 cancels.
void FailMnnSessionCreation(int nth);

// The thread count the session's runs give OpenCV; 0 for null.
int MnnSessionThreadCount(const MNN::Session* session);
// The memory, power and precision modes the session was made with.
MNN::BackendConfig MnnSessionBackendConfig(const MNN::Session* session);

// Interpreters and sessions alive now.
int LiveMnnInterpreters();
int LiveMnnSessions();

// Half-precision arithmetic off and no injected failure.
void ResetMnnStandInTestState();

}  // namespace lv_platform
