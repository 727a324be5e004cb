// The declarations both morphology fragment passes share: precision, the extreme that ends a
// texel early and the PICK that keeps it (minimum for erosion, maximum for dilation with
// ENABLE_DILATE), the centre and tap coordinates, the source. Compacted names: j s_texture.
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
