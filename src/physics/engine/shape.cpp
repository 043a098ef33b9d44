/*
 * Picks the size of the block to free from the type tag, which must be read before the destructor
 * ends the shape's life.
 */
#include "physics/engine/shape.h"

#include "physics/engine/block_allocator.h"
#include "physics/engine/circle_shape.h"
#include "physics/engine/polygon_shape.h"

void b2DestroyShape(b2Shape* shape, b2BlockAllocator* allocator) {
    const int32 size = shape->type == b2Shape::e_circle ? static_cast<int32>(sizeof(b2CircleShape))
                                                        : static_cast<int32>(sizeof(b2PolygonShape));
    shape->~b2Shape();
    allocator->free(shape, size);
}
