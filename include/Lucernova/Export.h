#pragma once

// Marks the classes, class templates, enumerations and functions that make up the exported
// interface; everything else in the library is hidden. A template instantiation is no more
// visible than its least visible argument, so every type that can appear in an exported
// signature or as an argument of an exported template carries the mark as well.
#define LUCERNOVA_EXPORT __attribute__((visibility("default")))
