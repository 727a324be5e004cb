// Film grain: a multiplicative grain about 1 from six frame-shifted hashes, weighted by the
// density and by how dark the pixel is (none on white); alpha 1.
// Compacted names: dF s_src_texture, tH frameNumberCount, tI noiseDensity.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
precision highp sampler2D;
#else
precision mediump float;
precision mediump sampler2D;
#endif
varying vec2 v_texcoord;
uniform sampler2D dF;
uniform float tH;
uniform float tI;

float Hash(vec2 p) { return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453); }

void main() {
  vec3 c = texture2D(dF, v_texcoord).rgb;
  float k = tH * 0.5 / 100.0;
  float g = (Hash(v_texcoord + 0.07 * k) + Hash(v_texcoord + 0.11 * k) +
             Hash(v_texcoord + 0.13 * k) + Hash(v_texcoord + 0.17 * k) +
             Hash(v_texcoord + 0.19 * k) + Hash(v_texcoord + 0.23 * k)) / 6.0;
  float n = 2.0 * g;
  float luma = dot(c, vec3(0.299, 0.587, 0.114));
  float w = max(tI * (1.0 - luma), 0.0);
  gl_FragColor = vec4(mix(c, c * n, w), 1.0);
}
