// The transfer workers and containers in one include.
#pragma once
#include "job/CopyThread.h"
#include "format/enc/DecryptThread.h"
#include "format/gzip/GzFile.h"
