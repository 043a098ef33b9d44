// The game's dialect on top of the script language: "?x" becomes "__qb_exists(x)" and "a->f"
// becomes "a.__qbarrow_f". Comments and literals pass through untouched.
#pragma once

#include <string>

// Rewrites text into output; true when at least one "?" or "->" was rewritten.
bool rewriteScriptDialect(const char* text, std::string& output);
