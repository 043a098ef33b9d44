// The program's one script machine, published from its creation to shutdown for host code that
// has no calling thread; null outside that time.
#pragma once

class gmMachine;

gmMachine* publishedMachine();
void publishMachine(gmMachine* machine);
