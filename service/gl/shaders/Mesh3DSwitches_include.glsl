// The switches both stages of the 3D mesh program derive from its defines. LIGHTING: there
// are directional lights; the vertex stage also prepares a normal for SPECULAR alone.
#ifndef DIRECTIONAL_LIGHT_COUNT
#define DIRECTIONAL_LIGHT_COUNT 0
#endif
#ifndef MAX_BONES
#define MAX_BONES 20
#endif
#if DIRECTIONAL_LIGHT_COUNT > 0
#define LIGHTING
#endif
#if defined(LIGHTING) || defined(REFLECT)
#define NEED_NORMAL
#endif
#if defined(NEED_NORMAL) || defined(SPECULAR)
#define NEED_NORMAL_VS
#endif
#if defined(SPECULAR) || defined(FRENSNEL_EFFECT) || (defined(REFLECT) && defined(REFLECT_CUBE_MAP)) || defined(COOK_TORRANCE) || defined(HALFLAMBER) || defined(FRENSNEL)
#define NEED_CAMERA_DIR
#endif
#define GAMMA_CORRECTION 2.2
