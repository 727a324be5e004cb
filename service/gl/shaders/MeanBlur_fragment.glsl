// n x n box mean, taps one offset apart and centred on the texel, all four channels.
// Compacted names: j s_texture, bf u_coord_offset, ftB u_small_kernel_size,
// ftC u_kernel_size_rcp.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
precision highp sampler2D;
#else
precision mediump float;
precision mediump sampler2D;
#endif
// The filters clamp the tap count to this bound.
#define MEAN_MAX_TAPS 64
varying vec2 v_texcoord;
uniform sampler2D j;
uniform vec2 bf;
uniform int ftB;
uniform float ftC;
void main() {
  float n = float(ftB);
  vec2 start = v_texcoord - bf * 0.5 * (n - 1.0);
  vec4 sum = vec4(0.0);
  for (int row = 0; row < MEAN_MAX_TAPS; ++row) {
    if (row >= ftB) break;
    for (int column = 0; column < MEAN_MAX_TAPS; ++column) {
      if (column >= ftB) break;
      sum += texture2D(j, start + bf * vec2(float(column), float(row)));
    }
  }
  gl_FragColor = sum * ftC;
}
