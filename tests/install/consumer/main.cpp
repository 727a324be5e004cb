#include <Lucernova/Lucernova.h>

#include <cstdio>
#include <cstring>

int main() {
  Lucernova::Image image(64, 32, Lucernova::Image::kImageFormat_NV21, 1);
  Lucernova::IVector<int> values;
  for (int i = 0; i < 5; ++i) values.push_back(i);
  Lucernova::IString text("lucernova");
  Lucernova::FrameInfo frame;
  Lucernova::FaceScheduleConfig config;
  int maxFaces = 0;
  config.setMaxFaceCount(3).getMaxFaceCount(maxFaces);
  bool ok = !image.empty() && image.total() == 64 * 32 + 64 * 16 && values.size() == 5 &&
            values[4] == 4 && text.size() == 9 && frame.getISO() == 150 && maxFaces == 3 &&
            std::strlen(Lucernova::GetVersion()) == 19;
  std::printf("%s\n", ok ? "consumer ok" : "consumer FAILED");
  return ok ? 0 : 1;
}
