// Vertex stage of the sticker's occlusion pass: the head model's positions through the head
// MVP matrix. Compacted names: P a_position, _ u_mvpMatrix.
attribute vec3 P;
uniform mat4 _;
void main() { gl_Position = _ * vec4(P, 1.0); }
