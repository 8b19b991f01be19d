// Named column types of the library and station views: names of linked records, station and
// CD-track fields in the user's form, and edits that carry a cell's new text into the library.
#pragma once

// Registers the named types (once) beside the built-in "int", "time" and "string".
void RegisterLookupColumnTypes();
