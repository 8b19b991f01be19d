#pragma once

#include "VidirIzo/AudioPipeline.h"

#include <string>

// A producer of the earlier code for a "dcd" source (one reference), or nullptr when the build
// has none or the source cannot be opened.
IAudioProducer* CreateProducerBefore(const std::string& source);
