// The texts of the SQL language's 206 keywords, in the keyword table's order
// (entry i yields token 250 + i; entries 0-5 are synonyms, see keywords.h).
// One list for every reader: the engine's keyword table (keywords.cpp) and
// kvutil's SQL script writer, which quotes a name that is any of them, both
// take it from here.  Lower case, NUL-terminated.
#pragma once

#define KW_TEXT_COUNT 206

static constexpr const char* const kw_texts[KW_TEXT_COUNT] = {

    "dec", "int", "character", "options", "subtrans", "reference", "select", "and",
    "or", "prepare", "commit", "rollback", "work", "into", "from", "where",
    "in", "between", "is", "not", "null", "some", "any", "exists",
    "like", "if", "then", "else", "elseif", "endif", "group", "having",
    "order", "by", "delete", "current", "alter", "table", "rename", "of",
    "update", "set", "union", "insert", "values", "create", "view", "add",
    "modify", "char", "integer", "smallint", "decimal", "numeric", "float", "real",
    "double", "date", "precision", "varchar", "long", "user", "primary", "foreign",
    "key", "check", "for", "unique", "on", "off", "asc", "desc",
    "as", "using", "distinct", "all", "option", "drop", "index", "grant",
    "revoke", "to", "identified", "privileges", "connect", "dba", "resource", "schedule",
    "with", "hold", "lock", "mode", "dbspace", "share", "release", "named",
    "references", "match", "full", "cascade", "restrict", "default", "natural", "inner",
    "join", "time", "timestamp", "comment", "column", "begin", "end", "subtransaction",
    "savepoint", "checkpoint", "validate", "temporary", "true", "false", "unknown", "escape",
    "binary", "varying", "first", "membership", "outer", "left", "right", "cross",
    "cast", "exclusive", "variable", "read", "only", "autoincrement", "statistics", "cache",
    "optimizer", "convert", "declare", "procedure", "function", "result", "resume", "trigger",
    "before", "after", "instead", "referencing", "when", "each", "row", "statement",
    "while", "case", "loop", "leave", "call", "old", "new", "sqlstate",
    "sqlcode", "open", "cursor", "close", "execute", "fetch", "last", "prior",
    "next", "relative", "absolute", "no", "dynamic", "scroll", "isolation", "level",
    "atomic", "do", "out", "inout", "value", "exception", "others", "signal",
    "resignal", "recompile", "message", "exec", "output", "break", "continue", "return",
    "returns", "save", "transaction", "global", "local", "preserve", "rows", "load",
    "unload", "quotes", "escapes", "format", "delimited", "strip",
};
