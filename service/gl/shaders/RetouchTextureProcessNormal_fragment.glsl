// Texture retouch of the whole frame at the degree.
#include "RetouchTextureProcess_include.glsl"
void main() { gl_FragColor = TextureRetouch(TextureFrameColor().rgb, 1.0); }
