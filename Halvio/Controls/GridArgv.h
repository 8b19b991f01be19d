// The foundation's lists, reachable from files that see Qt's keyword macros (Qt's "slots"
// would otherwise rewrite a member name of the lists). Include it before the table headers.
#pragma once

#pragma push_macro("slots")
#undef slots
#include "Argv.h"
#pragma pop_macro("slots")
