// Fast approximate anti-aliasing after NVIDIA's FXAA 3.11, PC quality path, preset 12: luma
// is the green channel, the edge threshold is 0.166 of the local maximum luma with a floor of
// 0.0833, the edge search takes five steps (1.0, 1.5, 2.0, 4.0 and 12.0 texels) and the
// sub-pixel amount is 0.75. Pixels without local contrast leave early; nothing is discarded.
// Compacted names: cj u_sourceTex, cr RCPFrame (one texel of the source in texture units).
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
precision highp sampler2D;
#else
precision mediump float;
precision mediump sampler2D;
#endif
uniform sampler2D cj;
uniform vec2 cr;
varying vec2 v_texCoord;

#define FXAA_SUBPIX 0.75
#define FXAA_EDGE_THRESHOLD 0.166
#define FXAA_EDGE_THRESHOLD_MIN 0.0833
#define FXAA_P0 1.0
#define FXAA_P1 1.5
#define FXAA_P2 2.0
#define FXAA_P3 4.0
#define FXAA_P4 12.0

float LumaAt(vec2 p) { return texture2D(cj, p).y; }
float LumaOff(vec2 p, vec2 offset) { return texture2D(cj, p + offset * cr).y; }

void main() {
  vec2 posM = v_texCoord;
  vec4 rgbyM = texture2D(cj, posM);
  float lumaM = rgbyM.y;
  float lumaS = LumaOff(posM, vec2(0.0, 1.0));
  float lumaE = LumaOff(posM, vec2(1.0, 0.0));
  float lumaN = LumaOff(posM, vec2(0.0, -1.0));
  float lumaW = LumaOff(posM, vec2(-1.0, 0.0));

  float maxSM = max(lumaS, lumaM);
  float minSM = min(lumaS, lumaM);
  float maxESM = max(lumaE, maxSM);
  float minESM = min(lumaE, minSM);
  float maxWN = max(lumaN, lumaW);
  float minWN = min(lumaN, lumaW);
  float rangeMax = max(maxWN, maxESM);
  float rangeMin = min(minWN, minESM);
  float range = rangeMax - rangeMin;
  if (range < max(FXAA_EDGE_THRESHOLD_MIN, rangeMax * FXAA_EDGE_THRESHOLD)) {
    gl_FragColor = vec4(rgbyM.xyz, 1.0);
    return;
  }

  float lumaNW = LumaOff(posM, vec2(-1.0, -1.0));
  float lumaSE = LumaOff(posM, vec2(1.0, 1.0));
  float lumaNE = LumaOff(posM, vec2(1.0, -1.0));
  float lumaSW = LumaOff(posM, vec2(-1.0, 1.0));

  // Is the edge horizontal or vertical?
  float lumaNS = lumaN + lumaS;
  float lumaWE = lumaW + lumaE;
  float subpixRcpRange = 1.0 / range;
  float subpixNSWE = lumaNS + lumaWE;
  float edgeHorz1 = (-2.0 * lumaM) + lumaNS;
  float edgeVert1 = (-2.0 * lumaM) + lumaWE;
  float lumaNESE = lumaNE + lumaSE;
  float lumaNWNE = lumaNW + lumaNE;
  float edgeHorz2 = (-2.0 * lumaE) + lumaNESE;
  float edgeVert2 = (-2.0 * lumaN) + lumaNWNE;
  float lumaNWSW = lumaNW + lumaSW;
  float lumaSWSE = lumaSW + lumaSE;
  float edgeHorz4 = (abs(edgeHorz1) * 2.0) + abs(edgeHorz2);
  float edgeVert4 = (abs(edgeVert1) * 2.0) + abs(edgeVert2);
  float edgeHorz3 = (-2.0 * lumaW) + lumaNWSW;
  float edgeVert3 = (-2.0 * lumaS) + lumaSWSE;
  float edgeHorz = abs(edgeHorz3) + edgeHorz4;
  float edgeVert = abs(edgeVert3) + edgeVert4;

  float subpixNWSWNESE = lumaNWSW + lumaNESE;
  float lengthSign = cr.x;
  bool horzSpan = edgeHorz >= edgeVert;
  float subpixA = subpixNSWE * 2.0 + subpixNWSWNESE;
  if (!horzSpan) lumaN = lumaW;
  if (!horzSpan) lumaS = lumaE;
  if (horzSpan) lengthSign = cr.y;
  float subpixB = (subpixA * (1.0 / 12.0)) - lumaM;

  // Which side of the pixel is the edge on?
  float gradientN = lumaN - lumaM;
  float gradientS = lumaS - lumaM;
  float lumaNN = lumaN + lumaM;
  float lumaSS = lumaS + lumaM;
  bool pairN = abs(gradientN) >= abs(gradientS);
  float gradient = max(abs(gradientN), abs(gradientS));
  if (pairN) lengthSign = -lengthSign;
  float subpixC = clamp(abs(subpixB) * subpixRcpRange, 0.0, 1.0);

  // Walk along the edge in both directions until its luma changes.
  vec2 posB = posM;
  vec2 offNP;
  offNP.x = (!horzSpan) ? 0.0 : cr.x;
  offNP.y = (horzSpan) ? 0.0 : cr.y;
  if (!horzSpan) posB.x += lengthSign * 0.5;
  if (horzSpan) posB.y += lengthSign * 0.5;
  vec2 posN = posB - offNP * FXAA_P0;
  vec2 posP = posB + offNP * FXAA_P0;
  float subpixD = ((-2.0) * subpixC) + 3.0;
  float lumaEndN = LumaAt(posN);
  float subpixE = subpixC * subpixC;
  float lumaEndP = LumaAt(posP);
  if (!pairN) lumaNN = lumaSS;
  float gradientScaled = gradient * 1.0 / 4.0;
  float lumaMM = lumaM - lumaNN * 0.5;
  float subpixF = subpixD * subpixE;
  bool lumaMLTZero = lumaMM < 0.0;
  lumaEndN -= lumaNN * 0.5;
  lumaEndP -= lumaNN * 0.5;
  bool doneN = abs(lumaEndN) >= gradientScaled;
  bool doneP = abs(lumaEndP) >= gradientScaled;
  if (!doneN) posN -= offNP * FXAA_P1;
  bool doneNP = (!doneN) || (!doneP);
  if (!doneP) posP += offNP * FXAA_P1;
  if (doneNP) {
    if (!doneN) lumaEndN = LumaAt(posN) - lumaNN * 0.5;
    if (!doneP) lumaEndP = LumaAt(posP) - lumaNN * 0.5;
    doneN = abs(lumaEndN) >= gradientScaled;
    doneP = abs(lumaEndP) >= gradientScaled;
    if (!doneN) posN -= offNP * FXAA_P2;
    doneNP = (!doneN) || (!doneP);
    if (!doneP) posP += offNP * FXAA_P2;
    if (doneNP) {
      if (!doneN) lumaEndN = LumaAt(posN) - lumaNN * 0.5;
      if (!doneP) lumaEndP = LumaAt(posP) - lumaNN * 0.5;
      doneN = abs(lumaEndN) >= gradientScaled;
      doneP = abs(lumaEndP) >= gradientScaled;
      if (!doneN) posN -= offNP * FXAA_P3;
      doneNP = (!doneN) || (!doneP);
      if (!doneP) posP += offNP * FXAA_P3;
      if (doneNP) {
        if (!doneN) lumaEndN = LumaAt(posN) - lumaNN * 0.5;
        if (!doneP) lumaEndP = LumaAt(posP) - lumaNN * 0.5;
        doneN = abs(lumaEndN) >= gradientScaled;
        doneP = abs(lumaEndP) >= gradientScaled;
        if (!doneN) posN -= offNP * FXAA_P4;
        if (!doneP) posP += offNP * FXAA_P4;
      }
    }
  }

  // Shift the sample towards the edge by the nearer end's share of the span, or by the
  // sub-pixel estimate when that is larger.
  float dstN = posM.x - posN.x;
  float dstP = posP.x - posM.x;
  if (!horzSpan) dstN = posM.y - posN.y;
  if (!horzSpan) dstP = posP.y - posM.y;
  bool goodSpanN = (lumaEndN < 0.0) != lumaMLTZero;
  float spanLength = (dstP + dstN);
  bool goodSpanP = (lumaEndP < 0.0) != lumaMLTZero;
  float spanLengthRcp = 1.0 / spanLength;
  bool directionN = dstN < dstP;
  float dst = min(dstN, dstP);
  bool goodSpan = directionN ? goodSpanN : goodSpanP;
  float subpixG = subpixF * subpixF;
  float pixelOffset = (dst * (-spanLengthRcp)) + 0.5;
  float subpixH = subpixG * FXAA_SUBPIX;
  float pixelOffsetGood = goodSpan ? pixelOffset : 0.0;
  float pixelOffsetSubpix = max(pixelOffsetGood, subpixH);
  if (!horzSpan) posM.x += pixelOffsetSubpix * lengthSign;
  if (horzSpan) posM.y += pixelOffsetSubpix * lengthSign;
  gl_FragColor = vec4(texture2D(cj, posM).xyz, 1.0);
}
