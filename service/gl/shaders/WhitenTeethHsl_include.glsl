// The colour step by eight colour bands in HSV (hue in degrees, saturation and value 0..1).
// Each band whose parameters are not all zero shifts the hue and scales saturation and value
// where the starting hue lies within its half-width of its centre, fading linearly to nothing
// at its edges; bands apply in order, each to the result of the one before.
// Compacted names: wtE u_hsb_param_red, wtF u_hsb_param_orange, wtG u_hsb_param_yellow,
// wtH u_hsb_param_green, wtI u_hsb_param_cyan, wtJ u_hsb_param_blue, wtK u_hsb_param_purple,
// wtL u_hsb_param_magenta.
uniform vec3 wtE;
uniform vec3 wtF;
uniform vec3 wtG;
uniform vec3 wtH;
uniform vec3 wtI;
uniform vec3 wtJ;
uniform vec3 wtK;
uniform vec3 wtL;
vec3 WhitenTeethToHsv(vec3 c) {
  float v = max(max(c.r, c.g), c.b);
  float d = v - min(min(c.r, c.g), c.b);
  float s = v > 0.0 ? d / v : 0.0;
  float h = 0.0;
  if (s > 0.0) {
    if (c.r == v) {
      h = (c.g - c.b) / d;
    } else if (c.g == v) {
      h = 2.0 + (c.b - c.r) / d;
    } else {
      h = 4.0 + (c.r - c.g) / d;
    }
    h *= 60.0;
    if (h < 0.0) h += 360.0;
  }
  return vec3(h, s, v);
}
vec3 WhitenTeethToRgb(vec3 hsv) {
  float v = hsv.z;
  float s = hsv.y;
  if (s <= 0.0) return vec3(v);
  // A hue that a band shifted below 0 comes round again from 360.
  float h = hsv.x < 0.0 ? hsv.x + 360.0 : hsv.x;
  float x = h / 60.0;
  float sector = clamp(floor(x), 0.0, 5.0);
  float f = x - sector;
  float p = v * (1.0 - s);
  float q = v * (1.0 - s * f);
  float t = v * (1.0 - s * (1.0 - f));
  if (sector < 0.5) return vec3(v, t, p);
  if (sector < 1.5) return vec3(q, v, p);
  if (sector < 2.5) return vec3(p, v, t);
  if (sector < 3.5) return vec3(p, q, v);
  if (sector < 4.5) return vec3(t, p, v);
  return vec3(v, p, q);
}
// `shift` is the band's full hue shift and `lift` its value factor; the saturation factor
// comes from the parameters themselves.
void WhitenTeethBand(vec3 param, float shift, float lift, float centre, float halfWidth,
                     float offset, float h0, inout vec3 hsv) {
  if (param.x == 0.0 && param.y == 0.0 && param.z == 0.0) return;
  float q = centre + offset;
  float t = h0;
  if (offset != 0.0) t = h0 > 180.0 ? h0 - 360.0 + offset : h0 + offset;
  if (t < q - halfWidth || t > q + halfWidth) return;
  float k = 1.0 - abs(t - q) / halfWidth;
  hsv.x += shift * k;
  if (hsv.x >= 360.0) hsv.x -= 360.0;
  float s = clamp(hsv.y + hsv.y * (param.y * 0.8 / 100.0) * k, 0.0, 1.0);
  hsv.z = clamp(hsv.z + hsv.z * hsv.y * lift * k, 0.0, 1.0);
  hsv.y = s;
}
vec3 WhitenTeethRecolour(vec3 c) {
  vec3 hsv = WhitenTeethToHsv(c);
  float h0 = hsv.x;
  WhitenTeethBand(wtE, wtE.x * 0.3, wtE.z / 100.0, 0.0, 30.0, 360.0, h0, hsv);
  WhitenTeethBand(wtF, wtF.x * 0.3, wtF.z / 200.0, 30.0, 20.0, 360.0, h0, hsv);
  WhitenTeethBand(wtG, wtG.x * 0.3, wtG.z / 100.0, 50.0, 45.0, 0.0, h0, hsv);
  WhitenTeethBand(wtH, wtH.x * 0.7 + 10.0, wtH.z / 100.0, 120.0, 50.0, 0.0, h0, hsv);
  WhitenTeethBand(wtI, wtI.x * 0.3, wtI.z / 100.0, 180.0, 20.0, 0.0, h0, hsv);
  WhitenTeethBand(wtJ, wtJ.x * 0.3, wtJ.z / 100.0, 240.0, 60.0, 0.0, h0, hsv);
  WhitenTeethBand(wtK, wtK.x * 0.3, wtK.z / 100.0, 300.0, 40.0, 0.0, h0, hsv);
  WhitenTeethBand(wtL, wtL.x * 0.3, wtL.z / 100.0, 330.0, 20.0, 0.0, h0, hsv);
  return WhitenTeethToRgb(hsv);
}
