# Every dependency is a Debian package (scripts/setup.sh installs them).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(GTest)
find_package(benchmark QUIET)

# Debian ships OpenCV's CMake package only with the full libopencv-dev; the module
# libraries are found directly.
find_path(LV_OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
add_library(lv_opencv INTERFACE)
foreach(module core imgproc imgcodecs)
  find_library(LV_OPENCV_${module}_LIBRARY opencv_${module} REQUIRED)
  target_link_libraries(lv_opencv INTERFACE ${LV_OPENCV_${module}_LIBRARY})
endforeach()
target_include_directories(lv_opencv SYSTEM INTERFACE ${LV_OPENCV_INCLUDE_DIR})

find_path(LV_YUV_INCLUDE_DIR libyuv.h REQUIRED)
find_library(LV_YUV_LIBRARY yuv REQUIRED)
add_library(lv_yuv INTERFACE)
target_link_libraries(lv_yuv INTERFACE ${LV_YUV_LIBRARY})
target_include_directories(lv_yuv SYSTEM INTERFACE ${LV_YUV_INCLUDE_DIR})

pkg_check_modules(LV_EGL REQUIRED IMPORTED_TARGET egl glesv2)
pkg_check_modules(LV_LCMS2 REQUIRED IMPORTED_TARGET lcms2)
pkg_check_modules(LV_TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
# Clipper 6: polygon differences of the face-crop occluders.
pkg_check_modules(LV_POLYCLIPPING REQUIRED IMPORTED_TARGET polyclipping)
find_path(LV_STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
# Assimp imports the 3D models (OBJ with materials, FBX) of the lit objects and meshes.
find_package(assimp 5 REQUIRED CONFIG)
# tinyobjloader reads the vertex positions of the 3D reshape models (Wavefront OBJ).
find_package(tinyobjloader REQUIRED CONFIG)
find_package(ZLIB REQUIRED)
# The libjpeg API of libjpeg-turbo (jpeglib.h), for reading and writing JPEG markers.
pkg_check_modules(LV_JPEG REQUIRED IMPORTED_TARGET libjpeg)
