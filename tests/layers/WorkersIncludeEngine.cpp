// Must not compile: the workers' include folder has no engine/ (cmake/Layers.cmake).
#include "engine/RestoreMain.h"
#include "job/CopyThread.h"
