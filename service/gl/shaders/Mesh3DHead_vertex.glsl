// The occluder's vertex stage. Compacted names: A a_position, AH u_mvpMatrix.
attribute vec3 A;
uniform mat4 AH;
void main() { gl_Position = AH * vec4(A, 1.0); }
