// The warp mesh's vertex stage: each vertex stands at its destination (canvas pixels through
// the projection) and carries its source coordinate; the destination is passed on in 0..1 as
// well. Compacted names: bP a_dst_position, av a_src_texcoord, _ u_mvpMatrix.
attribute vec3 bP;
attribute vec2 av;
uniform mat4 _;
varying vec2 v_texcoord;
varying vec2 v_dst_texcoord;
void main() {
  gl_Position = _ * vec4(bP.xy, bP.z, 1.0);
  v_texcoord = av;
  v_dst_texcoord = gl_Position.xy * 0.5 + 0.5;
}
