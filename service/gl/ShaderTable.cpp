/*
 * Answers two kinds of question for code that builds GL programs: which name an input has in the
 * chosen shader text, and what the built-in text of a shader is. Names come from one static table,
 * indexed on first use by scope and full name. Texts come from the embedded array; those with
 * include lines are expanded once into strings that stay alive for the rest of the program, and
 * the others are handed out in place. Callers receive plain pointers into this static storage and
 * must not free them.
 */
#include "service/gl/ShaderTable.h"

#include <cstring>
#include <deque>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "EmbeddedShaders.inc"

namespace ServiceEngine {

namespace {

// One row per input and scope. Built-in texts that keep full names (generated texts) have
// no rows.
const ShaderIdentifier kShaderIdentifiers[] = {
    // The image-based-light programs: one-letter names in a scope of their own.
    {"ImageBasedLight", "a_position", "v"},
    {"ImageBasedLight", "a_texCoord", "s"},
    {"ImageBasedLight", "a_normal", "t"},
    {"ImageBasedLight", "a_tangent", "p"},
    {"ImageBasedLight", "a_binormal", "f"},
    {"ImageBasedLight", "u_projection", "m"},
    {"ImageBasedLight", "u_view", "P"},
    {"ImageBasedLight", "u_model", "n"},
    {"ImageBasedLight", "u_normalMatrix", "M"},
    {"ImageBasedLight", "s_bump_texture", "D"},
    {"ImageBasedLight", "s_prefiltered_env_map", "i"},
    {"ImageBasedLight", "s_dfg_texture", "Q"},
    {"ImageBasedLight", "s_diffuse_texture", "c"},
    {"ImageBasedLight", "u_paramTexture", "O"},
    {"ImageBasedLight", "s_roughness_texture", "R"},
    {"ImageBasedLight", "s_metallic_texture", "h"},
    {"ImageBasedLight", "s_ao_texture", "I"},
    {"ImageBasedLight", "s_irradiance_map", "H"},
    {"ImageBasedLight", "s_rainbow_texture", "W"},
    {"ImageBasedLight", "s_glittermask_texture", "X"},
    {"ImageBasedLight", "s_opacity_texture", "C"},
    {"ImageBasedLight", "u_bumpTextureAlpha", "G"},
    {"ImageBasedLight", "u_baseColor", "A"},
    {"ImageBasedLight", "u_roughness", "a"},
    {"ImageBasedLight", "u_matallic", "F"},
    {"ImageBasedLight", "u_ao", "l"},
    {"ImageBasedLight", "u_aoTextureAlpha", "L"},
    {"ImageBasedLight", "u_reflectance", "S"},
    {"ImageBasedLight", "u_iblSH", "J"},
    {"ImageBasedLight", "u_envMapRotate", "E"},
    {"ImageBasedLight", "u_fIBLLuminance", "K"},
    {"ImageBasedLight", "u_directionLight", "T"},
    {"ImageBasedLight", "u_directionColor", "U"},
    {"ImageBasedLight", "u_light_specular_alpha", "V"},
    {"ImageBasedLight", "u_clearCoatRoughness", "B"},
    {"ImageBasedLight", "u_clearCoat", "e"},
    {"ImageBasedLight", "u_glitterScale", "Y"},
    {"ImageBasedLight", "u_glitterDepth", "Z"},
    {"ImageBasedLight", "u_glitterIntensity", "_"},
    {"ImageBasedLight", "u_viewPos", "b"},
    // The silkworm programs compact their names on their own.
    {"SilkWorm", "a_position", "t"},
    {"SilkWorm", "a_mask_texcoord", "G"},
    {"SilkWorm", "a_extra_mask_texcoord", "g"},
    {"SilkWorm", "s_src_texture", "d"},
    {"SilkWorm", "s_mask_texture", "m"},
    {"SilkWorm", "s_extra_mask_texture", "q"},
    {"SilkWorm", "u_alpha", "c"},
    {"SilkWorm", "u_normal_factor", "s"},
    {"SilkWorm", "u_gamma_factor", "v"},
    {"SilkWorm", "u_mvpMatrix", "N"},
    {"SilkWorm", "u_mvpMaskMatrix", "f"},
    // The 3D mesh programs compact their names on their own.
    {"Mesh3D", "a_position", "A"},
    {"Mesh3D", "a_texCoord", "B"},
    {"Mesh3D", "a_blendWeights", "C"},
    {"Mesh3D", "a_blendIndices", "D"},
    {"Mesh3D", "a_normal", "E"},
    {"Mesh3D", "a_tangent", "F"},
    {"Mesh3D", "a_binormal", "G"},
    {"Mesh3D", "u_worldViewProjectionMatrix", "H"},
    {"Mesh3D", "u_fallbackMatrix", "I"},
    {"Mesh3D", "u_boneMatrices", "J"},
    {"Mesh3D", "u_cameraPosition", "K"},
    {"Mesh3D", "u_worldViewMatrix", "L"},
    {"Mesh3D", "u_inverseTransposeWorldViewMatrix", "M"},
    {"Mesh3D", "u_directionalLightDirection", "N"},
    {"Mesh3D", "u_directionalLightColor", "O"},
    {"Mesh3D", "u_sourceTexture", "P"},
    {"Mesh3D", "u_diffuseTexture", "Q"},
    {"Mesh3D", "u_modelColor", "R"},
    {"Mesh3D", "u_useSourceTexture", "S"},
    {"Mesh3D", "u_textureSize", "T"},
    {"Mesh3D", "u_fOpacity", "U"},
    {"Mesh3D", "u_ambientColor", "V"},
    {"Mesh3D", "u_reflectionFactor", "W"},
    {"Mesh3D", "u_EMCubeTexture", "X"},
    {"Mesh3D", "u_newReflactionTexture", "Y"},
    {"Mesh3D", "u_fresnelColor", "Z"},
    {"Mesh3D", "u_fresnelTric", "AA"},
    {"Mesh3D", "u_normalmapTexture", "AB"},
    {"Mesh3D", "u_specularDegree", "AC"},
    {"Mesh3D", "u_specularColor", "AD"},
    {"Mesh3D", "u_fresnelEffectColor", "AE"},
    {"Mesh3D", "u_f0", "AF"},
    {"Mesh3D", "u_matcapTexture", "AG"},
    {"Mesh3D", "u_mvpMatrix", "AH"},
    {"Mesh3D", "u_color", "AI"},
    // The eye liquify programs: names the common rows list keep theirs, so that the shared
    // Catmull-Rom and offset includes fit; their own take letters the common rows already use.
    {"EyesLiquid", "a_position", "P"},
    {"EyesLiquid", "a_texcoord", "z"},
    {"EyesLiquid", "u_mvpMatrix", "_"},
    {"EyesLiquid", "s_texture", "j"},
    {"EyesLiquid", "u_Width", "bw"},
    {"EyesLiquid", "u_Height", "bh"},
    {"EyesLiquid", "u_expand_factor", "fgJ"},
    {"EyesLiquid", "u_inv_expand_factor", "uA"},
    {"EyesLiquid", "u_fAspectRatio", "L"},
    {"EyesLiquid", "u_fScale", "D"},
    {"EyesLiquid", "u_center", "t"},
    {"EyesLiquid", "u_fRadius", "d"},
    {"EyesLiquid", "u_fInvRadius", "A"},
    {"EyesLiquid", "u_fZoomFactor", "C"},
    {"EyesLiquid", "u_isLeft", "f"},
    // The 3D facial refine warp programs, by the same rule.
    {"FacialRefineWarp3D", "a_position", "P"},
    {"FacialRefineWarp3D", "u_mvpMatrix", "_"},
    {"FacialRefineWarp3D", "s_texture", "j"},
    {"FacialRefineWarp3D", "a_model_src_point", "p"},
    {"FacialRefineWarp3D", "a_model_dst_point", "t"},
    {"FacialRefineWarp3D", "u_strength", "n"},
    {"FacialRefineWarp3D", "u_view_position_vec", "d"},
    {"FacialRefineWarp3D", "u_light_dir", "A"},
    // The pseudo-3D relighting programs compact their names on their own.
    {"PanoLight", "a_position", "a"},
    {"PanoLight", "a_texcoord", "b"},
    {"PanoLight", "a_point_normal", "c"},
    {"PanoLight", "s_normal_texture", "d"},
    {"PanoLight", "u_normalMatrix", "e"},
    {"PanoLight", "s_src_texture", "f"},
    {"PanoLight", "s_init_normal_texture", "g"},
    {"PanoLight", "s_mask_texture", "h"},
    {"PanoLight", "u_dir_light_pos", "i"},
    {"PanoLight", "u_dir_light_color", "j"},
    {"PanoLight", "u_base_color", "k"},
    {"PanoLight", "u_degree", "l"},
    {"PanoLight", "u_shadow_min_val", "m"},
    {"PanoLight", "u_shadow_max_val", "n"},
    {"PanoLight", "u_shadow_threshold", "o"},
    {"PanoLight", "u_normal_mix_weight", "p"},
    {kShaderScopeCommon, "a_position", "P"},
    {kShaderScopeCommon, "a_texcoord", "z"},
    {kShaderScopeCommon, "a_mask_texcoord", "aj"},
    {kShaderScopeCommon, "u_mvpMatrix", "_"},
    {kShaderScopeCommon, "u_coord_offset", "bf"},
    {kShaderScopeCommon, "u_mask_coord_offset", "bg"},
    {kShaderScopeCommon, "u_cur_weight", "ba"},
    {kShaderScopeCommon, "u_4con_weight", "bi"},
    {kShaderScopeCommon, "u_8con_weight", "bj"},
    {kShaderScopeCommon, "u_neighbor_weight", "be"},
    {kShaderScopeCommon, "u_weight_list", "aJ"},
    {kShaderScopeCommon, "u_threshold", "bD"},
    {kShaderScopeCommon, "u_hor_offset", "cq"},
    {kShaderScopeCommon, "u_ver_offset", "cs"},
    {kShaderScopeCommon, "u_color", "Z"},
    {kShaderScopeCommon, "u_gamma", "co"},
    {kShaderScopeCommon, "s_texture", "j"},
    {kShaderScopeCommon, "s_mask_texture", "aa"},
    {kShaderScopeCommon, "u_Width", "bw"},
    {kShaderScopeCommon, "u_Height", "bh"},
    {kShaderScopeCommon, "a_material_texcoord", "dA"},
    {kShaderScopeCommon, "a_extra_mask_texcoord", "dB"},
    {kShaderScopeCommon, "u_mvpMaskMatrix", "dC"},
    {kShaderScopeCommon, "u_mix_color", "dD"},
    {kShaderScopeCommon, "u_alpha", "dE"},
    {kShaderScopeCommon, "s_src_texture", "dF"},
    {kShaderScopeCommon, "s_material_texture", "dG"},
    {kShaderScopeCommon, "s_extra_mask_texture", "dH"},
    {kShaderScopeCommon, "a_texCoord", "A"},
    {kShaderScopeCommon, "RCPFrame", "cr"},
    {kShaderScopeCommon, "u_sourceTex", "cj"},
    {kShaderScopeCommon, "u_inv_trans", "wA"},
    {kShaderScopeCommon, "u_default_color", "wB"},
    {kShaderScopeCommon, "s_ref_texture", "wC"},
    {kShaderScopeCommon, "u_position_tl_point", "wD"},
    {kShaderScopeCommon, "u_position_norm_vec", "wE"},
    {kShaderScopeCommon, "u_roi_size", "wF"},
    {kShaderScopeCommon, "u_inv_expand_factor", "uA"},
    {kShaderScopeCommon, "s_delta_map_texture", "uB"},
    // The facial refine offset and mesh warp programs.
    {kShaderScopeCommon, "s_offset_texture", "g"},
    {kShaderScopeCommon, "u_edge_suppression_factor", "bB"},
    {kShaderScopeCommon, "a_dst_position", "bP"},
    {kShaderScopeCommon, "a_src_texcoord", "av"},
    {kShaderScopeCommon, "u_drawColor", "cm"},
    {kShaderScopeCommon, "u_color_dist_factor", "xA"},
    {kShaderScopeCommon, "u_weight", "xB"},
    {kShaderScopeCommon, "u_min_weight_threshold", "xC"},
    {kShaderScopeCommon, "u_max_weight_threshold", "xD"},
    {kShaderScopeCommon, "u_weight_expand_factor", "xE"},
    {kShaderScopeCommon, "u_degree", "wG"},
    {kShaderScopeCommon, "s_base_texture", "tA"},
    {kShaderScopeCommon, "s_blur_texture", "tB"},
    {kShaderScopeCommon, "u_factor", "tC"},
    {kShaderScopeCommon, "s_hist_texture", "tD"},
    {kShaderScopeCommon, "u_structure_degree", "tE"},
    {kShaderScopeCommon, "u_sharpen_degree", "tF"},
    {kShaderScopeCommon, "u_tile_size", "tG"},
    {kShaderScopeCommon, "frameNumberCount", "tH"},
    {kShaderScopeCommon, "noiseDensity", "tI"},
    {kShaderScopeCommon, "u_hor_interval", "fsA"},
    {kShaderScopeCommon, "u_ver_interval", "fsB"},
    {kShaderScopeCommon, "a_roi_texcoord", "fsC"},
    {kShaderScopeCommon, "s_roi_skinmask_texture", "fsD"},
    {kShaderScopeCommon, "s_roi_mask_texture", "fsE"},
    {kShaderScopeCommon, "s_roi_new_baselayer_texture", "fsF"},
    {kShaderScopeCommon, "s_roi_baselayer_texture", "fsG"},
    {kShaderScopeCommon, "u_legal_alpha", "fsH"},
    {kShaderScopeCommon, "u_dark_circle_alpha", "fsI"},
    {kShaderScopeCommon, "u_diff_minthreshold", "fsJ"},
    {kShaderScopeCommon, "u_diff_maxthreshold", "fsK"},
    {kShaderScopeCommon, "u_diff_factor", "fsL"},
    {kShaderScopeCommon, "u_diff_padding_val", "fsM"},
    {kShaderScopeCommon, "u_mix_alpha", "fsN"},
    {kShaderScopeCommon, "u_high_freq_minthreshold", "fsO"},
    {kShaderScopeCommon, "u_high_freq_maxthreshold", "fsP"},
    {kShaderScopeCommon, "u_diff_factor2", "fsQ"},
    {kShaderScopeCommon, "u_color_thresh_factor", "fsR"},
    {kShaderScopeCommon, "s_meanblur_texture", "fgA"},
    {kShaderScopeCommon, "s_var_texture", "fgB"},
    {kShaderScopeCommon, "s_indianmolemask_texture", "fgC"},
    {kShaderScopeCommon, "s_meanblur_withmask_texture", "fgD"},
    {kShaderScopeCommon, "s_degree_texture", "fgE"},
    {kShaderScopeCommon, "s_skinmask_texture", "fgF"},
    {kShaderScopeCommon, "s_facemask_texture", "fgG"},
    {kShaderScopeCommon, "u_blur_padding_val", "fgH"},
    {kShaderScopeCommon, "u_padding_val", "fgI"},
    {kShaderScopeCommon, "u_expand_factor", "fgJ"},
    {kShaderScopeCommon, "u_var_padding_factor", "fgK"},
    {kShaderScopeCommon, "u_sharpness_alpha", "fgL"},
    {kShaderScopeCommon, "u_sharpness_factor", "fgM"},
    {kShaderScopeCommon, "u_weight_mix_alpha", "fgN"},
    {kShaderScopeCommon, "u_degree_factor", "fgO"},
    {kShaderScopeCommon, "u_degree_padding_val", "fgP"},
    {kShaderScopeCommon, "u_feature_region_factor", "fgQ"},
    {kShaderScopeCommon, "u_smoothing", "ftA"},
    {kShaderScopeCommon, "u_small_kernel_size", "ftB"},
    {kShaderScopeCommon, "u_kernel_size_rcp", "ftC"},
    {kShaderScopeCommon, "s_guideblur_texture", "ftD"},
    {kShaderScopeCommon, "u_sharpen_coord_offset", "ftE"},
    {kShaderScopeCommon, "u_dist_factor", "slA"},
    {kShaderScopeCommon, "u_dist_threshold", "slB"},
    {kShaderScopeCommon, "u_dark_diff_min_threshold", "slC"},
    {kShaderScopeCommon, "u_dark_diff_max_threshold", "slD"},
    {kShaderScopeCommon, "u_white_diff_factor", "slE"},
    {kShaderScopeCommon, "u_gxx", "hsA"},
    {kShaderScopeCommon, "u_gxy", "hsB"},
    {kShaderScopeCommon, "u_gyy", "hsC"},
    {kShaderScopeCommon, "u_eccentricity_ratio", "hsD"},
    {kShaderScopeCommon, "u_hor_step", "hsE"},
    {kShaderScopeCommon, "u_ver_step", "hsF"},
    {kShaderScopeCommon, "u_hessian_param", "hsG"},
    {kShaderScopeCommon, "s_roi_facemask_texture", "hsH"},
    {kShaderScopeCommon, "s_roi_hessian_texture", "hsI"},
    {kShaderScopeCommon, "s_skinmap_texture", "hsJ"},
    {kShaderScopeCommon, "u_retouch_factor", "hsK"},
    {kShaderScopeCommon, "u_spotless_factor", "hsL"},
    {kShaderScopeCommon, "s_gauss_texture", "hfA"},
    {kShaderScopeCommon, "s_median_texture", "hfB"},
    {kShaderScopeCommon, "s_adjust_lut_texture", "hfC"},
    {kShaderScopeCommon, "s_roi_gauss_texture", "hfD"},
    {kShaderScopeCommon, "s_roi_median_texture", "hfE"},
    {kShaderScopeCommon, "u_spotless_degree", "hfF"},
    {kShaderScopeCommon, "u_retouch_degree", "hfG"},
    {kShaderScopeCommon, "u_spotless_acne_threshold", "hfH"},
    {kShaderScopeCommon, "u_spotless_high_freq_factor", "hfI"},
    {kShaderScopeCommon, "u_spotless_low_freq_alpha", "hfJ"},
    {kShaderScopeCommon, "u_retouch_high_freq_factor", "hfK"},
    {kShaderScopeCommon, "u_diff_max_range", "hfL"},
    {kShaderScopeCommon, "u_diff_min_range", "hfM"},
    {kShaderScopeCommon, "u_eye_bright_alpha", "beA"},
    {kShaderScopeCommon, "u_eye_shadow_alpha", "beB"},
    {kShaderScopeCommon, "u_bright_square_factor", "beC"},
    {kShaderScopeCommon, "u_bright_factor", "beD"},
    {kShaderScopeCommon, "u_shadow_square_factor", "beE"},
    {kShaderScopeCommon, "u_shadow_factor", "beF"},
    {kShaderScopeCommon, "u_width_offset", "beG"},
    {kShaderScopeCommon, "u_height_offset", "beH"},
    {kShaderScopeCommon, "u_sharpeness_alpha", "beI"},
    {kShaderScopeCommon, "u_sharpeness_threshold", "beJ"},
    {kShaderScopeCommon, "u_sharpeness_factor", "beK"},
    {kShaderScopeCommon, "s_lut_texture", "beL"},
    {kShaderScopeCommon, "s_pupil_mask_texture", "beM"},
    {kShaderScopeCommon, "s_pupil_lut_texture", "beN"},
    {kShaderScopeCommon, "u_softlight_alpha", "wtA"},
    {kShaderScopeCommon, "u_extra_mask_base_factor", "wtB"},
    {kShaderScopeCommon, "u_extra_mask_factor", "wtC"},
    {kShaderScopeCommon, "s_cc_texture", "wtD"},
    {kShaderScopeCommon, "u_hsb_param_red", "wtE"},
    {kShaderScopeCommon, "u_hsb_param_orange", "wtF"},
    {kShaderScopeCommon, "u_hsb_param_yellow", "wtG"},
    {kShaderScopeCommon, "u_hsb_param_green", "wtH"},
    {kShaderScopeCommon, "u_hsb_param_cyan", "wtI"},
    {kShaderScopeCommon, "u_hsb_param_blue", "wtJ"},
    {kShaderScopeCommon, "u_hsb_param_purple", "wtK"},
    {kShaderScopeCommon, "u_hsb_param_magenta", "wtL"},
    // The local warp programs.
    {kShaderScopeCommon, "u_node_num", "ce"},
    {kShaderScopeCommon, "u_tex_cols", "cg"},
    {kShaderScopeCommon, "u_tex_rows", "bW"},
    {kShaderScopeCommon, "u_warp_type", "ci"},
    {kShaderScopeCommon, "u_warp_param", "bJ"},
    // The second facial refine version's fuse and warp programs.
    {kShaderScopeCommon, "s_roi_texture", "E"},
    {kShaderScopeCommon, "u_left_scale", "vL"},
    {kShaderScopeCommon, "u_right_scale", "C"},
    {kShaderScopeCommon, "s_image_texture", "vI"},
    {kShaderScopeCommon, "a_offset_texcoord", "J"},
    {kShaderScopeCommon, "a_face_scales", "K"},
    {kShaderScopeCommon, "u_transform_matrix", "F"},
    // The face distortion correction and the colour dispersion programs.
    {kShaderScopeCommon, "u_torsion", "dcA"},
    {kShaderScopeCommon, "u_center_x", "dcB"},
    {kShaderScopeCommon, "u_center_y", "dcC"},
    {kShaderScopeCommon, "u_scale", "dcD"},
    {kShaderScopeCommon, "u_radius", "dcE"},
    {kShaderScopeCommon, "u_glitch", "dpA"},
    {kShaderScopeCommon, "u_time", "dpB"},
    {kShaderScopeCommon, "u_hor_offset_factor", "dpC"},
    {kShaderScopeCommon, "u_num_levels", "dpD"},
    {kShaderScopeCommon, "u_range_radius", "dpE"},
    // The face sticker program.
    {kShaderScopeCommon, "v_materialtexcoord", "fkA"},
    {kShaderScopeCommon, "s_stickertexture", "fkB"},
    {kShaderScopeCommon, "u_texelSize", "fkC"},
};

// Views of the table's static strings, so that a look-up copies no name.
using IdentifierKey = std::pair<std::string_view, std::string_view>;

// Builds an index over the identifier table on the first call and returns the same map afterwards.
// The scope is part of the key because one full name has different short names in different
// programs: a_position is "t" in SilkWorm, "A" in Mesh3D and "P" in the common scope.
const std::map<IdentifierKey, const char*>& ShortNames() {
  // Initialisation of a function-local static runs once even when several threads arrive together,
  // and the map is const afterwards, so look-ups need no lock.
  static const std::map<IdentifierKey, const char*> names = [] {
    std::map<IdentifierKey, const char*> map;
    for (const ShaderIdentifier& id : kShaderIdentifiers) {
      // emplace keeps the entry already present, so if two rows shared a scope and full name, the
      // earlier row would win. The keys only view the strings, which is valid because the table
      // holds string literals that outlive the map.
      map.emplace(IdentifierKey(id.pScope, id.pFullName), id.pShortName);
    }
    return map;
  }();
  return names;
}

// Finds a text as embedded, with its include lines still in place. ExpandIncludes needs this
// function instead of GetEmbeddedShader, because it runs while the list in EmbeddedShaders is
// being initialised, and entering that initialisation again from the same thread is undefined
// behaviour.
const char* RawText(const std::string& name) {
  // The array carries no count; an entry with a null name ends it, and the loop would run past the
  // array without that entry.
  for (const auto* entry = kEmbeddedShaders; entry->name != nullptr; ++entry) {
    if (name == entry->name) return entry->text;
  }
  return nullptr;
}

// Replaces each line `#include "<name>.glsl"` by the built-in text of <name>, itself expanded,
// since the shading language has no include of its own. A line naming no built-in text, or
// nested too deep, stays as it is, so the compiler refuses the program and names the line.
std::string ExpandIncludes(const char* text, int depth) {
  // Bounds the recursion, so a text that includes itself cannot loop forever. Calls at depths 0 to
  // 3 expand their include lines; a call at depth 4 copies them unchanged. A text including itself
  // would thus appear five times in the result, the last time with its include line left in.
  constexpr int kMaxDepth = 4;
  // The match is exact: a single space and a double quote are required, so an include written with
  // two spaces or angle brackets is treated as an ordinary line.
  static const char kDirective[] = "#include \"";
  std::string out;
  const std::string source(text);
  std::size_t pos = 0;
  while (pos < source.size()) {
    std::size_t end = source.find('\n', pos);
    // Makes end point just past the newline, so a line keeps its own terminator and copied lines
    // need none added. For the source "a\nb" the first line is "a\n" with end at 2, and the second
    // is "b" with end at 3, the size of the source.
    end = end == std::string::npos ? source.size() : end + 1;
    const std::string line = source.substr(pos, end - pos);
    // Advanced before the branches below, so the continue for ordinary lines cannot leave the loop
    // stuck on the same line.
    pos = end;
    const std::size_t close = line.find(".glsl\"");
    const char* included = nullptr;
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test.
    // An indented directive, or one behind a comment sign, is therefore not expanded.
    if (depth < kMaxDepth && line.rfind(kDirective, 0) == 0 && close != std::string::npos) {
      // sizeof counts the terminating zero, so subtracting one gives 10, the index just after the
      // opening quote. In a line holding #include "noise.glsl" the suffix is found at 15, and the
      // five characters from 10 onwards give the name "noise". The embedded array is searched by
      // that bare name, without the extension.
      const std::size_t start = sizeof(kDirective) - 1;
      included = RawText(line.substr(start, close - start));
    }
    if (included == nullptr) {
      // Ordinary lines take this branch as well as includes that could not be resolved, so no
      // source line is lost without a replacement.
      out += line;
      continue;
    }
    // The included text goes through the same expansion one level deeper. It takes the place of
    // the whole directive line, including anything written after the closing quote.
    out += ExpandIncludes(included, depth + 1);
    // The newline of the directive line was dropped together with that line. If the included text
    // does not end in one, the next source line would be joined to its last line, which breaks a
    // preprocessor directive that must begin on its own line. The test for an empty result
    // protects back(), for example when an empty text is included on the very first line.
    if (!out.empty() && out.back() != '\n') out += '\n';
  }
  return out;
}

// Prepares the list of shader texts on the first call, doing all the expansion then, and returns
// the same list later. The reference and the pointers inside it can be kept, because nothing is
// added after the initialisation.
const std::vector<EmbeddedShader>& EmbeddedShaders() {
  // Expanded texts live as long as the table (a deque never moves what it holds); the others
  // point at the embedded bytes.
  static std::deque<std::string> expanded;
  // The deque above is constructed before this list, and statics are destroyed in reverse order,
  // so the list with its borrowed pointers goes away before the strings it points to. The lambda
  // can use the deque without a capture because it is static.
  static const std::vector<EmbeddedShader> shaders = [] {
    std::vector<EmbeddedShader> list;
    for (const auto* entry = kEmbeddedShaders; entry->name != nullptr; ++entry) {
      // A quick filter that keeps most of the work to a search: a text without the directive is
      // not copied. It looks anywhere in the text, while ExpandIncludes accepts a directive only
      // at the start of a line, so a text may pass this test and still come out of the expansion
      // unchanged.
      if (std::strstr(entry->text, "#include \"") == nullptr) {
        list.push_back({entry->name, entry->text, static_cast<std::size_t>(entry->length)});
        continue;
      }
      // The string is stored first and its address taken from the stored element, since a pointer
      // into the temporary would dangle after this statement. A vector would not do in place of
      // the deque: when it grows it moves its strings, and short strings keep their characters
      // inside the string object itself.
      expanded.push_back(ExpandIncludes(entry->text, 0));
      // The length is that of the expanded text, without the terminating zero, and not the length
      // recorded for the embedded entry, which still counts the include lines.
      list.push_back({entry->name, expanded.back().c_str(), expanded.back().size()});
    }
    return list;
  }();
  return shaders;
}

}  // namespace

// Translates a full input name to the one used in the chosen shader text. In the common scope
// RCPFrame becomes "cr", or stays RCPFrame when full names are asked for. A scope without a
// matching row does not fall back to the common one: s_texture in SilkWorm comes back as
// s_texture, not as "j". The result is either the caller's own pointer or a table string, so it
// should be used while fullName is still alive.
const char* ShaderTable::GetName(const char* scope, const char* fullName, bool useFullName) {
  // The null tests must come before the key is formed, because a string_view cannot be built from
  // a null pointer. A null fullName is returned as null.
  if (useFullName || scope == nullptr || fullName == nullptr) return fullName;
  const auto& names = ShortNames();
  const auto it = names.find(IdentifierKey(scope, fullName));
  // A missing row is not an error. Texts that keep their full names rely on getting the name back
  // unchanged, so a misspelt name also passes through silently and shows up only when GL finds no
  // such input.
  return it == names.end() ? fullName : it->second;
}

const ShaderIdentifier* ShaderTable::GetIdentifiers(std::size_t& count) {
  // Derived from the array itself, so rows can be added or removed without a separate count to
  // maintain. The rows are returned in source order, unlike the map, which sorts them by scope and
  // name.
  count = sizeof(kShaderIdentifiers) / sizeof(kShaderIdentifiers[0]);
  return kShaderIdentifiers;
}

// Returns the text with its includes already expanded, ready for the shader compiler, or null for
// an unknown name. The name must match exactly, including upper and lower case. The pointer refers
// to static storage, so callers may keep it without copying.
const char* ShaderTable::GetEmbeddedShader(const std::string& name) {
  // The search is linear and compares strings, which suits look-ups made while programs are
  // registered better than look-ups made for each draw.
  for (const EmbeddedShader& shader : EmbeddedShaders()) {
    if (name == shader.pName) return shader.pText;
  }
  return nullptr;
}

// Gives access to the whole list, for callers that walk through the shaders instead of asking by
// name. The first call through this route also triggers the expansion, just as GetEmbeddedShader
// does.
const EmbeddedShader* ShaderTable::GetEmbeddedShaders(std::size_t& count) {
  const auto& shaders = EmbeddedShaders();
  // Written in both cases, so a caller may loop up to count without testing the pointer: an empty
  // list gives 0 together with null.
  count = shaders.size();
  return shaders.empty() ? nullptr : shaders.data();
}

}  // namespace ServiceEngine
