// The DrawList drawing methods that take textures, animations and static surfaces, the texture
// state and entity-shader parameter setters, and the dynamic shapes' bindEntityShader.
#pragma once

class gmThread;

int drawListSetTextureByHandle(gmThread* thread);
int drawListClearTexture(gmThread* thread);
int drawListSetTextureSubImg(gmThread* thread);
int drawListSetVertexShaderParam(gmThread* thread);
// drawShape and draw: the player's eye and aura shapes take the ground colours during its testDraw.
int drawListDrawShape(gmThread* thread);
int drawListDrawShapeWithTexture(gmThread* thread);
// drawTexture and drawTextureByHandle.
int drawListDrawTexture(gmThread* thread);
int drawListDrawAnimation(gmThread* thread);
int drawListDrawStaticSurface(gmThread* thread);
int shapeBindEntityShader(gmThread* thread);
