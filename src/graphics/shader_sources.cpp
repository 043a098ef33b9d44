#include "graphics/shader_sources.h"

// With BATCHED defined (kBatchedDefine after the version line) the matrix is read per vertex, for
// runs of draws drawn in one call: the same product, so the same positions. With LAYERED the layer
// of the draw's index map in its set passes through, for the palette programs.
const char* const kStandardVertexSource = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec4 aColor;
layout(location = 2) in vec2 aUV;
layout(location = 3) in float aZ;
#ifdef BATCHED
layout(location = 4) in mat4 aViewWorldProjection;
#else
uniform mat4 aViewWorldProjection;
#endif
#ifdef LAYERED
layout(location = 8) in float aLayer;
flat out float vLayer;
#endif
out vec4 vColor;
out vec2 vUV;
void main() {
    gl_Position = aViewWorldProjection * vec4(aPos, aZ, 1.0);
    vColor = aColor;
    vUV = aUV;
#ifdef LAYERED
    vLayer = aLayer;
#endif
}
)";

const char* const kBatchedDefine = "#define BATCHED\n";
const char* const kLayeredDefine = "#define LAYERED\n";

const char* const kPulseVertexSource = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec4 aColor;
layout(location = 2) in vec2 aUV;
layout(location = 3) in float aZ;
uniform mat4 aViewWorldProjection;
uniform vec3 uPulse;
out vec4 vColor;
out vec2 vUV;
float positivePow(float x, float k) { return x > 0.0 ? pow(x, k) : 0.0; }
void main() {
    float p = uPulse.x;
    float a = 0.061 + 0.20333333 * aUV.y;
    float c = 0.61 * aUV.x + 0.61;
    float b = uPulse.y > 0.0 ? c * positivePow(p, 7.3) : a + c;
    float r = aPos.y * a * p + b;
    float s = sin(3.14159274 * aPos.y);
    float shaped = s < 0.0 ? -positivePow(-s, 0.3) : positivePow(s, 0.3);
    float side = aZ * p * shaped;
    float theta = 6.28318548 * p;
    vec2 point = r * vec2(cos(aPos.x + theta), sin(aPos.x + theta)) + 0.915 * side * vec2(sin(aPos.x), -cos(aPos.x));
    gl_Position = aViewWorldProjection * vec4(point, uPulse.z, 1.0);
    vColor = aColor;
    vUV = aUV;
}
)";

const char* const kPaletteBlendVertexSource = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 2) in vec2 aUV;
uniform mat4 aViewWorldProjection;
uniform vec2 uFrontScale;
uniform float uZ;
out vec2 vBack;
out vec2 vFront;
void main() {
    gl_Position = aViewWorldProjection * vec4(aPos, uZ, 1.0);
    vBack = aUV;
    vFront = aUV * uFrontScale;
}
)";

// aColor is a uniform here: the flat stage paints one colour, with no matrix.
const char* const kFlatVertexSource = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 3) in float aZ;
uniform vec4 aColor;
out vec4 vColor;
void main() {
    gl_Position = vec4(aPos, aZ, 1.0);
    vColor = aColor;
}
)";

// The tint's second look at the texture reads the texel already read: the same value.
const char* const kMainFragmentSource = R"(#version 330 core
in vec4 vColor;
in vec2 vUV;
uniform sampler2D uTex;
uniform int uTextured;
uniform vec4 uDist;
uniform vec4 uSelection;
uniform vec4 uSelectionState;
out vec4 fragColor;
void main() {
    vec4 c = vec4(vColor.rgb * vColor.a, vColor.a);
    bool tinted = uSelectionState.y != 0.0;
    if (uTextured != 0) {
        vec4 t = texture(uTex, vUV);
        if (uDist.y > uDist.x) {
            float d = t.a > 0.0 ? t.r / t.a : 0.0;
            float coverage = smoothstep(uDist.x, uDist.y, d);
            if (coverage <= 0.0) discard;
            c *= coverage;
        } else {
            if (t.a <= 0.0) discard;
            c *= t;
            if (tinted) {
                float alpha = t.a * uSelectionState.x;
                vec3 rgb = mix(t.rgb / t.a, uSelection.rgb, uSelection.a);
                if (uSelectionState.z != 0.0) rgb = mix(uSelection.rgb, rgb, uSelectionState.x);
                c = vec4(rgb * alpha, alpha);
                tinted = false;
            }
        }
    }
    if (tinted) {
        float alpha = c.a * uSelectionState.x;
        c = vec4(mix(vColor.rgb, uSelection.rgb, uSelection.a) * alpha, alpha);
    }
    fragColor = c;
}
)";

// The main stage cut to what one kind of command uses, with the main stage's arithmetic, so a draw
// through any of them writes the bytes the main stage would: untinted untextured colour, untinted
// RGBA texture and untinted distance-field glyphs. Per-pixel cost dominates on a software
// rasteriser, and a branch on a uniform is still paid there.
const char* const kColourFragmentSource = R"(#version 330 core
in vec4 vColor;
out vec4 fragColor;
void main() { fragColor = vec4(vColor.rgb * vColor.a, vColor.a); }
)";

const char* const kTexturedFragmentSource = R"(#version 330 core
in vec4 vColor;
in vec2 vUV;
uniform sampler2D uTex;
out vec4 fragColor;
void main() {
    vec4 c = vec4(vColor.rgb * vColor.a, vColor.a);
    vec4 t = texture(uTex, vUV);
    if (t.a <= 0.0) discard;
    fragColor = c * t;
}
)";

const char* const kDistanceFieldFragmentSource = R"(#version 330 core
in vec4 vColor;
in vec2 vUV;
uniform sampler2D uTex;
uniform vec4 uDist;
out vec4 fragColor;
void main() {
    vec4 c = vec4(vColor.rgb * vColor.a, vColor.a);
    vec4 t = texture(uTex, vUV);
    float d = t.a > 0.0 ? t.r / t.a : 0.0;
    float coverage = smoothstep(uDist.x, uDist.y, d);
    if (coverage <= 0.0) discard;
    fragColor = c * coverage;
}
)";

// Index maps and palettes are layers of their sets; uLayers names them: back, front, back palette,
// front palette.
const char* const kPaletteBlendFragmentSource = R"(#version 330 core
in vec2 vBack;
in vec2 vFront;
uniform sampler2DArray uBack;
uniform sampler2DArray uFront;
uniform sampler2DArray uBackPalette;
uniform sampler2DArray uFrontPalette;
uniform float uBackWidth;
uniform vec4 uLayers;
out vec4 fragColor;
int indexAt(sampler2DArray image, vec2 coordinates, int layer, int x) {
    ivec2 size = textureSize(image, 0).xy;
    ivec2 texel = clamp(ivec2(floor(coordinates * vec2(size))), ivec2(0), size - ivec2(1));
    int code = int(floor(texelFetch(image, ivec3(texel, layer), 0).a * 255.0 + 0.5));
    return (x & 1) != 0 ? (code >> 4) & 15 : code & 15;
}
void main() {
    int x = int(vBack.x * uBackWidth);
    ivec4 layers = ivec4(uLayers);
    vec4 back = texelFetch(uBackPalette, ivec3(indexAt(uBack, vBack, layers.x, x), 0, layers.z), 0);
    vec4 front = texelFetch(uFrontPalette, ivec3(indexAt(uFront, vFront, layers.y, x), 0, layers.w), 0);
    if (back.a == 0.0 && front.a == 0.0) discard;
    fragColor = vec4(back.rgb + front.a * (front.rgb - back.rgb), back.a);
}
)";

// The index map is layer vLayer of its set, the palette layer uPaletteLayer of its own.
const char* const kIndexedPaletteFragmentSource = R"(#version 330 core
in vec4 vColor;
in vec2 vUV;
flat in float vLayer;
uniform sampler2DArray uIndex;
uniform sampler2DArray uPalette;
uniform float uIndexWidth;
uniform float uPaletteLayer;
uniform vec4 uSelection;
uniform vec4 uSelectionState;
out vec4 fragColor;
void main() {
    int code = int(floor(texture(uIndex, vec3(vUV, vLayer)).a * 255.0 + 0.5));
    int x = int(vUV.x * uIndexWidth);
    int index = (x & 1) != 0 ? (code >> 4) & 15 : code & 15;
    if (index == 0) discard;
    vec4 colour = texelFetch(uPalette, ivec3(index, 0, int(uPaletteLayer)), 0);
    if (uSelectionState.y != 0.0) {
        float alpha = colour.a * uSelectionState.x;
        vec3 rgb = mix(colour.rgb, uSelection.rgb, uSelection.a);
        if (uSelectionState.z != 0.0) rgb = mix(uSelection.rgb, rgb, uSelectionState.x);
        fragColor = vec4(rgb, alpha);
    } else {
        fragColor = colour;
    }
}
)";

// The indexed-palette stage without the tint.
const char* const kIndexedPalettePlainFragmentSource = R"(#version 330 core
in vec2 vUV;
flat in float vLayer;
uniform sampler2DArray uIndex;
uniform sampler2DArray uPalette;
uniform float uIndexWidth;
uniform float uPaletteLayer;
out vec4 fragColor;
void main() {
    int code = int(floor(texture(uIndex, vec3(vUV, vLayer)).a * 255.0 + 0.5));
    int x = int(vUV.x * uIndexWidth);
    int index = (x & 1) != 0 ? (code >> 4) & 15 : code & 15;
    if (index == 0) discard;
    fragColor = texelFetch(uPalette, ivec3(index, 0, int(uPaletteLayer)), 0);
}
)";

const char* const kFlatFragmentSource = R"(#version 330 core
in vec4 vColor;
out vec4 fragColor;
void main() { fragColor = vColor; }
)";

// The frame's bytes are exact steps of 1/255, so the power is looked up in the renderer's table of
// them (uGammaTable, unit 1, made for its gamma): the same values the capture table gives, and far
// cheaper on a software rasteriser than three pow per pixel. A gamma of 1 restores the copy exactly.
const char* const kPresentFragmentSource = R"(#version 330 core
uniform sampler2D uFrame;
uniform sampler2D uGammaTable;
uniform float uGamma;
out vec4 fragColor;
void main() {
    vec4 t = texelFetch(uFrame, ivec2(gl_FragCoord.xy), 0);
    vec3 rgb = clamp(t.rgb, 0.0, 1.0);
    if (uGamma != 1.0) {
        ivec3 k = ivec3(rgb * 255.0 + 0.5);
        rgb = vec3(texelFetch(uGammaTable, ivec2(k.r, 0), 0).r, texelFetch(uGammaTable, ivec2(k.g, 0), 0).r,
                   texelFetch(uGammaTable, ivec2(k.b, 0), 0).r);
    }
    fragColor = vec4(rgb, t.a);
}
)";

const char* const kScaledPresentFragmentSource = R"(#version 330 core
uniform sampler2D uFrame;
uniform float uGamma;
uniform vec4 uRect;
out vec4 fragColor;
void main() {
    vec4 t = texture(uFrame, (gl_FragCoord.xy - uRect.xy) / uRect.zw);
    fragColor = vec4(pow(clamp(t.rgb, 0.0, 1.0), vec3(uGamma)), t.a);
}
)";
