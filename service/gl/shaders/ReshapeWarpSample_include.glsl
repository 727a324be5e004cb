// The pixel a reshape warp writes for the image read at `target`, which the displacement
// `offset` reaches: in UV-map mode (ENABLE_UVMAP) the image is an offset map and the pixel
// stores its offset there plus `offset`, packed again; else the image there, through the
// Catmull-Rom kernel under DEF_CATMULL_ROM. For fragment stages that include the offset and
// Catmull-Rom files before this one and, in UV-map mode, declare uA (u_inv_expand_factor) and
// fgJ (u_expand_factor).

vec4 WarpedPixel(sampler2D image, vec2 target, vec2 offset) {
#ifdef ENABLE_UVMAP
  return EncodeReshapeOffset(DecodeReshapeOffset(texture2D(image, target), uA) + offset, fgJ);
#elif defined(DEF_CATMULL_ROM)
  return SampleCatmullRom(image, target);
#else
  return texture2D(image, target);
#endif
}
