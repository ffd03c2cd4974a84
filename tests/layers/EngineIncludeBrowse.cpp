// Must not compile: the engine's include folder has no browse/ (cmake/Layers.cmake).
#include "browse/BackupListing.h"
#include "engine/RestoreMain.h"
