#pragma once
// The enumerations of the renderer interfaces. Their numbers travel through parameter maps,
// configuration files and logs as plain 32-bit integers, so none of them may change. Every
// enumeration has a fixed 32-bit representation: a value read from a file that has no
// enumerator is still a valid value of the type.

#include <cstdint>

#include "Lucernova/Export.h"

namespace Lucernova {

// Which effect parameter a value is for. The values with a name text (the identifier after
// "kParameterFlag_") are the ones the logs print; the others are used by the renderers but
// print no name.
enum LUCERNOVA_EXPORT ParameterFlag : int32_t {
  kParameterFlag_Spotless = 0,
  kParameterFlag_FaceRetouch = 1,
  kParameterFlag_HairSmooth = 2,
  kParameterFlag_BrightEye = 4,
  kParameterFlag_LightenPouch = 5,
  kParameterFlag_Rhytidectomy = 6,
  kParameterFlag_SkinEnhance = 7,
  kParameterFlag_FaceStereoShadow = 8,
  kParameterFlag_Sharpness = 9,
  kParameterFlag_SkinToneMapping = 10,
  kParameterFlag_Reserved11 = 11,  // no name; in the renderers' reset lists

  kParameterFlag_EyebrowMakeup = 100,
  kParameterFlag_SilkwormMakeup = 101,
  kParameterFlag_DoubleEyelidMakeup = 102,
  kParameterFlag_EyelinerMakeup = 103,
  kParameterFlag_EyeShadowMakeup = 104,
  kParameterFlag_EyelashMakeup = 105,
  kParameterFlag_BlusherMakeup = 106,
  kParameterFlag_LipMakeup = 107,
  kParameterFlag_TeethWhiten = 108,
  kParameterFlag_HairDye = 109,
  kParameterFlag_BronzerMakeup = 110,
  kParameterFlag_EyePupil = 111,

  kParameterFlag_FaceLift = 200,
  kParameterFlag_FacialRefine_EyeZoom = 201,
  kParameterFlag_FacialRefine_HairLine = 202,
  kParameterFlag_FacialRefine_Nose = 203,
  kParameterFlag_FacialRefine_CheekBone = 204,
  kParameterFlag_FacialRefine_Chin = 205,
  kParameterFlag_FacialRefine_EyeHigher = 206,
  kParameterFlag_FacialRefine_EyeDistance = 207,
  kParameterFlag_FacialRefine_EyeAngle = 208,
  kParameterFlag_FacialRefine_NoseHigher = 209,
  kParameterFlag_FacialRefine_NoseAlar = 210,
  kParameterFlag_FacialRefine_NoseBridge = 211,
  kParameterFlag_FacialRefine_NoseTip = 212,
  kParameterFlag_FacialRefine_MouthSize = 213,
  kParameterFlag_FacialRefine_MouthHigher = 214,
  kParameterFlag_FacialRefine_MouthUpperLip = 215,
  kParameterFlag_FacialRefine_MouthLowperLip = 216,
  kParameterFlag_FacialRefine_EyeBrowThickness = 217,
  kParameterFlag_FacialRefine_EyeBrowHigher = 218,
  kParameterFlag_FacialRefine_EyeBrowDistance = 219,
  kParameterFlag_FacialRefine_EyeBrowAngle = 220,
  kParameterFlag_FacialRefine_EyeBrowShape = 221,
  kParameterFlag_HeadNarrow = 222,
  kParameterFlag_FaceWidth = 223,
  kParameterFlag_FacialRefine_MouthWidth = 224,
  kParameterFlag_FacialRefine_EyeWidth = 225,
  kParameterFlag_FacialRefine_EyeUpDownAdjust = 226,
  kParameterFlag_FacialRefine_Temple = 227,
  kParameterFlag_FacialRefine_Jaw = 228,
  kParameterFlag_FacialRefine_SmallFace = 230,
  kParameterFlag_FacialRefine_SkullEnhance = 232,
  kParameterFlag_Reserved238 = 238,  // no name; in the renderers' reset lists

  kParameterFlag_FilterAlpha = 300,
  kParameterFlag_MakeupFilterAlpha = 301,
  kParameterFlag_SkinToneAlpha = 302,
  kParameterFlag_ColorToneAlpha = 304,
  kParameterFlag_LightAlpha = 305,

  kParameterFlag_Geomorphing = 1000,

  kParameterFlag_EnhanceEdit_Brightness = 3001,
  kParameterFlag_EnhanceEdit_Contrast = 3002,
  kParameterFlag_EnhanceEdit_Highlight = 3003,
  kParameterFlag_EnhanceEdit_Shadow = 3004,
  kParameterFlag_EnhanceEdit_Fade = 3005,
  kParameterFlag_EnhanceEdit_Saturation = 3006,
  kParameterFlag_EnhanceEdit_ColorTemperature = 3007,
  kParameterFlag_EnhanceEdit_Hue = 3008,
  kParameterFlag_EnhanceEdit_HueSplit_HightLight = 3009,
  kParameterFlag_EnhanceEdit_HueSplit_Shadow = 3010,
  kParameterFlag_EnhanceEdit_HSL_Hue = 3011,
  kParameterFlag_EnhanceEdit_HSL_Saturation = 3012,
  kParameterFlag_EnhanceEdit_HSL_Lightness = 3013,
  kParameterFlag_EnhanceEdit_SharpenEdge = 3014,
  kParameterFlag_EnhanceEdit_Structure = 3015,
  kParameterFlag_EnhanceEdit_GranularNoise = 3016,
  kParameterFlag_EnhanceEdit_Dispersion = 3017,
  kParameterFlag_EnhanceEdit_Vignette = 3018,
  kParameterFlag_EnhanceEdit_Texture = 3019,

  kParameterFlag_FaceRetouch_Skintone = 10000,
  kParameterFlag_Reserved10001 = 10001,  // no name; passed through unmapped like 10250

  kParameterFlag_DeHaze = 10100,
  kParameterFlag_EnvLight_Makeup = 10101,
  kParameterFlag_EnvLight_FaceRetouch = 10102,
  kParameterFlag_EffectModeSwitch = 10103,  // no name; 1 lets the preview propose effect modes

  kParameterFlag_E2E_RemoveNevus = 10200,
  kParameterFlag_E2E_BlackHead = 10201,  // no name; the capture's black-head strength

  kParameterFlag_E2E_SkinUnify = 10250,
  kParameterFlag_E2E_Tooth_Orthodontics = 10251,
  kParameterFlag_E2E_Wrinkle = 10252,
  // No names: the rest of the end-to-end group 10252..10261.
  kParameterFlag_E2E_Reserved10253 = 10253,
  kParameterFlag_E2E_Reserved10254 = 10254,
  kParameterFlag_E2E_Reserved10255 = 10255,
  kParameterFlag_E2E_AcneLight = 10256,  // the preview's acne-light strength
  kParameterFlag_E2E_Reserved10257 = 10257,
  kParameterFlag_E2E_Reserved10258 = 10258,
  kParameterFlag_E2E_Reserved10259 = 10259,
  kParameterFlag_E2E_Reserved10260 = 10260,
  kParameterFlag_E2E_Reserved10261 = 10261,

  kParameterFlag_Effect_MakeupGenderMaleDegree = 10301,

  kParameterFlag_UniqueSlider = 20000,
};

// The slot an effect configuration is loaded into.
enum LUCERNOVA_EXPORT EffectIndex : int32_t {
  kEffectIndex_packet = 0,  // a packet file that fills several slots at once
  kEffectIndex_ColorTone = 10,
  kEffectIndex_BlackHead = 15,  // no name; unloading it ends the capture's black-head removal
  kEffectIndex_FaceRetouch = 20,
  kEffectIndex_BasicRetouch = 30,
  kEffectIndex_FaceStereo = 40,
  kEffectIndex_SkinTone = 50,
  kEffectIndex_Makeup = 60,
  kEffectIndex_Rule = 65,
  kEffectIndex_FacialRefine = 70,
};

// The pixel layout of a GL texture or hardware buffer; no other value is valid.
enum LUCERNOVA_EXPORT TextureType : int32_t {
  kTextureType_RGBA = 0,     // 8-bit RGBA
  kTextureType_NV21 = 1,     // YUV 4:2:0, Y plane and interleaved VU plane
  kTextureType_NV12 = 2,     // YUV 4:2:0, Y plane and interleaved UV plane
  kTextureType_P010 = 3,     // 10-bit YUV 4:2:0 in 16-bit samples
  kTextureType_RGB10A2 = 4,  // 10-bit RGB with 2-bit alpha
};

// The network-based effects a renderer can switch on and place on a processor.
enum LUCERNOVA_EXPORT AIEffectType : int32_t {
  kAIEffectType_E2Eacne = 0,
  kAIEffectType_E2Ewrinkle = 1,
  kAIEffectType_E2EskinUnify = 2,
  kAIEffectType_E2Eeyebrow = 3,
  kAIEffectType_E2Egrease = 4,
  kAIEffectType_E2Eneckline = 5,
  kAIEffectType_E2Eskintuner = 6,
  kAIEffectType_E2Edimple = 7,
  kAIEffectType_E2Efaceparsing = 8,
  kAIEffectType_E2EacneTiny = 9,
  kAIEffectType_FaceRetouch = 10,
  kAIEffectType_E2EacneLight = 100,
};

// The processor an AI effect runs on, as the renderer configuration gives it. The
// renderers pass the value on without testing it.
enum LUCERNOVA_EXPORT HardwareAccelerationType : int32_t {
  kHardwareAccelerationType_CPU = 0,
  kHardwareAccelerationType_GPU = 1,
  kHardwareAccelerationType_DSP = 2,
  kHardwareAccelerationType_NPU = 3,
};

// Result codes of the renderers' calls that their headers name beside the numbers they list.
enum LUCERNOVA_EXPORT LucernovaErrorCode : int32_t {
  // A parameter value that is not a finite number (NaN or an infinity): refused, and the
  // value stored before stays in force.
  kLucernovaErrorCode_NonFiniteValue = -1002,
};

}  // namespace Lucernova
