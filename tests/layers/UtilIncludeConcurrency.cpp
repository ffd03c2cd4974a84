// Must not compile: the include folder of util and platform has no concurrency/ (cmake/Layers.cmake).
#include "concurrency/OwnerQueue.h"
#include "platform/Stream.h"
