// The vertex stage of the image-based-light programs: a posed model in world space (the
// camera at the origin). The normal, tangent and binormal go through the upper-left 3 x 3 of
// the normal matrix unnormalised; the fragment stage normalises them.
// Compacted names: v a_position, s a_texCoord, t a_normal, p a_tangent, f a_binormal,
// m u_projection, P u_view, n u_model, M u_normalMatrix.
attribute vec3 v;
attribute vec2 s;
attribute vec3 t;
attribute vec3 p;
attribute vec3 f;
uniform mat4 m;
uniform mat4 P;
uniform mat4 n;
uniform mat4 M;

varying vec3 v_world_position;
varying vec2 v_texcoord;
varying vec3 v_normal;
varying vec3 v_tangent;
varying vec3 v_binormal;

void main() {
  mat3 normalMatrix = mat3(M[0].xyz, M[1].xyz, M[2].xyz);
  v_normal = normalMatrix * t;
  v_tangent = normalMatrix * p;
  v_binormal = normalMatrix * f;
  vec4 world = n * vec4(v, 1.0);
  v_world_position = world.xyz;
  v_texcoord = s;
  gl_Position = m * P * world;
}
