// The printing face of draw lists: print (also printTranslated and printUntranslated), splitString
// and the three font setters bound on every list, the PRINTINFO global, and the host's two ways of
// calling a list's print methods (the start-up screens' call is the graphics service's).
#pragma once

#include <string>
#include <vector>

#include "script/value.h"

class DrawListSystem;
class gmMachine;
class gmTableObject;

// A script value as printed text: numbers in decimal or %g, format tables with %1.. placeholders
// (%% is one percent sign), a lone `untranslated` string. False for functions and user objects, a
// table met twice on the way, nesting past 64 tables and a placeholder past the table.
bool resolvePrintText(gmMachine* machine, const gmVariable& value, std::string& text,
                      std::vector<const gmTableObject*>& visiting);

// Binds the printing and font methods on a draw-list table, over whatever the names held.
void registerTextDrawListMethods(gmMachine* machine, gmTableObject* table);
gmNativeFunction printInfoNative();

// Items drawn from now on take the layer of the shell's phase dispatch, as every draw-list method's do.
void followProcessDrawLayer(gmMachine* machine, DrawListSystem& lists);

// list.printUntranslated(x, y, 0.0, text, size, flags); result and status ignored.
void callScriptPrintUntranslated(gmMachine* machine, const gmVariable& list, const std::string& text, float x,
                                 float y, float size, int flags);
