// Vertex stage of the silkworm programs: positions in frame pixels through the projection
// (declared with three components, fed two), the material mask at the given coordinates, the
// frame copy at the vertex's own screen point without framebuffer fetch and, by
// SILK_WORM_EXTRA_COORD, no extra mask (0), the extra mask at the given coordinates (1) or at
// those coordinates mapped through the projective mask matrix (2). Compacted names:
// t a_position, G a_mask_texcoord, g a_extra_mask_texcoord, N u_mvpMatrix, f u_mvpMaskMatrix.
#if defined(FRAMEBUFFER_FETCH_ADRENO) || defined(FRAMEBUFFER_FETCH_MALI)
#define FRAMEBUFFER_FETCH
#endif
attribute vec3 t;
attribute vec2 G;
uniform mat4 N;
varying vec2 v_mask_texcoord;
#ifndef FRAMEBUFFER_FETCH
varying vec2 v_texcoord;
#endif
#if SILK_WORM_EXTRA_COORD != 0
attribute vec2 g;
varying vec2 v_extra_mask_texcoord;
#endif
#if SILK_WORM_EXTRA_COORD == 2
uniform mat3 f;
#endif
void main() {
  gl_Position = N * vec4(t.xy, 0.0, 1.0);
  v_mask_texcoord = G;
#ifndef FRAMEBUFFER_FETCH
  v_texcoord = (gl_Position.xy + 1.0) * 0.5;
#endif
#if SILK_WORM_EXTRA_COORD == 1
  v_extra_mask_texcoord = g;
#elif SILK_WORM_EXTRA_COORD == 2
  vec3 e = f * vec3(g, 1.0);
  v_extra_mask_texcoord = e.xy / e.z;
#endif
}
