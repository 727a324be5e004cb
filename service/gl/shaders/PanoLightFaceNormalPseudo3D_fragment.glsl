// Fragment stage of the relighting face-normal pass: the face normal image's normal turned by
// the pose matrix, scaled by the vertex weight (the weight vector's x, y, z are 0), coded back
// to 0..1, with the depth ramp 1 - (z - 0.5) / 0.4 as alpha for the blend over the target.
// Compacted names: d s_normal_texture, e u_normalMatrix.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
precision highp sampler2D;
#else
precision mediump float;
precision mediump sampler2D;
#endif
varying vec2 v_texcoord;
varying vec4 v_weight;
uniform sampler2D d;
uniform mat3 e;
void main() {
  vec3 n = e * (2.0 * texture2D(d, v_texcoord).rgb - 1.0);
  // A texel of (0.5, 0.5, 0.5) codes no direction; it stays the zero vector.
  float len = length(n);
  if (len > 0.0) n /= len;
  n = mix(v_weight.xyz, n, v_weight.w);
  float z = 2.0 * gl_FragCoord.z - 1.0;
  gl_FragColor = vec4(n * 0.5 + 0.5, 1.0 - (z - 0.5) / 0.4);
}
