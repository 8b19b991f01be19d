// The fonts of the skin, made in one way for the controls and the main program.
#pragma once

#include "platform/ui/Gdi.h"

// Arial at a point size on the 96-dpi screen the skin is drawn for.
void MakeArial(CFont& font, int points, int weight);
