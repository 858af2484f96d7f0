// The layout of the system tables 1 to 18 as a database stores them: every
// column in catalog order (column ids from 1) with the kind of value it
// holds, the indexes of the system tables, and the tables' names.  The
// engine numbers its system columns from this table (systables.h) and the
// database builder writes the catalog rows of a new database from it, so
// the two can never disagree.
//
//   kind     stored as
//   ID       smallint
//   INT      int
//   NAME     string(128)
//   FLAG     string(1), one character ("Y", "N", "A", "D", ...)
//   STR10    string(10)
//   STR80    string(80)
//   TEXT     long varchar
//   BIN      long binary
#pragma once
#include <stdint.h>

enum SysColumnKind : uint8_t {
  SYSCOL_ID, SYSCOL_INT, SYSCOL_NAME, SYSCOL_FLAG, SYSCOL_TEXT, SYSCOL_BIN, SYSCOL_STR10, SYSCOL_STR80
};

struct SysColumnLayout {
  uint8_t table;       // 1-18
  const char* name;
  SysColumnKind kind;
  bool nullable;
};

struct SysIndexLayout {
  uint8_t table;       // 1-18
  char unique;         // 'Y' unique, 'N' not
  uint8_t columns[4];  // column ids, 0 ends
  const char* name;
};

// Table names by id; entry 0 is unused.
inline constexpr const char* cat_system_table_names[19] = {
    "",           "SYS_TABLES",   "SYS_COLUMNS",     "SYS_INDEXES",       "SYS_INDEX_COLUMNS",
    "SYS_FOREIGN_KEYS", "SYS_FOREIGN_COLUMNS", "SYS_FILES", "SYS_DOMAINS", "SYS_USERS",
    "SYS_TABLE_GRANTS", "SYS_COLUMN_GRANTS", "SYS_OPTIONS", "SYS_MEMBERS", "SYS_COLLATIONS",
    "SYSPROCEDURE", "SYSPROCPARM",  "SYSTRIGGER",      "SYSPROCPERM",
};

// Every column of tables 1-18 in catalog order.
inline constexpr SysColumnLayout cat_system_column_layout[] = {
    {1, "table_id", SYSCOL_ID, 0},      {1, "file_id", SYSCOL_ID, 0},         {1, "row_count", SYSCOL_INT, 0},
    {1, "first_page", SYSCOL_INT, 0},   {1, "last_page", SYSCOL_INT, 0},      {1, "key_root", SYSCOL_INT, 0},
    {1, "creator", SYSCOL_ID, 0},       {1, "table_name", SYSCOL_NAME, 0},    {1, "table_type", SYSCOL_STR10, 0},
    {1, "definition", SYSCOL_TEXT, 1},  {1, "remarks", SYSCOL_TEXT, 1},
    {2, "table_id", SYSCOL_ID, 0},      {2, "column_id", SYSCOL_ID, 0},       {2, "in_key", SYSCOL_FLAG, 0},
    {2, "domain", SYSCOL_ID, 0},        {2, "nulls", SYSCOL_FLAG, 0},         {2, "width", SYSCOL_ID, 0},
    {2, "scale", SYSCOL_ID, 0},         {2, "statistic", SYSCOL_INT, 0},      {2, "column_name", SYSCOL_NAME, 0},
    {2, "remarks", SYSCOL_TEXT, 1},     {2, "default_value", SYSCOL_TEXT, 1},
    {3, "table_id", SYSCOL_ID, 0},      {3, "index_id", SYSCOL_ID, 0},        {3, "root", SYSCOL_INT, 0},
    {3, "file_id", SYSCOL_ID, 0},       {3, "unique_kind", SYSCOL_FLAG, 0},   {3, "creator", SYSCOL_ID, 0},
    {3, "index_name", SYSCOL_NAME, 0},  {3, "remarks", SYSCOL_TEXT, 1},
    {4, "table_id", SYSCOL_ID, 0},      {4, "index_id", SYSCOL_ID, 0},        {4, "sequence", SYSCOL_ID, 0},
    {4, "column_id", SYSCOL_ID, 0},     {4, "direction", SYSCOL_FLAG, 0},
    {5, "foreign_table_id", SYSCOL_ID, 0}, {5, "key_id", SYSCOL_ID, 0},       {5, "primary_table_id", SYSCOL_ID, 0},
    {5, "root", SYSCOL_INT, 0},         {5, "check_on_commit", SYSCOL_FLAG, 0}, {5, "nulls", SYSCOL_FLAG, 0},
    {5, "role", SYSCOL_NAME, 0},        {5, "remarks", SYSCOL_TEXT, 1},
    {6, "foreign_table_id", SYSCOL_ID, 0}, {6, "key_id", SYSCOL_ID, 0},       {6, "foreign_column_id", SYSCOL_ID, 0},
    {6, "primary_column_id", SYSCOL_ID, 0},
    {7, "file_id", SYSCOL_ID, 0},       {7, "file_name", SYSCOL_STR80, 0},    {7, "dbspace_name", SYSCOL_NAME, 0},
    {8, "domain_id", SYSCOL_ID, 0},     {8, "domain_name", SYSCOL_NAME, 0},
    {9, "user_id", SYSCOL_ID, 0},       {9, "user_name", SYSCOL_NAME, 0},     {9, "password", SYSCOL_NAME, 1},
    {9, "resource_auth", SYSCOL_FLAG, 0}, {9, "dba_auth", SYSCOL_FLAG, 0},    {9, "schedule_auth", SYSCOL_FLAG, 0},
    {9, "group_auth", SYSCOL_FLAG, 0},  {9, "remarks", SYSCOL_TEXT, 1},
    {10, "table_id", SYSCOL_ID, 0},     {10, "grantee", SYSCOL_ID, 0},        {10, "grantor", SYSCOL_ID, 0},
    {10, "spare", SYSCOL_ID, 1},        {10, "select_priv", SYSCOL_FLAG, 0},  {10, "insert_priv", SYSCOL_FLAG, 0},
    {10, "delete_priv", SYSCOL_FLAG, 0}, {10, "update_priv", SYSCOL_FLAG, 0}, {10, "update_cols_priv", SYSCOL_FLAG, 0},
    {10, "alter_priv", SYSCOL_FLAG, 0}, {10, "index_priv", SYSCOL_FLAG, 0},
    {11, "table_id", SYSCOL_ID, 0},     {11, "grantee", SYSCOL_ID, 0},        {11, "grantor", SYSCOL_ID, 0},
    {11, "column_id", SYSCOL_ID, 0},
    {12, "user_id", SYSCOL_ID, 0},      {12, "option_name", SYSCOL_NAME, 0},  {12, "setting", SYSCOL_TEXT, 1},
    {13, "group_id", SYSCOL_ID, 0},     {13, "member_id", SYSCOL_ID, 0},
    {14, "collation_id", SYSCOL_ID, 0}, {14, "collation_name", SYSCOL_NAME, 0}, {14, "flags", SYSCOL_ID, 0},
    {14, "tables", SYSCOL_BIN, 1},
    {15, "proc_id", SYSCOL_ID, 0},      {15, "creator", SYSCOL_ID, 0},        {15, "proc_name", SYSCOL_NAME, 0},
    {15, "proc_defn", SYSCOL_TEXT, 1},  {15, "remarks", SYSCOL_TEXT, 1},
    {16, "proc_id", SYSCOL_ID, 0},      {16, "parm_id", SYSCOL_ID, 0},        {16, "parm_mode", SYSCOL_ID, 0},
    {16, "parm_in", SYSCOL_FLAG, 0},    {16, "parm_out", SYSCOL_FLAG, 0},     {16, "domain_id", SYSCOL_ID, 0},
    {16, "width", SYSCOL_ID, 0},        {16, "scale", SYSCOL_ID, 0},          {16, "parm_name", SYSCOL_NAME, 0},
    {17, "trigger_id", SYSCOL_ID, 0},   {17, "table_id", SYSCOL_ID, 0},       {17, "event", SYSCOL_FLAG, 0},
    {17, "trigger_time", SYSCOL_FLAG, 0}, {17, "trigger_order", SYSCOL_ID, 1}, {17, "foreign_table_id", SYSCOL_ID, 1},
    {17, "foreign_key_id", SYSCOL_ID, 1}, {17, "referential_action", SYSCOL_FLAG, 1}, {17, "trigger_name", SYSCOL_NAME, 1},
    {17, "trigger_defn", SYSCOL_TEXT, 1}, {17, "remarks", SYSCOL_TEXT, 1},
    {18, "proc_id", SYSCOL_ID, 0},      {18, "grantee", SYSCOL_ID, 0},
};

// The indexes of the system tables.
inline constexpr SysIndexLayout cat_system_index_layout[] = {
    {1, 'Y', {7, 8}, "table_by_owner_name"},  {1, 'Y', {1}, "table_by_id"},
    {2, 'Y', {1, 2}, "column_by_id"},          {3, 'Y', {1, 7}, "index_by_name"},
    {3, 'Y', {1, 2}, "index_by_id"},           {4, 'Y', {1, 2, 3}, "index_column_by_sequence"},
    {5, 'Y', {1, 7}, "key_by_role"},           {5, 'N', {3, 2}, "key_by_primary"},
    {6, 'N', {1, 2}, "key_column_by_key"},     {7, 'Y', {1}, "file_by_id"},
    {8, 'Y', {1}, "domain_by_id"},             {9, 'Y', {2}, "user_by_name"},
    {9, 'Y', {1}, "user_by_id"},               {10, 'N', {1, 2}, "grant_by_table"},
    {11, 'N', {1, 2}, "column_grant_by_table"}, {12, 'Y', {1, 2}, "option_by_name"},
    {13, 'Y', {1, 2}, "member_by_group"},      {13, 'N', {2}, "member_by_member"},
    {14, 'Y', {1}, "collation_by_id"},         {15, 'Y', {1}, "procedure_by_id"},
    {16, 'Y', {1, 2}, "parameter_by_sequence"}, {17, 'Y', {1}, "trigger_by_id"},
    {17, 'N', {2}, "trigger_by_table"},        {18, 'Y', {1, 2}, "procedure_grant"},
};

inline constexpr uint16_t cat_system_column_total = sizeof cat_system_column_layout / sizeof cat_system_column_layout[0];
inline constexpr uint16_t cat_system_index_total = sizeof cat_system_index_layout / sizeof cat_system_index_layout[0];

// The number of columns of system table t.
constexpr uint16_t cat_system_column_count(uint8_t t) {
  uint16_t n = 0;
  for (const SysColumnLayout& c : cat_system_column_layout) n += c.table == t;
  return n;
}

// The global number of column 1 of system table t (tables in order, from 1).
constexpr uint16_t cat_system_column_base(uint8_t t) {
  uint16_t g = 1;
  for (uint8_t u = 1; u < t; u++) g += cat_system_column_count(u);
  return g;
}
