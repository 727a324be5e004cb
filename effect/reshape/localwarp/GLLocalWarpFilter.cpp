/*
 * Feeds placed warp nodes to a shader that moves the source texture's pixels. Initialize registers
 * four programs, one for mixed kinds and one for each single kind; SetWarpNodes copies the nodes
 * into flat uniform arrays and picks the program that fits them. CheckTexture, BindTextures and
 * SetUniforms serve the draw that FilterWholeCanvasToFBO starts with the chosen program.
 * SetWarpNodes therefore has to run after Initialize and before the draw, and the caller's node
 * array is not needed once it returns.
 */
#include "effect/reshape/localwarp/GLLocalWarpFilter.h"

#include <algorithm>
#include <cmath>

#include "config/log/Log.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLProgram.h"

namespace ServiceEngine {

namespace {

// The copy filter's vertex stage serves all four programs.
constexpr uint32_t kVertexId = 1120721932u;

// One row per program. Rows are looked up at kind + 1, with kind -1 standing for the mixed
// program, so the row order must follow the kind values.
struct WarpProgram {
  const char* pKey;
  uint32_t nFragmentId;
  const char* pFragment;
};

// Mixed first, then one per kind in kind order.
const WarpProgram kWarpPrograms[4] = {
    {"LOCAL_WARP", 2467106341u, "LocalWarp_fragment"},
    {"LOCAL_WARP_SCALE", 2467106342u, "LocalWarpScale_fragment"},
    {"LOCAL_WARP_ROTATE", 2467106343u, "LocalWarpRotate_fragment"},
    {"LOCAL_WARP_TRANSLATE", 2467106344u, "LocalWarpTranslate_fragment"},
};

// The range test relies on the scale kind being the lowest value and the translate kind the
// highest; a new kind outside them would fall back to the mixed program.
bool IsKnownKind(int32_t kind) { return kind >= kLocalWarpScale && kind <= kLocalWarpTranslate; }

// The amount of the node's move: a scale node's own factor, a rotate node's strength times
// its angle, a translate node's strength; 0 for a kind the programs skip.
float WarpAmount(const LocalWarpNode& node) {
  switch (node.m_nType) {
    case kLocalWarpScale:
      return node.m_fScale;
    case kLocalWarpRotate:
      return node.m_fStrength * node.m_fAngle;
    case kLocalWarpTranslate:
      return node.m_fStrength;
    default:
      return 0.0f;
  }
}

}  // namespace

GLLocalWarpFilter::GLLocalWarpFilter() = default;

GLLocalWarpFilter::~GLLocalWarpFilter() = default;

bool GLLocalWarpFilter::Initialize() {
  // Cleared first so that a failed Initialize leaves no program from an earlier one behind.
  m_pRefProgram = nullptr;
  if (!HasServiceContext("GLLocalWarpFilter")) return false;
  const GlobalStateService* state = m_pServiceContextRef->GetGlobalStateService();
  if (state != nullptr) {
    m_fExpandFactor = state->GetOffsetExpandFactor();
    m_fInvExpandFactor = 1.0f / m_fExpandFactor;
  }
  GLProgram* mixed = nullptr;
  // Registering all four here makes a program that cannot be had fail Initialize, not a later
  // change of node kinds.
  for (int kind = -1; kind <= kLocalWarpTranslate; ++kind) {
    GLProgram* program = RegisterWarpProgram(kind);
    if (program == nullptr) return false;
    if (kind < 0) mixed = program;
  }
  // The mixed program is the starting choice until SetWarpNodes picks one for its nodes.
  m_strProgramName = kWarpPrograms[0].pKey;
  m_pRefProgram = mixed;
  return true;
}

GLProgram* GLLocalWarpFilter::RegisterWarpProgram(int kind) {
  // Valid for kind -1 up to kLocalWarpTranslate; there is no range check, so callers must map
  // unknown kinds to -1 first, as SetWarpNodes does.
  const WarpProgram& program = kWarpPrograms[kind + 1];
  return RegisterProgram(program.pKey, kVertexId, program.nFragmentId, "Base_vertex",
                         program.pFragment);
}

std::string GLLocalWarpFilter::GetDefines() {
  std::string defines;
  // The separator goes in front of every name but the first, so Catmull-Rom plus mask gives
  // "DEF_CATMULL_ROM;USE_MASK" and no switches give an empty string.
  const auto append = [&defines](bool on, const char* name) {
    if (!on) return;
    if (!defines.empty()) defines += ";";
    defines += name;
  };
  append(m_bCatMullRomSample, "DEF_CATMULL_ROM");
  append(m_bEdgeSuppression, "ENABLE_EG_SUPPRESSION");
  append(m_bUseMask, "USE_MASK");
  append(m_bUVMap, "ENABLE_UVMAP");
  return defines;
}

void GLLocalWarpFilter::SetTextureSize(int32_t columns, int32_t rows) {
  // A size of 0 or less makes SetUniforms use the canvas size, separately for columns and rows.
  m_nTexCols = columns;
  m_nTexRows = rows;
}

void GLLocalWarpFilter::SetWarpNodes(const LocalWarpNode* nodes, int32_t count) {
  if (nodes == nullptr && count > 0) {
    LV_LOGE(LV_TAG_SERVICE, "GLLocalWarpFilter::%s:: %d nodes given without their array.",
            "SetWarpNodes", static_cast<int>(count));
    count = 0;
  }
  if (count > kMaxLocalWarpNodeCount) {
    LV_LOGW(LV_TAG_SERVICE, "GLLocalWarpFilter::%s:: %d nodes given; the first %d are drawn.",
            "SetWarpNodes", static_cast<int>(count), static_cast<int>(kMaxLocalWarpNodeCount));
    count = kMaxLocalWarpNodeCount;
  }
  m_nNodeNum = std::max(count, 0);
  // SetUniforms uploads both arrays at full length whatever the node count, so entries left from a
  // longer previous list are cleared here.
  std::fill(std::begin(m_aWarpType), std::end(m_aWarpType), 0);
  std::fill(std::begin(m_aWarpParam), std::end(m_aWarpParam), 0.0f);
  m_bUniformWarpType = m_nNodeNum > 0;
  if (m_nNodeNum > 0) m_aWarpType[0] = nodes[0].m_nType;
  for (int32_t i = 0; i < m_nNodeNum; ++i) {
    const LocalWarpNode& node = nodes[i];
    m_aWarpType[i] = node.m_nType;
    if (node.m_nType != m_aWarpType[0]) m_bUniformWarpType = false;
    // Node i owns the kNodeParamCount floats from i * kNodeParamCount on. The order of the values
    // below is what the shader reads from u_warp_param, so the two must change together.
    float* p = m_aWarpParam + i * kNodeParamCount;
    p[0] = node.m_fDirXRadius;
    p[1] = node.m_fDirYRadius;
    p[2] = WarpAmount(node);
    p[3] = node.m_fSquaredRadius;
    p[4] = node.m_fCenterX;
    p[5] = node.m_fCenterY;
    p[6] = node.m_fEccentricity;
    bool finite = true;
    for (int k = 0; k < kNodeParamCount; ++k) finite = finite && std::isfinite(p[k]);
    if (!finite || !(p[6] > 0.0f)) {
      // The programs divide by the y factor; such a node is left out instead.
      LV_LOGW(LV_TAG_SERVICE, "GLLocalWarpFilter::%s:: node %d is not finite or has no positive "
              "eccentricity; it is not drawn.", "SetWarpNodes", static_cast<int>(i));
      // The slot stays, so the node count and the places of the other nodes do not shift; its
      // amount and squared radius become 0.
      std::fill(p, p + kNodeParamCount, 0.0f);
      // The eccentricity goes back to 1, not 0, because it is used as a divisor.
      p[6] = 1.0f;
    }
  }
  // One kind the programs know: its own program, which needs no kind list.
  const int kind = m_bUniformWarpType && IsKnownKind(m_aWarpType[0]) ? m_aWarpType[0] : -1;
  // Also reached when all nodes share a kind the programs do not know. The flag must then be
  // false, or SetUniforms would withhold the kind list from the mixed program.
  if (kind < 0) m_bUniformWarpType = false;
  m_strProgramName = kWarpPrograms[kind + 1].pKey;
  // Without a service context there is no program, and SetUniforms does nothing when given a null
  // one.
  m_pRefProgram = m_pServiceContextRef != nullptr ? RegisterWarpProgram(kind) : nullptr;
}

void GLLocalWarpFilter::BindTextures() {
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_texture");
  // The same switch adds USE_MASK in GetDefines and makes CheckTexture demand a mask texture, so
  // sampler, define and check agree.
  if (m_bUseMask) {
    BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pMaskTextures[0], "s_mask_texture");
  }
}

void GLLocalWarpFilter::SetUniforms(GLProgram* program) {
  if (program == nullptr) return;
  SetMvpMatrix(program, ShaderName("u_mvpMatrix"));
  // Node positions are in the canvas's pixels unless the caller says otherwise.
  const int32_t columns = m_nTexCols > 0 ? m_nTexCols : m_nCanvasWidth;
  const int32_t rows = m_nTexRows > 0 ? m_nTexRows : m_nCanvasHeight;
  if (m_bCatMullRomSample && !m_bUVMap) {
    // The resampling grid; an offset map is always read bilinearly.
    program->SetUniform1f(ShaderName("u_Width"), static_cast<float>(m_nCanvasWidth));
    program->SetUniform1f(ShaderName("u_Height"), static_cast<float>(m_nCanvasHeight));
  }
  program->SetUniform1i(ShaderName("u_node_num"), m_nNodeNum);
  program->SetUniform1f(ShaderName("u_tex_cols"), static_cast<float>(columns));
  program->SetUniform1f(ShaderName("u_tex_rows"), static_cast<float>(rows));
  // The single-kind programs have their kind built in; the list goes to the mixed one alone.
  if (!m_bUniformWarpType) {
    program->SetUniform1iv(ShaderName("u_warp_type"), kMaxLocalWarpNodeCount, m_aWarpType);
  }
  program->SetUniform1fv(ShaderName("u_warp_param"), kMaxLocalWarpNodeCount * kNodeParamCount,
                         m_aWarpParam);
  if (m_bEdgeSuppression) {
    program->SetUniform1f(ShaderName("u_edge_suppression_factor"), m_fEdgeSuppressionFactor);
  }
  // Both factors come from the global state read in Initialize, the second being the reciprocal of
  // the first.
  if (m_bUVMap) {
    program->SetUniform1f(ShaderName("u_expand_factor"), m_fExpandFactor);
    program->SetUniform1f(ShaderName("u_inv_expand_factor"), m_fInvExpandFactor);
  }
}

bool GLLocalWarpFilter::CheckTexture() {
  if (m_pSourceTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "GLLocalWarpFilter::%s::return false. Src Texture is nullptr!",
            "CheckTexture");
    return false;
  }
  // A mask is required only while it is switched on; otherwise a null mask texture is accepted.
  if (m_bUseMask && m_pMaskTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "GLLocalWarpFilter::%s::return false. Mask Texture is nullptr!",
            "CheckTexture");
    return false;
  }
  return true;
}

void GLLocalWarpFilter::FilterWholeCanvasToFBO() {
  // When the target cannot be set up nothing is drawn, and the unbind below is skipped too.
  if (!BeginTargetDraw("GLLocalWarpFilter", "FilterWholeCanvasToFBO")) return;
  ProcessWholeCanvasNormal(m_pRefProgram);
  UnbindFBO();
}

}  // namespace ServiceEngine
