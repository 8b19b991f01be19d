// The foundation library: lists and CSV, threads, files and paths, diagnostics.
#pragma once

#include "Argv.h"
#include "Diag.h"
#include "FilePath.h"
#include "StrUtil.h"
#include "Thread.h"
#include "RegUtil.h"
