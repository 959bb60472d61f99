#pragma once
#include <string>

#include "application/imports/normalized_row.h"

namespace imports {

// Reads a stored normalized row straight from the JSON parser's events into
// `out`, without building a JSON value first: the import job reads one per
// row, and building the ordered object was a fifth of the job's work.
//
// It takes only the shape the prepare step writes: one object whose members
// are the row's known keys, each at most once, with values of their exact
// types (null where the key is optional, strings in `tags`, string values in
// `customFields`). For anything else (a positional array, an unknown or
// repeated key, a wrong type, a missing required key, text that is not JSON)
// it returns false, and the caller reads the text the general way, which
// decides between a row and the error exactly as before.
bool read_stored_normalized_row(const std::string& text, NormalizedImportRow& out);

}  // namespace imports
