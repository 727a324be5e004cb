// Decodes a packed offset map: x = (r - g) and y = (b - a), scaled by the inverse expand
// factor, written as (x, y, 0, 1); the target needs a float format to keep negative values.
// Compacted names: j s_texture, uA u_inv_expand_factor.
precision highp float;
precision highp sampler2D;
varying vec2 v_texcoord;
uniform sampler2D j;
uniform float uA;
void main() {
  vec4 d = texture2D(j, v_texcoord);
  gl_FragColor = vec4((d.r - d.g) * uA, (d.b - d.a) * uA, 0.0, 1.0);
}
