// Telescopes: a body made of a row of equal segments along its local x axis, of which the first k
// are solid and the rest let everything pass. The solid boundary lives only in the segment shapes'
// category and collideWith; each segment keeps its own filter in _hostTelescopeCategory/Mask.
#pragma once

class gmThread;

// Entity.addTelescope and Entity.clearTelescopes (also bound on behaviour tables).
int entityAddTelescopeNative(gmThread* thread);
int entityClearTelescopesNative(gmThread* thread);
