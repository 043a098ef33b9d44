// Entity shaders: the vertex deformations a few entity packs and the player animate their shapes
// with. An entity's type and a variant choose a kind; each kind has a short list of named float
// parameters that draw lists hold per kind. Kinds 1 to 4 move vertices on the host, kind 5 is the
// renderer's pulse program. The name lists are constants.
#pragma once

#include <array>
#include <span>

class gmMachine;
class gmTableObject;

inline constexpr int kEntityShaderPulse = 5;

// The kind of a type name ('/' counts as '_') for a variant; 0 for none.
int entityShaderKind(const char* typeName, int variant);
// The table's _hostEntType, else that of its Entity member; 0 without a table or a type.
int getEntityShaderType(gmMachine* machine, gmTableObject* table, int variant);
// Empty for kinds outside 1 to 5.
std::span<const char* const> getVertexShaderParamNames(int kind);
// The name's position in the kind's list, -1 when it has none.
int vertexShaderParamIndex(int kind, const char* name);

using ShaderVertex = std::array<float, 3>;
// One vertex through the kind's formula; other kinds leave it unchanged.
ShaderVertex applyEntityVertexShader(int kind, const std::array<float, 8>& parameters, ShaderVertex vertex,
                                     float u, float v);
