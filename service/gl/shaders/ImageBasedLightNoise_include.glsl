// Three-dimensional simplex noise in its common shader form: the permutation polynomial
// (34x + 1)x mod 289, gradients from a 7 x 7 grid, the falloff max(0.6 - d^2, 0)^4 and the
// sum scaled by 42. Values lie roughly in [-1, 1].
vec3 NoiseMod289(vec3 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
vec4 NoiseMod289(vec4 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
vec4 NoisePermute(vec4 x) { return NoiseMod289(((x * 34.0) + 1.0) * x); }
vec4 NoiseInvSqrt(vec4 r) { return 1.79284291400159 - 0.85373472095314 * r; }

float SimplexNoise(vec3 point) {
  const vec2 skew = vec2(1.0 / 6.0, 1.0 / 3.0);
  const vec4 steps = vec4(0.0, 0.5, 1.0, 2.0);
  // The first corner and the offsets to the other three.
  vec3 cell = floor(point + dot(point, skew.yyy));
  vec3 x0 = point - cell + dot(cell, skew.xxx);
  vec3 g = step(x0.yzx, x0.xyz);
  vec3 rest = 1.0 - g;
  vec3 corner1 = min(g.xyz, rest.zxy);
  vec3 corner2 = max(g.xyz, rest.zxy);
  vec3 x1 = x0 - corner1 + skew.xxx;
  vec3 x2 = x0 - corner2 + skew.yyy;
  vec3 x3 = x0 - steps.yyy;
  cell = NoiseMod289(cell);
  vec4 hash = NoisePermute(NoisePermute(NoisePermute(
                  cell.z + vec4(0.0, corner1.z, corner2.z, 1.0)) +
                  cell.y + vec4(0.0, corner1.y, corner2.y, 1.0)) +
                  cell.x + vec4(0.0, corner1.x, corner2.x, 1.0));
  // Gradients: 7 x 7 points over a square, mapped onto an octahedron.
  const float sevenths = 0.142857142857;
  vec3 ns = sevenths * steps.wyz - steps.xzx;
  vec4 j = hash - 49.0 * floor(hash * ns.z * ns.z);
  vec4 gridX = floor(j * ns.z);
  vec4 gridY = floor(j - 7.0 * gridX);
  vec4 gx = gridX * ns.x + ns.yyyy;
  vec4 gy = gridY * ns.x + ns.yyyy;
  vec4 gz = 1.0 - abs(gx) - abs(gy);
  vec4 b0 = vec4(gx.xy, gy.xy);
  vec4 b1 = vec4(gx.zw, gy.zw);
  vec4 s0 = floor(b0) * 2.0 + 1.0;
  vec4 s1 = floor(b1) * 2.0 + 1.0;
  vec4 below = -step(gz, vec4(0.0));
  vec4 a0 = b0.xzyw + s0.xzyw * below.xxyy;
  vec4 a1 = b1.xzyw + s1.xzyw * below.zzww;
  vec3 grad0 = vec3(a0.xy, gz.x);
  vec3 grad1 = vec3(a0.zw, gz.y);
  vec3 grad2 = vec3(a1.xy, gz.z);
  vec3 grad3 = vec3(a1.zw, gz.w);
  vec4 norm = NoiseInvSqrt(vec4(dot(grad0, grad0), dot(grad1, grad1), dot(grad2, grad2),
                                dot(grad3, grad3)));
  grad0 *= norm.x;
  grad1 *= norm.y;
  grad2 *= norm.z;
  grad3 *= norm.w;
  vec4 falloff = max(0.6 - vec4(dot(x0, x0), dot(x1, x1), dot(x2, x2), dot(x3, x3)), 0.0);
  falloff = falloff * falloff;
  return 42.0 * dot(falloff * falloff,
                    vec4(dot(grad0, x0), dot(grad1, x1), dot(grad2, x2), dot(grad3, x3)));
}
