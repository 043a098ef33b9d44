// The cases of bench_text_and_ground; each prints its figures and answers false when a run failed.
#pragma once

bool runGroundCase();
