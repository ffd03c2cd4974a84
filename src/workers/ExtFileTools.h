// The transfer workers and containers in one include.
#pragma once
#include "workers/CopyThread.h"
#include "workers/DecryptThread.h"
#include "workers/GzFile.h"
#include "workers/Zip.h"
