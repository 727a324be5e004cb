#pragma once
// The whole exported interface of libLucernova.so: include this and link -lLucernova.

#include "Lucernova/Export.h"
#include "Lucernova/IPoint.h"
#include "Lucernova/IString.h"
#include "Lucernova/IVector.h"
#include "Lucernova/Image.h"
#include "Lucernova/ImageUtils.h"
#include "Lucernova/ImageCodecs.h"
#include "Lucernova/IFramesUtils.h"
#include "Lucernova/FrameInfo.h"
#include "Lucernova/FaceScheduleConfig.h"
#include "Lucernova/FaceFeatures.h"
#include "Lucernova/TimeUtils.h"
#include "Lucernova/Version.h"
#include "Lucernova/FileManager.h"
#include "Lucernova/ICCWriteUtils.h"
#include "Lucernova/LipsMask.h"
