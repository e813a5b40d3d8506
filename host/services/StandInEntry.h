#pragma once
// Shared by the four stand-in service libraries. Every listed entry point is exported so that
// the add-on can bind it; the ones the add-on never calls do nothing.
//
// A library built with VANTREL_LACKING_ENTRY defined leaves out one listed entry point (named
// at the top of its source and in cAddonLoader::LackingEntry), so that binding it fails.

#include "HostRecorder.h"
#include "OmbixHostLibraries.h"

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))
#define STANDIN_UNUSED_ENTRY(name)                                                                 \
  STANDIN_EXPORT void name(void) {}
