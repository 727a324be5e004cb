// Mesh warp, fragment stage: the material, laid over the target by its alpha through
// blending. Compacted names: dG s_material_texture.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
precision highp sampler2D;
#else
precision mediump float;
precision mediump sampler2D;
#endif
varying vec2 v_material_texcoord;
uniform sampler2D dG;
void main() {
  gl_FragColor = texture2D(dG, v_material_texcoord);
}
