// Hessian retouch: blob-like, low-contrast skin pixels are pulled towards the blurred ROI
// image, keeping a little of their own detail. The frame is read at the frame coordinate,
// everything else at the ROI coordinate; the skin map at (red, blue) of the frame pixel.
// Compacted names: dF s_src_texture, hsH s_roi_facemask_texture, hsI s_roi_hessian_texture,
// fsG s_roi_baselayer_texture, hsJ s_skinmap_texture, hsK u_retouch_factor,
// hsL u_spotless_factor, wG u_degree.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
precision highp sampler2D;
#else
precision mediump float;
precision mediump sampler2D;
#endif
varying vec2 v_texcoord;
varying vec2 v_roi_texcoord;
uniform sampler2D dF;
uniform sampler2D hsH;
uniform sampler2D hsI;
uniform sampler2D fsG;
uniform sampler2D hsJ;
uniform float hsK;
uniform float hsL;
uniform float wG;
void main() {
  vec3 l = texture2D(dF, v_texcoord).rgb;
  vec3 out_color = l;
  float n = texture2D(hsH, v_roi_texcoord).r;
  if (n > 0.001) {
    vec3 r = texture2D(fsG, v_roi_texcoord).rgb;
    vec2 h = texture2D(hsI, v_roi_texcoord).rg;
    float d = min(h.y, 0.35) / 0.35;
    float e = h.x * hsL;
    float w = exp(-d * d * d * d) * exp(-(1.0 - e) * (1.0 - e) / (0.5 + 1.5 * hsK));
    vec3 a = clamp(l - r, -2.0 / 255.0, 2.0 / 255.0);
    w = w * texture2D(hsJ, vec2(l.r, l.b)).r * n;
    vec3 u = mix(l, r, w) - a;
    out_color = mix(l, u, wG);
  }
  gl_FragColor = vec4(clamp(out_color, 0.0, 1.0), 1.0);
}
