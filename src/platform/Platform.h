#pragma once
// The platform support library (threads, locks, events, string helpers) under the name the
// add-on uses. The installed package ships it under namespace P8PLATFORM; this header is the
// one place that maps it to PLATFORM.

#include <p8-platform/os.h>
#include <p8-platform/threads/mutex.h>
#include <p8-platform/threads/threads.h>
#include <p8-platform/util/StdString.h>
#include <p8-platform/util/StringUtils.h>

namespace PLATFORM = P8PLATFORM;
