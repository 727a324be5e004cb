// 3D facial refine warp, fragment stage: the frame at the vertex's unmoved position, or with
// SHOW_FACTOR the Fresnel factor as grey. Compacted names: j s_texture.
precision highp float;
precision highp sampler2D;
varying vec2 v_texcoord;
#ifdef SHOW_FACTOR
varying float v_factor;
#else
uniform sampler2D j;
#endif
void main() {
#ifdef SHOW_FACTOR
  gl_FragColor = vec4(v_factor, v_factor, v_factor, 1.0);
#else
  gl_FragColor = texture2D(j, v_texcoord);
#endif
}
