// Surface blur, vertex stage: a clip-space quad, its centre coordinate and the eight tap
// coordinates along the step, packed as (c - k step, c + k step) for k = 1 .. 4, so the
// fragment stage samples without coordinate arithmetic. Compacted names: P a_position,
// bf u_coord_offset.
attribute vec2 P;
uniform highp vec2 bf;
varying highp vec2 v_texcoord;
varying highp vec4 v_taps[4];
void main() {
  gl_Position = vec4(P, 0.0, 1.0);
  highp vec2 c = (P + 1.0) * 0.5;
  v_texcoord = c;
  for (int k = 0; k < 4; ++k) {
    highp vec2 s = float(k + 1) * bf;
    v_taps[k] = vec4(c - s, c + s);
  }
}
