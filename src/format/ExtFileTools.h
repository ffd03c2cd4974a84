// The gzip and .enc workers in one include, for their tests.
#pragma once
#include "job/CopyThread.h"
#include "format/enc/DecryptThread.h"
#include "format/gzip/GzFile.h"
