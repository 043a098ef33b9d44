/*
 * Builds the parse tree of a script text and reduces operations on constants to single constants.
 * parse runs the scanner and the parser over one text, and newNode and copyText supply nodes and
 * strings from the tree's own memory. Nothing is freed singly: alloc moves a cursor through
 * chained blocks, which reset rewinds and keeps for the next text, while oversized requests get
 * blocks that reset frees. A tree takes one parse per reset, and everything obtained from it, the
 * root included, is invalid after that reset.
 */
#include "script/parse_tree.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "parser.hpp"
#include "script/log.h"
#include "script/scanner.h"

namespace {

constexpr std::size_t kBlockSize = 4096;

// Rounds up to the next multiple by adding and masking, which works only for powers of two. With
// alignment 16, address 35 becomes 48 and 48 stays as it is.
char* alignUp(char* a_pointer, std::size_t a_alignment) {
    auto address = reinterpret_cast<std::uintptr_t>(a_pointer);
    address = (address + a_alignment - 1) & ~static_cast<std::uintptr_t>(a_alignment - 1);
    return reinterpret_cast<char*>(address);
}

// Accepts null, so callers can test a child that an operation does not have.
bool isConstant(const gmParseNode* a_node, std::uint32_t a_type) {
    return a_node && a_node->m_category == CTYPE_EXPRESSION && a_node->m_kind == CTYPE_CONSTANT &&
           a_node->m_detail == a_type;
}
bool isInt(const gmParseNode* a_node) {
    return isConstant(a_node, CTYPE_INT);
}
bool isFloat(const gmParseNode* a_node) {
    return isConstant(a_node, CTYPE_FLOAT);
}
bool isNumber(const gmParseNode* a_node) {
    return isInt(a_node) || isFloat(a_node);
}

// Call it only on a node that passed isNumber: anything that is not an int constant is read as a
// float.
float asFloat(const gmParseNode* a_node) {
    return isInt(a_node) ? static_cast<float>(a_node->m_value.m_iValue) : a_node->m_value.m_fValue;
}

// Turns the node into a leaf in place, so whatever points to it needs no change. The children are
// only unlinked; their memory stays with the tree until reset. The value is passed by copy, so it
// may come from one of those children.
void becomeInt(gmParseNode* a_node, std::int32_t a_value) {
    a_node->m_kind = CTYPE_CONSTANT;
    a_node->m_detail = CTYPE_INT;
    a_node->m_children[0] = a_node->m_children[1] = nullptr;
    a_node->m_value.m_iValue = a_value;
}

void becomeFloat(gmParseNode* a_node, float a_value) {
    a_node->m_kind = CTYPE_CONSTANT;
    a_node->m_detail = CTYPE_FLOAT;
    a_node->m_children[0] = a_node->m_children[1] = nullptr;
    a_node->m_value.m_fValue = a_value;
}

// Wrapping 32-bit arithmetic; a zero divisor gives 0 and INT_MIN / -1 stays INT_MIN.
std::int32_t intArithmetic(std::uint32_t a_op, std::int32_t a, std::int32_t b) {
    // Signed overflow is undefined in C++, so the sums are done unsigned and converted back:
    // 2147483647 + 1 gives -2147483648.
    auto ua = static_cast<std::uint32_t>(a), ub = static_cast<std::uint32_t>(b);
    switch (a_op) {
        case CTYPE_TIMES:
            return static_cast<std::int32_t>(ua * ub);
        case CTYPE_ADD:
            return static_cast<std::int32_t>(ua + ub);
        case CTYPE_MINUS:
            return static_cast<std::int32_t>(ua - ub);
        case CTYPE_DIVIDE:
            if (b == 0) return 0;
            if (b == -1) return static_cast<std::int32_t>(0u - ua);
            return a / b;
        default:  // CTYPE_REM
            // The remainder by -1 is 0 for every a, and testing for it avoids the overflow of
            // INT_MIN % -1.
            if (b == 0 || b == -1) return 0;
            return a % b;
    }
}

float floatArithmetic(std::uint32_t a_op, float a, float b) {
    switch (a_op) {
        case CTYPE_TIMES:
            return a * b;
        case CTYPE_ADD:
            return a + b;
        case CTYPE_MINUS:
            return a - b;
        case CTYPE_DIVIDE:
            return b == 0.0f ? 0.0f : a / b;
        default:
            return std::fmod(a, b);  // CTYPE_REM, single precision
    }
}

std::int32_t bitwise(std::uint32_t a_op, std::int32_t a, std::int32_t b) {
    auto ua = static_cast<std::uint32_t>(a), ub = static_cast<std::uint32_t>(b);
    switch (a_op) {
        case CTYPE_BOR:
            return static_cast<std::int32_t>(ua | ub);
        case CTYPE_BXOR:
            return static_cast<std::int32_t>(ua ^ ub);
        case CTYPE_BAND:
            return static_cast<std::int32_t>(ua & ub);
        case CTYPE_BSL:
            // The count is taken modulo 32, as the int callbacks do when the script runs, so 1 <<
            // 33 folds to 2. Both places must agree, or a constant expression would differ from
            // the same one on variables.
            return static_cast<std::int32_t>(ua << (ub & 31));
        default:
            return a >> (ub & 31);  // CTYPE_BSR, arithmetic
    }
}

}  // namespace

// Rewrites an operation as a constant when its operands already are constants, and otherwise
// leaves it as it was. It looks only at direct children, so inner operations must be folded first:
// in 1 + 2 * 3 the product has to become 6 before the sum can become 7.
void gmFoldConstant(gmParseNode* a_node) {
    if (!a_node || a_node->m_category != CTYPE_EXPRESSION || a_node->m_kind != CTYPE_OPERATION) return;
    gmParseNode* a = a_node->m_children[0];
    gmParseNode* b = a_node->m_children[1];
    switch (a_node->m_detail) {
        case CTYPE_UNARY_PLUS:
            if (isInt(a))
                becomeInt(a_node, a->m_value.m_iValue);
            else if (isFloat(a))
                becomeFloat(a_node, a->m_value.m_fValue);
            break;
        case CTYPE_UNARY_NEGATE:
            if (isInt(a))
                becomeInt(a_node,
                          static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a->m_value.m_iValue)));
            else if (isFloat(a))
                becomeFloat(a_node, -a->m_value.m_fValue);
            break;
        case CTYPE_UNARY_COMPLEMENT:
            if (isInt(a)) becomeInt(a_node, ~a->m_value.m_iValue);
            break;
        case CTYPE_UNARY_NOT:
            // Only ints are folded; a float operand keeps its operation node.
            if (isInt(a)) becomeInt(a_node, a->m_value.m_iValue == 0 ? 1 : 0);
            break;
        case CTYPE_TIMES:
        case CTYPE_DIVIDE:
        case CTYPE_REM:
        case CTYPE_ADD:
        case CTYPE_MINUS:
            if (isInt(a) && isInt(b)) {
                becomeInt(a_node, intArithmetic(a_node->m_detail, a->m_value.m_iValue, b->m_value.m_iValue));
            } else if (isNumber(a) && isNumber(b)) {
                becomeFloat(a_node, floatArithmetic(a_node->m_detail, asFloat(a), asFloat(b)));
            }
            break;
        case CTYPE_BOR:
        case CTYPE_BXOR:
        case CTYPE_BAND:
        case CTYPE_BSL:
        case CTYPE_BSR:
            if (isInt(a) && isInt(b)) {
                becomeInt(a_node, bitwise(a_node->m_detail, a->m_value.m_iValue, b->m_value.m_iValue));
            }
            break;
        default:
            break;
    }
}

// reset must come first: it clears m_inUse, without which releaseMemory returns at once, and it
// frees the large blocks, which releaseMemory does not touch.
gmParseTree::~gmParseTree() {
    reset();
    releaseMemory();
}

int gmParseTree::parse(const char* a_text, gmLog* a_log) {
    // A tree that has not been reset since its last parse is refused, whether that parse succeeded
    // or not. Its root, error count and log stay as they were.
    if (m_inUse) return 1;
    m_inUse = true;
    m_errors = 0;
    m_root = nullptr;
    m_log = a_log;
    gmParseState state{this, 1, &m_scannerAllocationsLeft};
    yyscan_t scanner = nullptr;
    int result;
    // Running out of memory is reported as a failed parse instead of leaving this function as an
    // exception, so the scanner is stopped on that path as well.
    try {
        scanner = gmScannerStart(&state, a_text ? a_text : "");
        result = gmyyparse(scanner, &state);
    } catch (const gmCompileOutOfMemory& failure) {
        if (m_log) m_log->logEntry("%s", failure.m_message);
        result = 1;
    } catch (const std::bad_alloc&) {
        if (m_log) m_log->logEntry("out of memory");
        result = 1;
    }
    gmScannerStop(scanner);
    m_line = state.m_line;
    // A failed parse exposes no partial tree. The nodes already made stay allocated until reset.
    if (result != 0) m_root = nullptr;
    m_errors = result;
    return result;
}

void gmParseTree::reset() {
    // With no current block, the next alloc starts again at the head of m_blocks and overwrites
    // the old contents.
    m_current = nullptr;
    m_cursor = m_end = nullptr;
    while (m_large) {
        Block* next = m_large->m_next;
        std::free(m_large);
        m_large = next;
    }
    m_root = nullptr;
    m_errors = 0;
    m_log = nullptr;
    m_inUse = false;
}

void gmParseTree::releaseMemory() {
    // Freeing the blocks while the tree is in use would leave its nodes dangling, so the call does
    // nothing until reset has run.
    if (m_inUse) return;
    while (m_blocks) {
        Block* next = m_blocks->m_next;
        std::free(m_blocks);
        m_blocks = next;
    }
    m_current = nullptr;
    m_cursor = m_end = nullptr;
}

// Returns uninitialised memory, or null when malloc fails. a_alignment must be a power of two.
void* gmParseTree::alloc(std::size_t a_size, std::size_t a_alignment) {
    // Counting the alignment ensures that an empty block can hold any request that passes, padding
    // included. At alignment 16, 4080 bytes still go into a block and 4081 get one of their own,
    // which leaves the cursor where it was.
    if (a_size + a_alignment > kBlockSize) {
        auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + a_size + a_alignment));
        if (!block) return nullptr;
        block->m_next = m_large;
        m_large = block;
        return alignUp(reinterpret_cast<char*>(block + 1), a_alignment);
    }
    char* p = m_current ? alignUp(m_cursor, a_alignment) : nullptr;
    if (!p || p + a_size > m_end) {
        // After a reset the blocks of earlier parses are still chained, so they are used up before
        // malloc is asked for more. Space left at the end of the previous block is skipped.
        Block* next = m_current ? m_current->m_next : m_blocks;
        if (!next) {
            next = static_cast<Block*>(std::malloc(sizeof(Block) + kBlockSize));
            if (!next) return nullptr;
            next->m_next = nullptr;
            if (m_current)
                m_current->m_next = next;
            else
                m_blocks = next;
        }
        m_current = next;
        m_cursor = reinterpret_cast<char*>(next + 1);
        m_end = m_cursor + kBlockSize;
        p = alignUp(m_cursor, a_alignment);
    }
    m_cursor = p + a_size;
    return p;
}

gmParseNode* gmParseTree::newNode(std::uint32_t a_category, std::uint32_t a_kind, std::uint32_t a_line,
                                  std::uint32_t a_detail) {
    auto* node = static_cast<gmParseNode*>(alloc(sizeof(gmParseNode), 16));
    if (!node) return nullptr;
    // Blocks are reused without clearing, so the fields not set below would otherwise hold remains
    // of an earlier tree.
    std::memset(node, 0, sizeof *node);
    node->m_category = a_category;
    node->m_kind = a_kind;
    node->m_line = a_line;
    node->m_detail = a_detail;
    return node;
}

char* gmParseTree::copyText(const char* a_text, std::size_t a_length) {
    // The extra byte is for the terminator, so a_text itself needs none and may point into the
    // middle of a larger buffer.
    auto* text = static_cast<char*>(alloc(a_length + 1, 16));
    if (!text) return nullptr;
    std::memcpy(text, a_text, a_length);
    text[a_length] = '\0';
    return text;
}
