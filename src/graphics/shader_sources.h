// The renderer's ten GLSL 330 core sources: four vertex stages and six fragment stages, combined
// into seven programs (main, pulse, palette blend, indexed palette, flat, present, scaled present).
#pragma once

extern const char* const kStandardVertexSource;
extern const char* const kPulseVertexSource;
extern const char* const kPaletteBlendVertexSource;
extern const char* const kFlatVertexSource;
extern const char* const kMainFragmentSource;
extern const char* const kPaletteBlendFragmentSource;
extern const char* const kIndexedPaletteFragmentSource;
extern const char* const kFlatFragmentSource;
extern const char* const kPresentFragmentSource;
extern const char* const kScaledPresentFragmentSource;
