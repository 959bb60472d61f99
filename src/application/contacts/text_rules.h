#pragma once
#include "common/text_rules.h"

// The contact book's services name the shared text rules as their own.
namespace contacts {
using namespace text;
}  // namespace contacts
