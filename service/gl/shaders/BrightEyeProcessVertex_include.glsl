// Vertex stage of the bright-eye programs: positions in frame pixels through the projection,
// the frame read at the quad's own screen point, the eye mask at the given coordinates, and,
// by BRIGHT_EYE_EXTRA_COORD, no extra mask (0), the extra mask at given coordinates (1) or
// at the screen point mapped through the mask matrix (2). Compacted names: P a_position,
// aj a_mask_texcoord, dB a_extra_mask_texcoord, _ u_mvpMatrix, dC u_mvpMaskMatrix.
attribute vec2 P;
attribute vec2 aj;
uniform mat4 _;
varying vec2 v_texcoord;
varying vec2 v_mask_texcoord;
#if BRIGHT_EYE_EXTRA_COORD == 1
attribute vec2 dB;
#elif BRIGHT_EYE_EXTRA_COORD == 2
uniform mat3 dC;
#endif
#if BRIGHT_EYE_EXTRA_COORD != 0
varying vec2 v_extra_mask_texcoord;
#endif
void main() {
  gl_Position = _ * vec4(P, 0.0, 1.0);
  v_texcoord = (gl_Position.xy + 1.0) * 0.5;
  v_mask_texcoord = aj;
#if BRIGHT_EYE_EXTRA_COORD == 1
  v_extra_mask_texcoord = dB;
#elif BRIGHT_EYE_EXTRA_COORD == 2
  vec3 e = dC * vec3(v_texcoord, 1.0);
  v_extra_mask_texcoord = e.xy / e.z;
#endif
}
