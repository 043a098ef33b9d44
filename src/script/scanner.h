// The seam between the parse driver, the generated scanner and the generated parser. One
// scanner is made per parse and destroyed with it, so a failed parse leaves nothing behind.
#pragma once

#include <cstddef>
#include <cstdint>

class gmParseTree;
struct gmParseNode;

typedef void* yyscan_t;

// A lexeme inside the scanner's copy of the text; valid until the scanner is stopped.
struct gmTokenText {
    const char* m_text;
    std::size_t m_length;
};

// A chain through m_next, with its last node kept so appends do not walk the chain.
struct gmNodeList {
    gmParseNode* m_first;
    gmParseNode* m_last;
};

struct gmParseState {
    gmParseTree* m_tree;
    std::uint32_t m_line;              // advanced by the scanner, stamped into nodes and messages
    int* m_allocationsLeft = nullptr;  // the tree's test aid: below 0 never fails
};

// Raised where the scanner or the tree cannot get memory; the driver turns it into an error.
struct gmCompileOutOfMemory {
    const char* m_message;
};

// Makes a scanner over a copy of text (up to its first zero byte); throws gmCompileOutOfMemory.
yyscan_t gmScannerStart(gmParseState* a_state, const char* a_text);
void gmScannerStop(yyscan_t a_scanner);
