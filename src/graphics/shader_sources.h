// The renderer's GLSL 330 core sources: four vertex stages and ten fragment stages, combined into
// seven general programs (main, pulse, palette blend, indexed palette, flat, present, scaled present)
// and five cut to one kind of draw each (colour, pulse colour, RGBA texture, distance field, plain
// indexed palette); the standard stage also compiles with its matrix per vertex, for batched draws,
// and with the index map's layer, for the indexed-palette programs.
#pragma once

extern const char* const kStandardVertexSource;
extern const char* const kBatchedDefine;
extern const char* const kLayeredDefine;
extern const char* const kPulseVertexSource;
extern const char* const kPaletteBlendVertexSource;
extern const char* const kFlatVertexSource;
extern const char* const kMainFragmentSource;
extern const char* const kPaletteBlendFragmentSource;
extern const char* const kIndexedPaletteFragmentSource;
extern const char* const kFlatFragmentSource;
extern const char* const kPresentFragmentSource;
extern const char* const kScaledPresentFragmentSource;
extern const char* const kColourFragmentSource;
extern const char* const kTexturedFragmentSource;
extern const char* const kDistanceFieldFragmentSource;
extern const char* const kIndexedPalettePlainFragmentSource;
