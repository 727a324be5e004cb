// 3D facial refine warp, vertex stage: the vertex moves by the model shapes' difference times
// the strength and the Schlick Fresnel factor of its view and half vectors (base reflectance
// 0.04), and samples the frame at its unmoved projected position. Compacted names:
// P a_position, p a_model_src_point, t a_model_dst_point, _ u_mvpMatrix, n u_strength,
// d u_view_position_vec, A u_light_dir.
attribute vec3 P;
attribute vec3 p;
attribute vec3 t;
uniform mat4 _;
uniform float n;
uniform vec3 d;
uniform vec3 A;
varying vec2 v_texcoord;
#ifdef SHOW_FACTOR
varying float v_factor;
#endif
void main() {
  vec3 v = normalize(d - P);
  vec3 h = normalize(v - normalize(A));
  // Held to 0..1: rounding can carry dot(h, v) past 1, and pow is undefined below 0.
  float c = clamp(1.0 - max(dot(h, v), 0.0), 0.0, 1.0);
  float r = 0.04 + 0.96 * (c * c * c * c * c);
  gl_Position = _ * vec4(P + (t - p) * n * r, 1.0);
  vec4 q = _ * vec4(P, 1.0);
  v_texcoord = q.xy / q.w * 0.5 + 0.5;
#ifdef SHOW_FACTOR
  v_factor = r;
#endif
}
