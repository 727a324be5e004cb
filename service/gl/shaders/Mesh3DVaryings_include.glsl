// What the vertex stage of the 3D mesh program hands to its fragment stage, each only where
// a define needs it, and the sphere-map coordinate of a reflected view-space direction, which
// the vertex stage takes for a smooth surface and the fragment stage for a bumped one.
// Include it after the switches.
varying vec2 v_texCoord;
#ifdef MATCAP
varying vec2 v_matcapCoord;
#endif
#if defined(NEED_NORMAL_VS) && !defined(BUMPED)
varying vec3 v_normal;
#endif
#if defined(NEED_CAMERA_DIR) || defined(BUMPED)
varying vec3 v_cameraDir;
#endif
#if defined(BUMPED) && defined(LIGHTING)
varying vec3 v_tangentLightDir[DIRECTIONAL_LIGHT_COUNT];
#endif
#if defined(REFLECT) && !defined(REFLECT_CUBE_MAP)
varying vec2 v_sphereCoord;

vec2 SphereMapCoord(vec3 dir) {
  return dir.xy / (2.0 * sqrt(dir.x * dir.x + dir.y * dir.y + (dir.z + 1.0) * (dir.z + 1.0))) +
         0.5;
}
#endif
