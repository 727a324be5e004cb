#pragma once
// A point or a direction in a plane, two floats with nothing between them, so an array of
// them is a tightly packed vertex array.

namespace LVCore {

struct Vector2 {
  float x = 0.0f;
  float y = 0.0f;

  Vector2() = default;
  Vector2(float px, float py) : x(px), y(py) {}
};

static_assert(sizeof(Vector2) == 2 * sizeof(float), "Vector2 must be two packed floats");

}  // namespace LVCore
