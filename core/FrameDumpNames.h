#pragma once
// The names the frame dumpers give their run directories and frames, so that every dumper
// lays out its files the same way.

#include <string>

namespace LVCore {

// "<directory>image_final_session_<instance>_<stamp>"; `directory` is a plain prefix.
std::string FrameRunDirectory(const std::string& directory, int instance,
                              const std::string& constructionStamp);

// "<frame>_<YYYYmmdd_HHMMSS>_clock<usec>_w<width>_<stride>x<height>", with the local wall
// time of the call.
std::string StampedFrameName(int frame, int width, int stride, int height);

}  // namespace LVCore
