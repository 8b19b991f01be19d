// The application's own pre-translation: offered each input message that no window of its
// target's parent chain took, so that one window's keys can work in every top-level window
// of the program. Null for none.
#pragma once

#include "platform/core/Types.h"

struct MSG;
namespace platform {
using AppPreTranslate = BOOL (*)(MSG* msg);
void SetAppPreTranslate(AppPreTranslate hook);
}  // namespace platform
