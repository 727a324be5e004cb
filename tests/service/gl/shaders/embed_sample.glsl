// A fragment text with what a C string literal would trip on: "quotes", a \ backslash,
// a trailing backslash \
// and bytes above 127: é—.
precision mediump float;
uniform vec4 u_color;
void main() { gl_FragColor = u_color; } // ??=
