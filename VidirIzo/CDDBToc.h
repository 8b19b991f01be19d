// The CD lookup string of a disc: every track's start plus the two-second offset, then the
// lead-out, as decimal frame numbers separated by blanks.
#pragma once

#include "VidirIzo/CDHal.h"

#include <string>
#include <vector>

std::string CDDBTocString(const std::vector<CDTrackInfo>& tracks);
