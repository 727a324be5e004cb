// Morphology, vertical pass over the packed horizontal extremes: half-width 4 on the centre
// row (a), 3 on rows +-1 and +-2 (b), 1 on rows +-3 (g) and 0 on rows +-4 (r), a nearly
// circular element of radius four steps. Minimum (erosion) by default, maximum (dilation)
// with ENABLE_DILATE. Compacted names: j s_texture.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
// Float sources are read at full precision, not at the default low sampler precision.
precision highp sampler2D;
#else
precision mediump float;
#endif
#ifdef ENABLE_DILATE
#define EXTREME 1.0
#define PICK max
#else
#define EXTREME 0.0
#define PICK min
#endif
varying vec2 v_texcoord;
varying vec2 v_minus[4];
varying vec2 v_plus[4];
uniform sampler2D j;
void main() {
  float d = texture2D(j, v_texcoord).a;
  if (d == EXTREME) {
    gl_FragColor = vec4(EXTREME);
    return;
  }
  d = PICK(d, PICK(texture2D(j, v_minus[0]).b, texture2D(j, v_plus[0]).b));
  d = PICK(d, PICK(texture2D(j, v_minus[1]).b, texture2D(j, v_plus[1]).b));
  d = PICK(d, PICK(texture2D(j, v_minus[2]).g, texture2D(j, v_plus[2]).g));
  d = PICK(d, PICK(texture2D(j, v_minus[3]).r, texture2D(j, v_plus[3]).r));
  gl_FragColor = vec4(d);
}
