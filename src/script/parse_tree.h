// The parse tree of one compiled text and the driver that builds it, one per compiler. Nodes and
// their texts live in the tree's own block memory, valid from a successful parse until reset.
#pragma once

#include <cstddef>
#include <cstdint>

class gmLog;

enum gmParseNodeCategory : std::uint32_t {
    CTYPE_DECLARATION = 1,
    CTYPE_STATEMENT = 2,
    CTYPE_EXPRESSION = 3,
};

enum gmDeclarationKind : std::uint32_t {
    CTYPE_PARAMETER = 0,
    CTYPE_VARIABLE = 1,
};

enum gmStatementKind : std::uint32_t {
    CTYPE_RETURN = 1,
    CTYPE_BREAK,
    CTYPE_CONTINUE,
    CTYPE_FOR,
    CTYPE_FOREACH,
    CTYPE_WHILE,
    CTYPE_DOWHILE,
    CTYPE_IF,
    CTYPE_COMPOUND,
    CTYPE_FORK,
};

enum gmExpressionKind : std::uint32_t {
    CTYPE_OPERATION = 1,
    CTYPE_CONSTANT,
    CTYPE_IDENTIFIER,
    CTYPE_THIS,
    CTYPE_CALL,
    CTYPE_FUNCTION,
    CTYPE_TABLE,
};

// `detail` of a variable declaration.
enum gmScope : std::uint32_t {
    CTYPE_LOCAL = 0,
    CTYPE_GLOBAL = 1,
    CTYPE_MEMBER = 2,
};

// `detail` of an operation.
enum gmOperation : std::uint32_t {
    CTYPE_DOT = 1,
    CTYPE_UNARY_PLUS,
    CTYPE_UNARY_NEGATE,
    CTYPE_UNARY_COMPLEMENT,
    CTYPE_UNARY_NOT,
    CTYPE_PRE_DECR,
    CTYPE_PRE_INCR,
    CTYPE_ARRAY_INDEX,
    CTYPE_TIMES,
    CTYPE_DIVIDE,
    CTYPE_REM,
    CTYPE_ADD,
    CTYPE_MINUS,
    CTYPE_LT,
    CTYPE_GT,
    CTYPE_LTE,
    CTYPE_GTE,
    CTYPE_EQ,
    CTYPE_NEQ,
    CTYPE_AND,
    CTYPE_OR,
    CTYPE_BOR,
    CTYPE_BXOR,
    CTYPE_BAND,
    CTYPE_BSL,
    CTYPE_BSR,
    CTYPE_ASSIGN,
    CTYPE_ASSIGN_FIELD,
};

// `detail` of a constant.
enum gmConstantType : std::uint32_t {
    CTYPE_INT = 1,
    CTYPE_FLOAT,
    CTYPE_STRING,
    CTYPE_NULL,
};

enum gmParseNodeFlag : std::uint32_t {
    F_IS_DISCARD = 1,      // a whole statement: its value is dropped
    F_IS_THIS_MEMBER = 2,  // written ".name"
    F_IS_ARROW = 4,        // written "->name"
};

struct gmParseNode {
    std::uint32_t m_category;
    std::uint32_t m_kind;
    std::uint32_t m_detail;
    std::uint32_t m_flags;
    gmParseNode* m_children[4];
    gmParseNode* m_next;
    gmParseNode* m_parent;
    std::uint32_t m_line;
    union {
        const char* m_string;
        std::int32_t m_iValue;
        float m_fValue;
    } m_value;
};

class gmParseTree {
public:
    gmParseTree() = default;
    ~gmParseTree();
    gmParseTree(const gmParseTree&) = delete;
    gmParseTree& operator=(const gmParseTree&) = delete;

    // 0 for a complete program, 1 after a syntax error (or while in use), 2 after a parser
    // stack overflow. The tree stays in use until reset.
    int parse(const char* a_text, gmLog* a_log);
    gmParseNode* root() const { return m_root; }
    bool inUse() const { return m_inUse; }
    void reset();
    void releaseMemory();

    // For the parser's actions; none when memory runs out.
    void* alloc(std::size_t a_size, std::size_t a_alignment);
    gmParseNode* newNode(std::uint32_t a_category, std::uint32_t a_kind, std::uint32_t a_line,
                         std::uint32_t a_detail = 0);
    char* copyText(const char* a_text, std::size_t a_length);
    void setRoot(gmParseNode* a_root) { m_root = a_root; }
    gmLog* log() const { return m_log; }
    // The scanner's line where the last parse stopped.
    std::uint32_t line() const { return m_line; }
    // Test aid: the next a_count scanner allocations succeed, the ones after fail; -1 turns it off.
    void failScannerAllocationsAfter(int a_count) { m_scannerAllocationsLeft = a_count; }

private:
    struct alignas(16) Block {
        Block* m_next;
    };

    bool m_inUse = false;
    int m_errors = 0;
    gmLog* m_log = nullptr;
    gmParseNode* m_root = nullptr;
    std::uint32_t m_line = 1;
    // Reused 4096-byte blocks; a request too large for one gets a block of its own, freed at reset.
    Block* m_blocks = nullptr;
    Block* m_current = nullptr;
    char* m_cursor = nullptr;
    char* m_end = nullptr;
    Block* m_large = nullptr;
    int m_scannerAllocationsLeft = -1;
};

// Folds a unary or two-operand arithmetic node of constants into a constant, in place.
void gmFoldConstant(gmParseNode* a_node);
