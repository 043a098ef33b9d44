%{
// The script grammar. Actions build the parse tree in the tree's memory, fold constant
// arithmetic as it is reduced and turn the rewriter's arrow prefix into a flag.
%}

%code requires {
#include "script/parse_tree.h"
#include "script/scanner.h"
}

%code {
#include <cstring>
#include <new>
#include <string>

#include "script/literals.h"
#include "script/log.h"

#define YYSTACK_USE_ALLOCA 1  // a grown stack unwinds with the frame when memory runs out

int gmyylex(GMYYSTYPE* a_value, yyscan_t a_scanner);

namespace {

gmParseNode* newNode(gmParseState* a_state, std::uint32_t a_category, std::uint32_t a_kind,
                     std::uint32_t a_detail = 0, std::uint32_t a_line = 0) {
    gmParseNode* node =
        a_state->m_tree->newNode(a_category, a_kind, a_line ? a_line : a_state->m_line, a_detail);
    if (!node) throw gmCompileOutOfMemory{"out of memory"};
    return node;
}

void attach(gmParseNode* a_parent, int a_index, gmParseNode* a_child) {
    a_parent->m_children[a_index] = a_child;
    if (a_child) a_child->m_parent = a_parent;
}

gmNodeList single(gmParseNode* a_node) { return gmNodeList{a_node, a_node}; }

gmNodeList append(gmNodeList a_list, gmNodeList a_tail) {
    if (!a_list.m_first) return a_tail;
    if (!a_tail.m_first) return a_list;
    a_list.m_last->m_next = a_tail.m_first;
    a_tail.m_first->m_parent = a_list.m_last;
    return gmNodeList{a_list.m_first, a_tail.m_last};
}

gmNodeList append(gmNodeList a_list, gmParseNode* a_node) { return append(a_list, single(a_node)); }

gmParseNode* operation(gmParseState* a_state, std::uint32_t a_op, gmParseNode* a_left,
                       gmParseNode* a_right = nullptr) {
    gmParseNode* node = newNode(a_state, CTYPE_EXPRESSION, CTYPE_OPERATION, a_op);
    attach(node, 0, a_left);
    attach(node, 1, a_right);
    return node;
}

gmParseNode* folded(gmParseNode* a_node) {
    gmFoldConstant(a_node);
    return a_node;
}

constexpr char kArrowPrefix[] = "__qbarrow_";
constexpr std::size_t kArrowPrefixLength = sizeof kArrowPrefix - 1;

gmParseNode* memberAccess(gmParseState* a_state, gmParseNode* a_object, gmParseNode* a_member) {
    gmParseNode* node = operation(a_state, CTYPE_DOT, a_object, a_member);
    const char* name = a_member->m_value.m_string;
    if (std::strncmp(name, kArrowPrefix, kArrowPrefixLength) == 0) {
        a_member->m_value.m_string = name + kArrowPrefixLength;
        node->m_flags |= F_IS_ARROW;
    }
    return node;
}

gmParseNode* functionNode(gmParseState* a_state, gmNodeList a_params, gmParseNode* a_body) {
    gmParseNode* node = newNode(a_state, CTYPE_EXPRESSION, CTYPE_FUNCTION);
    attach(node, 0, a_params.m_first);
    attach(node, 1, a_body);
    return node;
}

gmParseNode* assign(gmParseState* a_state, gmParseNode* a_target, gmParseNode* a_value) {
    return operation(a_state, CTYPE_ASSIGN, a_target, a_value);
}

// `x op= y` is `x = x op y` over the same target node.
gmParseNode* compoundAssign(gmParseState* a_state, std::uint32_t a_op, gmParseNode* a_target,
                            gmParseNode* a_value) {
    gmParseNode* value = operation(a_state, a_op, a_target, a_value);
    gmParseNode* node = newNode(a_state, CTYPE_EXPRESSION, CTYPE_OPERATION, CTYPE_ASSIGN);
    node->m_children[0] = a_target;
    a_target->m_parent = node;
    attach(node, 1, value);
    return node;
}

gmNodeList declaration(gmParseState* a_state, std::uint32_t a_scope, gmParseNode* a_identifier,
                       gmParseNode* a_value) {
    gmParseNode* decl = newNode(a_state, CTYPE_DECLARATION, CTYPE_VARIABLE, a_scope);
    attach(decl, 0, a_identifier);
    gmNodeList list = single(decl);
    if (a_value) list = append(list, assign(a_state, a_identifier, a_value));
    return list;
}

gmParseNode* call(gmParseState* a_state, gmParseNode* a_callee, gmNodeList a_args,
                  gmParseNode* a_this = nullptr) {
    gmParseNode* node = newNode(a_state, CTYPE_EXPRESSION, CTYPE_CALL);
    attach(node, 0, a_callee);
    attach(node, 1, a_args.m_first);
    attach(node, 2, a_this);
    return node;
}

gmParseNode* tableNode(gmParseState* a_state, gmNodeList a_fields) {
    gmParseNode* node = newNode(a_state, CTYPE_EXPRESSION, CTYPE_TABLE);
    attach(node, 0, a_fields.m_first);
    return node;
}

gmParseNode* statementNode(gmParseState* a_state, std::uint32_t a_kind, std::uint32_t a_line,
                       gmParseNode* a0 = nullptr, gmParseNode* a1 = nullptr,
                       gmParseNode* a2 = nullptr, gmParseNode* a3 = nullptr) {
    gmParseNode* node = newNode(a_state, CTYPE_STATEMENT, a_kind, 0, a_line);
    attach(node, 0, a0);
    attach(node, 1, a1);
    attach(node, 2, a2);
    attach(node, 3, a3);
    return node;
}

gmParseNode* intConstant(gmParseState* a_state, std::int32_t a_value) {
    gmParseNode* node = newNode(a_state, CTYPE_EXPRESSION, CTYPE_CONSTANT, CTYPE_INT);
    node->m_value.m_iValue = a_value;
    return node;
}

char* decodedString(gmParseState* a_state, gmTokenText a_token, std::size_t a_prefixLength,
                    const char* a_prefix) {
    char* text = static_cast<char*>(a_state->m_tree->alloc(a_prefixLength + a_token.m_length + 1, 16));
    if (!text) throw gmCompileOutOfMemory{"out of memory"};
    std::memcpy(text, a_prefix, a_prefixLength);
    gmDecodeString(a_token.m_text, a_token.m_length, text + a_prefixLength);
    return text;
}

const char* symbolName(int a_symbol);

}  // namespace

static void yyerror(yyscan_t, gmParseState* a_state, const char* a_message);
}

%expect 0
%define api.pure full
%define api.prefix {gmyy}
%define parse.error custom
%lex-param {yyscan_t scanner}
%parse-param {yyscan_t scanner} {gmParseState* state}

%union {
    gmParseNode* node;
    gmNodeList list;
    gmTokenText token;
    std::uint32_t number;
}

%token KEYWORD_LOCAL 258
%token KEYWORD_GLOBAL 259
%token KEYWORD_MEMBER 260
%token KEYWORD_AND 261
%token KEYWORD_OR 262
%token KEYWORD_IF 263
%token KEYWORD_ELSE 264
%token KEYWORD_WHILE 265
%token KEYWORD_FOR 266
%token KEYWORD_FOREACH 267
%token KEYWORD_IN 268
%token KEYWORD_BREAK 269
%token KEYWORD_CONTINUE 270
%token KEYWORD_NULL 271
%token KEYWORD_DOWHILE 272
%token KEYWORD_RETURN 273
%token KEYWORD_FUNCTION 274
%token KEYWORD_TABLE 275
%token KEYWORD_THIS 276
%token KEYWORD_TRUE 277
%token KEYWORD_FALSE 278
%token KEYWORD_FORK 279
%token <token> IDENTIFIER 280
%token <token> CONSTANT_HEX 281
%token <token> CONSTANT_BINARY 282
%token <token> CONSTANT_INT 283
%token <token> CONSTANT_CHAR 284
%token <token> CONSTANT_FLOAT 285
%token <token> CONSTANT_STRING 286
%token SYMBOL_ASGN_BSR 287
%token SYMBOL_ASGN_BSL 288
%token SYMBOL_ASGN_ADD 289
%token SYMBOL_ASGN_MINUS 290
%token SYMBOL_ASGN_TIMES 291
%token SYMBOL_ASGN_DIVIDE 292
%token SYMBOL_ASGN_REM 293
%token SYMBOL_ASGN_BAND 294
%token SYMBOL_ASGN_BOR 295
%token SYMBOL_ASGN_BXOR 296
%token SYMBOL_RIGHT_SHIFT 297
%token SYMBOL_LEFT_SHIFT 298
%token SYMBOL_INC 299
%token SYMBOL_DEC 300
%token SYMBOL_LTE 301
%token SYMBOL_GTE 302
%token SYMBOL_EQ 303
%token SYMBOL_NEQ 304
%token TOKEN_ERROR 305

%type <list> statement_list statement function_statement var_statement
%type <list> argument_expression_list field_list parameter_list
%type <node> compound_statement tablemember_expression expression_statement
%type <node> selection_statement iteration_statement jump_statement assignment_expression
%type <node> constant_expression_statement constant_expression logical_or_expression
%type <node> logical_and_expression inclusive_or_expression exclusive_or_expression
%type <node> and_expression equality_expression relational_expression shift_expression
%type <node> additive_expression multiplicative_expression unary_expression unary_operator
%type <node> postfix_expression table_constructor function_constructor field parameter
%type <node> primary_expression identifier constant constant_string_list
%type <number> var_type

%start program

%%

program
  : statement_list { state->m_tree->setRoot($1.m_first); }
  ;

statement_list
  : statement { $$ = $1; }
  | statement_list statement { $$ = append($1, $2); }
  ;

statement
  : expression_statement { $$ = single($1); }
  | var_statement { $$ = $1; }
  | selection_statement { $$ = single($1); }
  | iteration_statement { $$ = single($1); }
  | jump_statement { $$ = single($1); }
  | function_statement { $$ = $1; }
  ;

compound_statement
  : '{' '}' { $$ = statementNode(state, CTYPE_COMPOUND, 0); }
  | '{' statement_list '}' { $$ = statementNode(state, CTYPE_COMPOUND, 0, $2.m_first); }
  ;

function_statement
  : KEYWORD_FUNCTION identifier '(' ')' compound_statement
      { $$ = declaration(state, CTYPE_LOCAL, $2, functionNode(state, gmNodeList{}, $5)); }
  | KEYWORD_FUNCTION identifier '(' parameter_list ')' compound_statement
      { $$ = declaration(state, CTYPE_LOCAL, $2, functionNode(state, $4, $6)); }
  | KEYWORD_FUNCTION tablemember_expression '(' ')' compound_statement
      { $$ = single(assign(state, $2, functionNode(state, gmNodeList{}, $5))); }
  | KEYWORD_FUNCTION tablemember_expression '(' parameter_list ')' compound_statement
      { $$ = single(assign(state, $2, functionNode(state, $4, $6))); }
  ;

tablemember_expression
  : identifier '.' identifier { $$ = memberAccess(state, $1, $3); }
  | tablemember_expression '.' identifier { $$ = memberAccess(state, $1, $3); }
  ;

var_statement
  : var_type identifier ';' { $$ = declaration(state, $1, $2, nullptr); }
  | var_type identifier '=' constant_expression ';' { $$ = declaration(state, $1, $2, $4); }
  | var_type KEYWORD_FUNCTION identifier '(' ')' compound_statement
      { $$ = declaration(state, $1, $3, functionNode(state, gmNodeList{}, $6)); }
  | var_type KEYWORD_FUNCTION identifier '(' parameter_list ')' compound_statement
      { $$ = declaration(state, $1, $3, functionNode(state, $5, $7)); }
  ;

var_type
  : KEYWORD_LOCAL { $$ = CTYPE_LOCAL; }
  | KEYWORD_GLOBAL { $$ = CTYPE_GLOBAL; }
  | KEYWORD_MEMBER { $$ = CTYPE_MEMBER; }
  ;

expression_statement
  : ';' { $$ = nullptr; }
  | assignment_expression ';' { $$ = $1; }
  ;

selection_statement
  : KEYWORD_IF '(' constant_expression ')' compound_statement
      { $$ = statementNode(state, CTYPE_IF, $3->m_line, $3, $5); }
  | KEYWORD_IF '(' constant_expression ')' compound_statement KEYWORD_ELSE compound_statement
      { $$ = statementNode(state, CTYPE_IF, $3->m_line, $3, $5, $7); }
  | KEYWORD_IF '(' constant_expression ')' compound_statement KEYWORD_ELSE selection_statement
      { $$ = statementNode(state, CTYPE_IF, $3->m_line, $3, $5, $7); }
  | KEYWORD_FORK compound_statement { $$ = statementNode(state, CTYPE_FORK, $2->m_line, $2); }
  | KEYWORD_FORK identifier compound_statement
      { $$ = statementNode(state, CTYPE_FORK, $2->m_line, $3, $2); }
  ;

iteration_statement
  : KEYWORD_WHILE '(' constant_expression ')' compound_statement
      { $$ = statementNode(state, CTYPE_WHILE, $3->m_line, $3, $5); }
  | KEYWORD_DOWHILE '(' constant_expression ')' compound_statement
      { $$ = statementNode(state, CTYPE_DOWHILE, $3->m_line, $3, $5); }
  | KEYWORD_FOR '(' expression_statement constant_expression_statement ')' compound_statement
      { $$ = statementNode(state, CTYPE_FOR, $3 ? $3->m_line : 0, $3, $4, nullptr, $6); }
  | KEYWORD_FOR '(' expression_statement constant_expression_statement assignment_expression ')' compound_statement
      { $$ = statementNode(state, CTYPE_FOR, $3 ? $3->m_line : 0, $3, $4, $5, $7); }
  | KEYWORD_FOREACH '(' identifier KEYWORD_IN constant_expression ')' compound_statement
      { $$ = statementNode(state, CTYPE_FOREACH, $5->m_line, $5, $3, nullptr, $7); }
  | KEYWORD_FOREACH '(' identifier KEYWORD_AND identifier KEYWORD_IN constant_expression ')' compound_statement
      { $$ = statementNode(state, CTYPE_FOREACH, $7->m_line, $7, $5, $3, $9); }
  ;

jump_statement
  : KEYWORD_CONTINUE ';' { $$ = statementNode(state, CTYPE_CONTINUE, 0); }
  | KEYWORD_BREAK ';' { $$ = statementNode(state, CTYPE_BREAK, 0); }
  | KEYWORD_RETURN ';' { $$ = statementNode(state, CTYPE_RETURN, 0); }
  | KEYWORD_RETURN constant_expression ';' { $$ = statementNode(state, CTYPE_RETURN, 0, $2); }
  ;

assignment_expression
  : logical_or_expression { $$ = $1; $$->m_flags |= F_IS_DISCARD; }
  | postfix_expression '=' logical_or_expression { $$ = assign(state, $1, $3); }
  | postfix_expression SYMBOL_ASGN_BSR logical_or_expression { $$ = compoundAssign(state, CTYPE_BSR, $1, $3); }
  | postfix_expression SYMBOL_ASGN_BSL logical_or_expression { $$ = compoundAssign(state, CTYPE_BSL, $1, $3); }
  | postfix_expression SYMBOL_ASGN_ADD logical_or_expression { $$ = compoundAssign(state, CTYPE_ADD, $1, $3); }
  | postfix_expression SYMBOL_ASGN_MINUS logical_or_expression { $$ = compoundAssign(state, CTYPE_MINUS, $1, $3); }
  | postfix_expression SYMBOL_ASGN_TIMES logical_or_expression { $$ = compoundAssign(state, CTYPE_TIMES, $1, $3); }
  | postfix_expression SYMBOL_ASGN_DIVIDE logical_or_expression { $$ = compoundAssign(state, CTYPE_DIVIDE, $1, $3); }
  | postfix_expression SYMBOL_ASGN_REM logical_or_expression { $$ = compoundAssign(state, CTYPE_REM, $1, $3); }
  | postfix_expression SYMBOL_ASGN_BAND logical_or_expression { $$ = compoundAssign(state, CTYPE_BAND, $1, $3); }
  | postfix_expression SYMBOL_ASGN_BOR logical_or_expression { $$ = compoundAssign(state, CTYPE_BOR, $1, $3); }
  | postfix_expression SYMBOL_ASGN_BXOR logical_or_expression { $$ = compoundAssign(state, CTYPE_BXOR, $1, $3); }
  ;

constant_expression_statement
  : ';' { $$ = nullptr; }
  | constant_expression ';' { $$ = $1; }
  ;

constant_expression
  : logical_or_expression { $$ = $1; }
  ;

logical_or_expression
  : logical_and_expression { $$ = $1; }
  | logical_or_expression KEYWORD_OR logical_and_expression { $$ = operation(state, CTYPE_OR, $1, $3); }
  ;

logical_and_expression
  : inclusive_or_expression { $$ = $1; }
  | logical_and_expression KEYWORD_AND inclusive_or_expression { $$ = operation(state, CTYPE_AND, $1, $3); }
  ;

inclusive_or_expression
  : exclusive_or_expression { $$ = $1; }
  | inclusive_or_expression '|' exclusive_or_expression { $$ = folded(operation(state, CTYPE_BOR, $1, $3)); }
  ;

exclusive_or_expression
  : and_expression { $$ = $1; }
  | exclusive_or_expression '^' and_expression { $$ = folded(operation(state, CTYPE_BXOR, $1, $3)); }
  ;

and_expression
  : equality_expression { $$ = $1; }
  | and_expression '&' equality_expression { $$ = folded(operation(state, CTYPE_BAND, $1, $3)); }
  ;

equality_expression
  : relational_expression { $$ = $1; }
  | equality_expression SYMBOL_EQ relational_expression { $$ = operation(state, CTYPE_EQ, $1, $3); }
  | equality_expression SYMBOL_NEQ relational_expression { $$ = operation(state, CTYPE_NEQ, $1, $3); }
  ;

relational_expression
  : shift_expression { $$ = $1; }
  | relational_expression '<' shift_expression { $$ = operation(state, CTYPE_LT, $1, $3); }
  | relational_expression '>' shift_expression { $$ = operation(state, CTYPE_GT, $1, $3); }
  | relational_expression SYMBOL_LTE shift_expression { $$ = operation(state, CTYPE_LTE, $1, $3); }
  | relational_expression SYMBOL_GTE shift_expression { $$ = operation(state, CTYPE_GTE, $1, $3); }
  ;

shift_expression
  : additive_expression { $$ = $1; }
  | shift_expression SYMBOL_LEFT_SHIFT additive_expression { $$ = folded(operation(state, CTYPE_BSL, $1, $3)); }
  | shift_expression SYMBOL_RIGHT_SHIFT additive_expression { $$ = folded(operation(state, CTYPE_BSR, $1, $3)); }
  ;

additive_expression
  : multiplicative_expression { $$ = $1; }
  | additive_expression '+' multiplicative_expression { $$ = folded(operation(state, CTYPE_ADD, $1, $3)); }
  | additive_expression '-' multiplicative_expression { $$ = folded(operation(state, CTYPE_MINUS, $1, $3)); }
  ;

multiplicative_expression
  : unary_expression { $$ = $1; }
  | multiplicative_expression '*' unary_expression { $$ = folded(operation(state, CTYPE_TIMES, $1, $3)); }
  | multiplicative_expression '/' unary_expression { $$ = folded(operation(state, CTYPE_DIVIDE, $1, $3)); }
  | multiplicative_expression '%' unary_expression { $$ = folded(operation(state, CTYPE_REM, $1, $3)); }
  ;

unary_expression
  : postfix_expression { $$ = $1; }
  | SYMBOL_INC unary_expression { $$ = operation(state, CTYPE_PRE_INCR, $2); }
  | SYMBOL_DEC unary_expression { $$ = operation(state, CTYPE_PRE_DECR, $2); }
  | unary_operator unary_expression { $$ = $1; attach($$, 0, $2); gmFoldConstant($$); }
  ;

unary_operator
  : '+' { $$ = operation(state, CTYPE_UNARY_PLUS, nullptr); }
  | '-' { $$ = operation(state, CTYPE_UNARY_NEGATE, nullptr); }
  | '~' { $$ = operation(state, CTYPE_UNARY_COMPLEMENT, nullptr); }
  | '!' { $$ = operation(state, CTYPE_UNARY_NOT, nullptr); }
  ;

postfix_expression
  : primary_expression { $$ = $1; }
  | postfix_expression '[' constant_expression ']' { $$ = operation(state, CTYPE_ARRAY_INDEX, $1, $3); }
  | postfix_expression '(' ')' { $$ = call(state, $1, gmNodeList{}); }
  | postfix_expression '(' argument_expression_list ')' { $$ = call(state, $1, $3); }
  | postfix_expression ':' identifier '(' ')' { $$ = call(state, $3, gmNodeList{}, $1); }
  | postfix_expression ':' identifier '(' argument_expression_list ')' { $$ = call(state, $3, $5, $1); }
  | postfix_expression '.' identifier { $$ = memberAccess(state, $1, $3); }
  ;

argument_expression_list
  : constant_expression { $$ = single($1); }
  | argument_expression_list ',' constant_expression { $$ = append($1, $3); }
  ;

table_constructor
  : KEYWORD_TABLE '(' ')' { $$ = tableNode(state, gmNodeList{}); }
  | KEYWORD_TABLE '(' field_list ')' { $$ = tableNode(state, $3); }
  | '{' '}' { $$ = tableNode(state, gmNodeList{}); }
  | '{' field_list '}' { $$ = tableNode(state, $2); }
  | '{' field_list ',' '}' { $$ = tableNode(state, $2); }
  ;

function_constructor
  : KEYWORD_FUNCTION '(' ')' compound_statement { $$ = functionNode(state, gmNodeList{}, $4); }
  | KEYWORD_FUNCTION '(' parameter_list ')' compound_statement { $$ = functionNode(state, $3, $5); }
  ;

field_list
  : field { $$ = single($1); }
  | field_list ',' field { $$ = append($1, $3); }
  ;

field
  : constant_expression { $$ = $1; }
  | identifier '=' constant_expression { $$ = operation(state, CTYPE_ASSIGN_FIELD, $1, $3); }
  ;

parameter_list
  : parameter { $$ = single($1); }
  | parameter_list ',' parameter { $$ = append($1, $3); }
  ;

parameter
  : identifier
      {
        $$ = newNode(state, CTYPE_DECLARATION, CTYPE_PARAMETER);
        attach($$, 0, $1);
      }
  | identifier '=' constant_expression
      {
        $$ = newNode(state, CTYPE_DECLARATION, CTYPE_PARAMETER);
        attach($$, 0, $1);
        attach($$, 1, $3);
      }
  ;

primary_expression
  : identifier { $$ = $1; }
  | '.' identifier { $$ = $2; $$->m_flags |= F_IS_THIS_MEMBER; }
  | KEYWORD_THIS { $$ = newNode(state, CTYPE_EXPRESSION, CTYPE_THIS); }
  | constant { $$ = $1; }
  | table_constructor { $$ = $1; }
  | function_constructor { $$ = $1; }
  | '(' constant_expression ')' { $$ = $2; }
  ;

identifier
  : IDENTIFIER
      {
        $$ = newNode(state, CTYPE_EXPRESSION, CTYPE_IDENTIFIER);
        char* name = state->m_tree->copyText($1.m_text, $1.m_length);
        if (!name) throw gmCompileOutOfMemory{"out of memory"};
        $$->m_value.m_string = name;
      }
  ;

constant
  : CONSTANT_HEX { $$ = intConstant(state, gmDecodeRadix($1.m_text, $1.m_length, 16)); }
  | CONSTANT_BINARY { $$ = intConstant(state, gmDecodeRadix($1.m_text, $1.m_length, 2)); }
  | CONSTANT_INT { $$ = intConstant(state, gmDecodeInt($1.m_text, $1.m_length)); }
  | CONSTANT_CHAR
      {
        bool truncated = false;
        $$ = intConstant(state, gmDecodeChar($1.m_text, $1.m_length, &truncated));
        if (truncated && state->m_tree->log()) {
            state->m_tree->log()->logEntry("truncated char, line %u", state->m_line);
        }
      }
  | KEYWORD_TRUE { $$ = intConstant(state, 1); }
  | KEYWORD_FALSE { $$ = intConstant(state, 0); }
  | CONSTANT_FLOAT
      {
        $$ = newNode(state, CTYPE_EXPRESSION, CTYPE_CONSTANT, CTYPE_FLOAT);
        $$->m_value.m_fValue = gmDecodeFloat($1.m_text, $1.m_length);
      }
  | constant_string_list { $$ = $1; }
  | KEYWORD_NULL { $$ = newNode(state, CTYPE_EXPRESSION, CTYPE_CONSTANT, CTYPE_NULL); }
  ;

constant_string_list
  : CONSTANT_STRING
      {
        $$ = newNode(state, CTYPE_EXPRESSION, CTYPE_CONSTANT, CTYPE_STRING);
        $$->m_value.m_string = decodedString(state, $1, 0, "");
      }
  | constant_string_list CONSTANT_STRING
      {
        $$ = $1;
        const char* previous = $$->m_value.m_string;
        $$->m_value.m_string = decodedString(state, $2, std::strlen(previous), previous);
      }
  ;

%%

namespace {

const char* symbolName(int a_symbol) {
    if (a_symbol == YYSYMBOL_YYEOF) return "$";
    return yysymbol_name(static_cast<yysymbol_kind_t>(a_symbol));
}

}  // namespace

// Lists the expected tokens only when the state allows fewer than five.
static int yyreport_syntax_error(const yypcontext_t* a_context, yyscan_t, gmParseState* a_state) {
    gmLog* log = a_state->m_tree->log();
    if (!log) return 0;
    yysymbol_kind_t expected[4];
    int count = yypcontext_expected_tokens(a_context, expected, 4);
    try {
        std::string message = "parse error";
        for (int i = 0; i < count; ++i) {
            message += i == 0 ? ", expecting `" : " or `";
            message += symbolName(expected[i]);
            message += "'";
        }
        log->logEntry("error (%u) %s", a_state->m_line, message.c_str());
    } catch (const std::bad_alloc&) {
        log->logEntry("error (%u) parse error; also virtual memory exceeded", a_state->m_line);
    }
    return 0;
}

// Only reached when the state stack would pass its limit.
static void yyerror(yyscan_t, gmParseState* a_state, const char*) {
    if (gmLog* log = a_state->m_tree->log()) log->logEntry("error (%u) parser stack overflow", a_state->m_line);
}
