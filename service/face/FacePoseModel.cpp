#include "service/face/FacePoseModel.h"

namespace ServiceEngine {

// clang-format off
const FacePoseModelPoint kFacePoseModel[kFacePoseModelPointCount] = {
    {0, -62.991f, -59.881f, 16.357f, true},
    {4, -9.505f, -53.395f, -5.619f, true},
    {18, -52.239f, -45.040f, 15.425f, true},
    {22, -20.721f, -39.754f, 12.819f, true},
    {9, 62.378f, -59.881f, 16.357f, true},
    {13, 8.891f, -53.395f, -5.619f, true},
    {36, 51.626f, -45.040f, 15.425f, true},
    {40, 20.108f, -39.754f, 12.819f, true},
    {63, -19.060f, 0.399f, -4.938f, true},
    {58, -0.307f, 11.581f, -11.801f, true},
    {70, 18.446f, 0.399f, -4.938f, true},
    {57, -0.307f, -9.122f, -25.421f, true},
    {73, -28.040f, 32.593f, 11.042f, false},
    {83, 27.427f, 32.593f, 11.042f, false},
    {109, -78.149f, -55.432f, 56.154f, true},
    {114, -71.851f, 15.568f, 54.652f, true},
    {125, -0.307f, 75.399f, 2.238f, false},
    {136, 71.237f, 15.568f, 54.652f, true},
    {141, 77.535f, -55.432f, 56.154f, true},
};
// clang-format on

}  // namespace ServiceEngine
