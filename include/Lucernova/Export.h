#pragma once

// Marks the classes and functions that make up the exported interface; everything else
// in the library is hidden.
#define LUCERNOVA_EXPORT __attribute__((visibility("default")))
