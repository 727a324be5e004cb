#pragma once
// Cells made by the effect factory, as the effect file's parser makes them, and the fixture the
// whole-frame cell tests share: a fresh service context, one factory-made cell and one frame
// (m_frame over m_back) rendered through it.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/Json.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/engine/EffectPhaser.h"
#include "service/core/ServiceContext.h"
#include "support/GLTestEnvironment.h"
#include "tests/effect/smoothing/SmoothingTestSupport.h"

namespace lvtest {

// The cell the factory makes of `json` under `effectName`, handed to `holder`; null, with a
// failed expectation and `holder` untouched, unless it is a Cell.
template <class Cell, class Holder>
Cell* GenerateTypedCell(const char* effectName, const LVCore::lv_json& json,
                        std::unique_ptr<Holder>& holder) {
  EffectEngine::EffectPhaser phaser;
  std::unique_ptr<EffectEngine::EffectBaseCell> cell = phaser.GenerateEffect(effectName, json);
  auto* typed = dynamic_cast<Cell*>(cell.get());
  EXPECT_NE(typed, nullptr);
  if (typed == nullptr) return nullptr;
  cell.release();
  holder.reset(typed);
  return typed;
}

template <class Holder = EffectEngine::EffectBaseCell>
class FactoryCellTest : public GLTest {
 protected:
  void TearDown() override {
    m_cell.reset();
    m_context.reset();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GLTest::TearDown();
  }
  // Drops the cell and starts a new context, on an Adreno GPU when `adreno`.
  void UseContext(bool adreno) {
    m_cell.reset();
    m_context.reset();
    if (!adreno) {
      m_context = std::make_unique<ServiceEngine::ServiceContext>();
      return;
    }
    ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740");
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
  }
  // The factory's cell of `json`, given the context and read against `directory`.
  template <class Cell>
  Cell* MakeFactoryCell(const char* effectName, const LVCore::lv_json& json,
                        const std::string& directory) {
    Cell* typed = GenerateTypedCell<Cell>(effectName, json, m_cell);
    if (typed == nullptr) return nullptr;
    typed->SetServiceContext(m_context.get());
    typed->Read(json, directory);
    return typed;
  }
  // Initialises `cell`, expecting it to succeed, and renders one frame through it (its front
  // marked unbound with `invalidFront`); the frame afterwards.
  std::unique_ptr<TestFrame> InitializeAndRender(EffectEngine::EffectBaseCell* cell,
                                                 bool invalidFront = false) {
    EXPECT_TRUE(cell != nullptr && cell->Initialize());
    auto frame = std::make_unique<TestFrame>(m_context.get(), m_frame, m_back);
    if (invalidFront) frame->Pair().m_bFrontBound = false;
    if (cell != nullptr) cell->Render(&frame->Pair());
    return frame;
  }

  std::unique_ptr<ServiceEngine::ServiceContext> m_context;
  std::unique_ptr<Holder> m_cell;
  FloatImage m_frame;
  FloatImage m_back;
};

}  // namespace lvtest
