/* The SQL language of the engine: every production, the precedence of the
   expression operators and the statement kinds.  tools/sqlgram turns this
   file into the parser's tables (parse_tables.cpp) and the rule enum.

   Terminals: keywords in upper case with their token codes in comments;
   the other named tokens carry their codes the same way; single characters
   in quotes are their own codes.  Nonterminals are lower case with hyphens.
   In actions $$ is the rule's value and $n the n-th symbol's, all 32-bit;
   S is the parser state, P(x) a value as a pointer, V(p) a pointer as a
   value.  A rule without an action passes its first value on (0 when
   empty). */
%token SEL_STATEMENT /* 1 */
%token SEL_CHECK /* 2 */
%token SEL_EXPRESSION /* 3 */
%token OP_EQ /* 127 */
%token OP_NE /* 128 */
%token OP_GT /* 129 */
%token OP_LT /* 130 */
%token OP_LE /* 131 */
%token OP_GE /* 132 */
%token OP_EQEQ /* 133 */
%token IDENTIFIER /* 136 */
%token NUMBER /* 137 */
%token STRING /* 138 */
%token PARAMETER /* 139 */
%token HOST_VARIABLE /* 140 */
%token INTEGER_LITERAL /* 141 */
%token OP_CONCAT /* 142 */
%token SELECT /* 256 */
%token AND /* 257 */
%token OR /* 258 */
%token PREPARE /* 259 */
%token COMMIT /* 260 */
%token ROLLBACK /* 261 */
%token WORK /* 262 */
%token INTO /* 263 */
%token FROM /* 264 */
%token WHERE /* 265 */
%token IN /* 266 */
%token BETWEEN /* 267 */
%token IS /* 268 */
%token NOT /* 269 */
%token NULL /* 270 */
%token SOME /* 271 */
%token ANY /* 272 */
%token EXISTS /* 273 */
%token LIKE /* 274 */
%token IF /* 275 */
%token THEN /* 276 */
%token ELSE /* 277 */
%token ELSEIF /* 278 */
%token ENDIF /* 279 */
%token GROUP /* 280 */
%token HAVING /* 281 */
%token ORDER /* 282 */
%token BY /* 283 */
%token DELETE /* 284 */
%token CURRENT /* 285 */
%token ALTER /* 286 */
%token TABLE /* 287 */
%token RENAME /* 288 */
%token OF /* 289 */
%token UPDATE /* 290 */
%token SET /* 291 */
%token UNION /* 292 */
%token INSERT /* 293 */
%token VALUES /* 294 */
%token CREATE /* 295 */
%token VIEW /* 296 */
%token ADD /* 297 */
%token MODIFY /* 298 */
%token CHAR /* 299 */
%token INTEGER /* 300 */
%token SMALLINT /* 301 */
%token DECIMAL /* 302 */
%token NUMERIC /* 303 */
%token FLOAT /* 304 */
%token REAL /* 305 */
%token DOUBLE /* 306 */
%token DATE /* 307 */
%token PRECISION /* 308 */
%token VARCHAR /* 309 */
%token LONG /* 310 */
%token USER /* 311 */
%token PRIMARY /* 312 */
%token FOREIGN /* 313 */
%token KEY /* 314 */
%token CHECK /* 315 */
%token FOR /* 316 */
%token UNIQUE /* 317 */
%token ON /* 318 */
%token OFF /* 319 */
%token ASC /* 320 */
%token DESC /* 321 */
%token AS /* 322 */
%token USING /* 323 */
%token DISTINCT /* 324 */
%token ALL /* 325 */
%token OPTION /* 326 */
%token DROP /* 327 */
%token INDEX /* 328 */
%token GRANT /* 329 */
%token REVOKE /* 330 */
%token TO /* 331 */
%token IDENTIFIED /* 332 */
%token PRIVILEGES /* 333 */
%token CONNECT /* 334 */
%token DBA /* 335 */
%token RESOURCE /* 336 */
%token SCHEDULE /* 337 */
%token WITH /* 338 */
%token HOLD /* 339 */
%token LOCK /* 340 */
%token MODE /* 341 */
%token DBSPACE /* 342 */
%token SHARE /* 343 */
%token RELEASE /* 344 */
%token NAMED /* 345 */
%token REFERENCES /* 346 */
%token MATCH /* 347 */
%token FULL /* 348 */
%token CASCADE /* 349 */
%token RESTRICT /* 350 */
%token DEFAULT /* 351 */
%token NATURAL /* 352 */
%token INNER /* 353 */
%token JOIN /* 354 */
%token TIME /* 355 */
%token TIMESTAMP /* 356 */
%token COMMENT /* 357 */
%token COLUMN /* 358 */
%token BEGIN /* 359 */
%token END /* 360 */
%token SUBTRANSACTION /* 361 */
%token SAVEPOINT /* 362 */
%token CHECKPOINT /* 363 */
%token VALIDATE /* 364 */
%token TEMPORARY /* 365 */
%token TRUE /* 366 */
%token FALSE /* 367 */
%token UNKNOWN /* 368 */
%token ESCAPE /* 369 */
%token BINARY /* 370 */
%token VARYING /* 371 */
%token FIRST /* 372 */
%token MEMBERSHIP /* 373 */
%token OUTER /* 374 */
%token LEFT /* 375 */
%token RIGHT /* 376 */
%token CROSS /* 377 */
%token CAST /* 378 */
%token EXCLUSIVE /* 379 */
%token VARIABLE /* 380 */
%token READ /* 381 */
%token ONLY /* 382 */
%token AUTOINCREMENT /* 383 */
%token STATISTICS /* 384 */
%token CACHE /* 385 */
%token OPTIMIZER /* 386 */
%token CONVERT /* 387 */
%token DECLARE /* 388 */
%token PROCEDURE /* 389 */
%token FUNCTION /* 390 */
%token RESULT /* 391 */
%token RESUME /* 392 */
%token TRIGGER /* 393 */
%token BEFORE /* 394 */
%token AFTER /* 395 */
%token INSTEAD /* 396 */
%token REFERENCING /* 397 */
%token WHEN /* 398 */
%token EACH /* 399 */
%token ROW /* 400 */
%token STATEMENT /* 401 */
%token WHILE /* 402 */
%token CASE /* 403 */
%token LOOP /* 404 */
%token LEAVE /* 405 */
%token CALL /* 406 */
%token OLD /* 407 */
%token NEW /* 408 */
%token SQLSTATE /* 409 */
%token SQLCODE /* 410 */
%token OPEN /* 411 */
%token CURSOR /* 412 */
%token CLOSE /* 413 */
%token EXECUTE /* 414 */
%token FETCH /* 415 */
%token LAST /* 416 */
%token PRIOR /* 417 */
%token NEXT /* 418 */
%token RELATIVE /* 419 */
%token ABSOLUTE /* 420 */
%token NO /* 421 */
%token DYNAMIC /* 422 */
%token SCROLL /* 423 */
%token ISOLATION /* 424 */
%token LEVEL /* 425 */
%token ATOMIC /* 426 */
%token DO /* 427 */
%token OUT /* 428 */
%token INOUT /* 429 */
%token VALUE /* 430 */
%token EXCEPTION /* 431 */
%token OTHERS /* 432 */
%token SIGNAL /* 433 */
%token RESIGNAL /* 434 */
%token RECOMPILE /* 435 */
%token MESSAGE /* 436 */
%token EXEC /* 437 */
%token OUTPUT /* 438 */
%token BREAK /* 439 */
%token CONTINUE /* 440 */
%token RETURN /* 441 */
%token RETURNS /* 442 */
%token SAVE /* 443 */
%token TRANSACTION /* 444 */
%token GLOBAL /* 445 */
%token LOCAL /* 446 */
%token PRESERVE /* 447 */
%token ROWS /* 448 */
%token LOAD /* 449 */
%token UNLOAD /* 450 */
%token QUOTES /* 451 */
%token ESCAPES /* 452 */
%token FORMAT /* 453 */
%token DELIMITED /* 454 */
%token STRIP /* 455 */

%right OP_CONCAT
%left '+' '-'
%left '*' '/'
%precedence UNARY
%left UNION

%start start
%%

start
  : SEL_STATEMENT statement
  | SEL_CHECK CHECK '(' search-condition ')'  { $$ = V(ptree_set_statement_kind(S, 0, P($4))); }
  | SEL_EXPRESSION expression                 { $$ = V(ptree_set_statement_kind(S, 0, P($2))); }
  ;
statement
  : savepoint-statement                { $$ = K(21, $1); }
  | call-statement                     { $$ = K(38, $1); }
  | checkpoint-statement               { $$ = K(24, 0); }
  | commit-statement                   { $$ = K(19, $1); }
  | prepare-statement                  { $$ = K(31, $1); }
  | delete-statement                   { $$ = K(6, $1); }
  | release-savepoint-statement        { $$ = K(22, $1); }
  | grant-statement                    { $$ = K(12, $1); }
  | insert-statement                   { $$ = K(15, $1); }
  | revoke-statement                   { $$ = K(13, $1); }
  | rollback-statement                 { $$ = K(18, $1); }
  | rollback-savepoint-statement       { $$ = K(23, $1); }
  | cursor-query                       { $$ = K(16, $1); }
  | set-option-statement               { $$ = K(26, $1); }
  | update-statement                   { $$ = K(17, $1); }
  | validate-statement                 { $$ = K(25, $1); }
  | create-view-statement              { $$ = K(5, $1); }
  | lock-statement                     { $$ = K(14, $1); }
  | create-variable-statement          { $$ = K(28, $1); }
  | set-variable-statement             { $$ = K(29, $1); }
  | drop-variable-statement            { $$ = K(30, $1); }
  | load-statement                     { $$ = K(63, $1); }
  | unload-statement                   { $$ = K(64, $1); }
  | create-procedure-statement         { $$ = K(39, $1); }
  | create-trigger-statement           { $$ = K(45, $1); }
  | declare-temporary-table-statement  { $$ = K(59, $1); }
  | drop-statistics-statement          { $$ = K(60, 0); }
  | drop-cache-statement               { $$ = K(61, 0); }
  | create-statistics-statement        { $$ = K(62, 0); }
  ;
ordered-query: query-expression order-by-clause  { $$ = V(ptree_new_ordered_query(S, P($1), (OrderItem*)P($2))); } ;
cursor-query: ordered-query for-clause ;
for-clause
  : %empty
  | FOR READ ONLY
  | FOR UPDATE
  | FOR UPDATE OF column-names
  ;
order-by-clause
  : %empty
  | ORDER BY order-items   { $$ = $3; }
  ;
order-items
  : order-item
  | order-items ',' order-item   { $$ = V(ptree_list_add(P($1), P($3))); }
  ;
order-item
  : expression        { $$ = V(ptree_new_order_item(S, P($1), 1)); }
  | expression ASC    { $$ = V(ptree_new_order_item(S, P($1), 1)); }
  | expression DESC   { $$ = V(ptree_new_order_item(S, P($1), 2)); }
  ;
query-expression
  : query-expression UNION query-expression          { $$ = V(ptree_new_binary(S, 36, P($1), P($3))); }
  | query-expression UNION ALL query-expression %prec UNION { $$ = V(ptree_new_binary(S, 37, P($1), P($4))); }
  | '(' query-expression ')'                         { $$ = V(ptree_new_unary(S, 15, P($2))); }
  | select-body
  ;
select-body
  : SELECT current-line select-quantifier select-list into-clause from-clause where-clause group-by-clause having-clause
      { $$ = V(ptree_new_select(S, (uint16_t)$2, (uint16_t)$3, (ListNode*)P($4), (ListNode*)P($5), P($6), P($7), (ListNode*)P($8), P($9))); }
  ;
current-line: %empty  { $$ = S->line_counter; } ;
in-subquery: '(' select-body ')'  { $$ = V(ptree_check_single_item(S, P($2))); } ;
exists-subquery: '(' query-expression ')'  { $$ = $2; } ;
subquery: '(' query-expression ')'  { $$ = V(ptree_check_single_item(S, P($2))); } ;
select-quantifier: row-quantifier ;
row-quantifier
  : %empty             { $$ = 1; }
  | ALL                { $$ = 1; }
  | distinct-keyword   { $$ = 2; }
  | FIRST              { $$ = 4; }
  ;
distinct-keyword: DISTINCT ;
select-list: select-items trailing-comma ;
select-items
  : select-item                    { $$ = V(ptree_list_add_item(S, nullptr, P($1))); }
  | select-items ',' select-item   { $$ = V(ptree_list_add_item(S, (ListNode*)P($1), P($3))); }
  ;
select-item
  : '*'                        { $$ = V(ptree_new_column_ref(S, nullptr, nullptr)); }
  | name '.' '*'               { $$ = V(ptree_new_column_ref(S, (char*)P($1), nullptr)); }
  | name '.' name '.' '*'      { $$ = V(ptree_new_column_ref(S, (char*)P($3), nullptr)); }
  | expression
  | expression as-option name   { $$ = V(ptree_new_alias(S, P($1), (char*)P($3))); }
  ;
as-option
  : %empty
  | AS
  ;
expression
  : operator-expression
  | subquery
  ;
operator-expression
  : expression '+' expression           { $$ = V(ptree_new_binary(S, 1, P($1), P($3))); }
  | expression '-' expression           { $$ = V(ptree_new_binary(S, 2, P($1), P($3))); }
  | expression '*' expression           { $$ = V(ptree_new_binary(S, 3, P($1), P($3))); }
  | expression '/' expression           { $$ = V(ptree_new_binary(S, 4, P($1), P($3))); }
  | expression OP_CONCAT expression     { $$ = V(ptree_new_binary(S, 29, P($1), P($3))); }
  | IF search-condition THEN expression ELSE expression ENDIF  { $$ = V(ptree_new_ternary(S, 32, P($2), P($4), P($6))); }
  | IF search-condition THEN expression ENDIF                  { $$ = V(ptree_new_ternary(S, 32, P($2), P($4), nullptr)); }
  | primary
  ;
primary
  : '-' expression %prec UNARY          { $$ = V(ptree_new_unary(S, 5, P($2))); }
  | '+' expression %prec UNARY          { $$ = $2; }
  | column-reference
  | constant
  | NULL                                { $$ = V(ptree_new_leaf(S, 58)); }
  | function-name '(' arguments ')'   { $$ = V(ptree_new_function_call(S, (char*)P($1), (ListNode*)P($3))); }
  | function-name '(' '*' ')'         { $$ = V(ptree_new_function_call(S, (char*)P($1), nullptr)); }
  | '(' operator-expression ')'         { $$ = V(ptree_new_unary(S, 15, P($2))); }
  | CAST '(' expression AS data-type ')' { $$ = V(ptree_new_binary(S, 33, P($3), P($5))); }
  ;
arithmetic-expression
  : arithmetic-expression '+' expression        { $$ = V(ptree_new_binary(S, 1, P($1), P($3))); }
  | arithmetic-expression '-' expression        { $$ = V(ptree_new_binary(S, 2, P($1), P($3))); }
  | arithmetic-expression '*' expression        { $$ = V(ptree_new_binary(S, 3, P($1), P($3))); }
  | arithmetic-expression '/' expression        { $$ = V(ptree_new_binary(S, 4, P($1), P($3))); }
  | arithmetic-expression OP_CONCAT expression  { $$ = V(ptree_new_binary(S, 29, P($1), P($3))); }
  | primary
  ;
arguments
  : argument                  { $$ = V(ptree_list_add_item(S, nullptr, P($1))); }
  | arguments ',' argument    { $$ = V(ptree_list_add_item(S, (ListNode*)P($1), P($3))); }
  ;
argument
  : expression
  | ALL expression                        { $$ = $2; }
  | distinct-keyword column-reference     { $$ = V(ptree_new_unary(S, 30, P($2))); }
  ;
function-name
  : name
  | keyword-function-name
  ;
keyword-function-name
  : DATE    { $$ = V(ptree_keyword_name(S, (uint16_t)$1)); }
  | CHAR    { $$ = V(ptree_keyword_name(S, (uint16_t)$1)); }
  | LEFT    { $$ = V(ptree_keyword_name(S, (uint16_t)$1)); }
  | RIGHT   { $$ = V(ptree_keyword_name(S, (uint16_t)$1)); }
  ;
constant
  : number-constant
  | host-parameter
  | string-constant
  | special-value
  ;
number-constant
  : NUMBER            { $$ = V(ptree_new_decimal(S)); }
  | INTEGER_LITERAL   { $$ = V(ptree_new_integer(S, S->number)); }
  ;
integer-constant: INTEGER_LITERAL  { $$ = V(ptree_new_integer(S, S->number)); } ;
string-constant: STRING ;
special-value
  : USER                { $$ = V(ptree_new_leaf(S, 59)); }
  | CURRENT DATE        { $$ = V(ptree_new_leaf(S, 60)); }
  | CURRENT TIME        { $$ = V(ptree_new_leaf(S, 61)); }
  | CURRENT TIMESTAMP   { $$ = V(ptree_new_leaf(S, 62)); }
  | SQLCODE             { $$ = V(ptree_new_leaf(S, 66)); }
  | SQLSTATE            { $$ = V(ptree_new_leaf(S, 67)); }
  ;
data-type
  : character-type '(' integer-constant ')'   { $$ = V(ptree_new_datatype(S, (uint16_t)$1, INT($3), 0)); }
  | character-type                            { $$ = V(ptree_new_datatype(S, (uint16_t)$1, -1, 0)); }
  | LONG VARCHAR                              { $$ = V(ptree_new_datatype(S, 10, -1, 0)); }
  | LONG BINARY                               { $$ = V(ptree_new_datatype(S, 12, -1, 0)); }
  | integer-type                              { $$ = V(ptree_new_datatype(S, (uint16_t)$1, -1, 0)); }
  | decimal-type '(' integer-constant ',' integer-constant ')'  { $$ = V(ptree_new_datatype(S, 3, INT($3), (uint16_t)INT($5))); }
  | decimal-type '(' integer-constant ')'     { $$ = V(ptree_new_datatype(S, 3, INT($3), 0)); }
  | decimal-type                              { $$ = V(ptree_new_datatype(S, 3, -1, 0)); }
  | FLOAT                                     { $$ = V(ptree_new_datatype(S, 4, -1, 0)); }
  | REAL                                      { $$ = V(ptree_new_datatype(S, 4, -1, 0)); }
  | DOUBLE PRECISION                          { $$ = V(ptree_new_datatype(S, 5, -1, 0)); }
  | DOUBLE                                    { $$ = V(ptree_new_datatype(S, 5, -1, 0)); }
  | DATE                                      { $$ = V(ptree_new_datatype(S, 6, -1, 0)); }
  | TIME                                      { $$ = V(ptree_new_datatype(S, 14, -1, 0)); }
  | TIMESTAMP                                 { $$ = V(ptree_new_datatype(S, 13, -1, 0)); }
  ;
character-type
  : CHAR          { $$ = 8; }
  | VARCHAR       { $$ = 9; }
  | CHAR VARYING  { $$ = 9; }
  | BINARY        { $$ = 11; }
  ;
integer-type
  : INTEGER   { $$ = 2; }
  | SMALLINT  { $$ = 1; }
  ;
decimal-type
  : DECIMAL
  | NUMERIC
  ;
from-clause: FROM table-list  { $$ = $2; } ;
table-list: table-references trailing-comma ;
table-references
  : joined-table
  | table-references ',' joined-table   { $$ = V(ptree_new_binary(S, 38, P($1), P($3))); }
  ;
joined-table
  : table-primary
  | joined-table CROSS JOIN table-primary                  { $$ = V(ptree_new_binary(S, 39, P($1), P($4))); }
  | joined-table join-operator table-primary join-condition { $$ = V(ptree_new_ternary(S, (uint16_t)$2, P($1), P($3), P($4))); }
  ;
table-primary
  : table-name-with-alias
  | '(' table-references trailing-comma ')'   { $$ = $2; }
  ;
join-operator
  : OP_EQEQ                          { $$ = 40; }
  | join-kind INNER JOIN             { $$ = 40 + $1; }
  | join-kind JOIN                   { $$ = 40 + $1; }
  | join-kind LEFT OUTER JOIN        { $$ = 43 + $1; }
  | join-kind RIGHT OUTER JOIN       { $$ = 46 + $1; }
  ;
join-kind
  : %empty     { $$ = 0; }
  | NATURAL    { $$ = 1; }
  | KEY        { $$ = 2; }
  ;
join-condition
  : ON search-condition   { $$ = $2; }
  | %empty
  ;
table-name-with-alias
  : name '.' name correlation-clause   { $$ = V(ptree_new_table_ref(S, (char*)P($3), (char*)P($1), (char*)P($4))); }
  | name correlation-clause            { $$ = V(ptree_new_table_ref(S, (char*)P($1), nullptr, (char*)P($2))); }
  ;
correlation-clause
  : as-option name   { $$ = $2; }
  | %empty
  ;
table-name
  : name '.' name   { $$ = V(ptree_new_table_name(S, (char*)P($3), (char*)P($1), nullptr)); }
  | name            { $$ = V(ptree_new_table_name(S, (char*)P($1), nullptr, nullptr)); }
  ;
column-reference
  : name '.' column-name            { $$ = V(ptree_new_column_ref(S, (char*)P($1), (char*)P($3))); }
  | column-name                     { $$ = V(ptree_new_column_ref(S, nullptr, (char*)P($1))); }
  | name '.' name '.' column-name   { $$ = V(ptree_new_column_ref(S, (char*)P($3), (char*)P($5))); }
  ;
column-name: name ;
where-clause
  : WHERE search-condition   { $$ = $2; }
  | %empty
  ;
search-condition
  : boolean-term
  | search-condition OR boolean-term   { $$ = V(ptree_new_binary(S, 8, P($1), P($3))); }
  ;
boolean-term
  : boolean-factor
  | boolean-term AND boolean-factor    { $$ = V(ptree_new_binary(S, 7, P($1), P($3))); }
  ;
not-option
  : NOT      { $$ = 1; }
  | %empty   { $$ = 0; }
  ;
boolean-factor
  : boolean-test
  | NOT boolean-test   { $$ = V(ptree_new_unary(S, 23, P($2))); }
  ;
boolean-test
  : boolean-primary
  | boolean-primary IS not-option truth-value   { $$ = NOTIF($3, ptree_new_unary(S, (uint16_t)$4, P($1))); }
  ;
truth-value
  : TRUE      { $$ = 27; }
  | FALSE     { $$ = 26; }
  | UNKNOWN   { $$ = 28; }
  ;
boolean-primary
  : predicate
  | '(' search-condition ')'                  { $$ = V(ptree_new_unary(S, 15, P($2))); }
  | '(' search-condition ',' expression ')'   { $$ = V(ptree_new_binary(S, 0, P($2), P($4))); }
  ;
predicate
  : expression comparison-operator expression           { $$ = V(ptree_new_binary(S, (uint16_t)$2, P($1), P($3))); }
  | expression comparison-operator quantified-subquery  { $$ = V(ptree_new_binary(S, (uint16_t)$2, P($1), P($3))); }
  | EXISTS exists-subquery                              { $$ = V(ptree_new_unary(S, 24, P($2))); }
  | expression not-option IN in-subquery                { $$ = NOTIF($2, ptree_new_binary(S, 9, P($1), ptree_new_unary(S, 16, P($4)))); }
  | expression not-option IN '(' value-list ')'         { $$ = NOTIF($2, ptree_new_binary(S, 19, P($1), P($5))); }
  | expression not-option BETWEEN expression AND expression  { $$ = NOTIF($2, ptree_new_ternary(S, 21, P($1), P($4), P($6))); }
  | expression IS not-option NULL                       { $$ = NOTIF($3, ptree_new_unary(S, 25, P($1))); }
  | expression not-option LIKE expression escape-clause { $$ = NOTIF($2, ptree_new_ternary(S, 20, P($1), P($4), P($5))); }
  | UPDATE '(' name ')'                                 { $$ = V(ptree_new_update_test(S, (char*)P($3))); }
  ;
escape-clause
  : %empty
  | ESCAPE expression   { $$ = $2; }
  ;
comparison-operator
  : OP_EQ   { $$ = 9; }
  | OP_NE   { $$ = 10; }
  | OP_GT   { $$ = 11; }
  | OP_GE   { $$ = 12; }
  | OP_LT   { $$ = 14; }
  | OP_LE   { $$ = 13; }
  ;
quantified-subquery: quantifier subquery  { $$ = V(ptree_new_unary(S, (uint16_t)$1, P($2))); } ;
quantifier
  : ALL    { $$ = 17; }
  | ANY    { $$ = 16; }
  | SOME   { $$ = 16; }
  ;
value-list: expression-list trailing-comma ;
expression-list
  : expression-item                       { $$ = V(ptree_list_add_item(S, nullptr, P($1))); }
  | expression-list ',' expression-item   { $$ = V(ptree_list_add_item(S, (ListNode*)P($1), P($3))); }
  ;
expression-item: expression ;
insert-values: insert-value-items trailing-comma ;
insert-value-items
  : insert-value                          { $$ = V(ptree_list_add_item(S, nullptr, P($1))); }
  | insert-value-items ',' insert-value   { $$ = V(ptree_list_add_item(S, (ListNode*)P($1), P($3))); }
  ;
insert-value
  : DEFAULT   { $$ = V(ptree_new_leaf(S, 69)); }
  | expression
  ;
group-by-clause
  : %empty
  | GROUP BY expression-list   { $$ = $3; }
  ;
having-clause
  : %empty
  | HAVING search-condition   { $$ = $2; }
  ;
delete-statement
  : DELETE row-quantifier FROM delete-table where-clause                  { $$ = V(ptree_new_delete(S, (TableRefNode*)P($4), nullptr, P($5), nullptr, (uint16_t)$2)); }
  | DELETE row-quantifier delete-table where-clause                       { $$ = V(ptree_new_delete(S, (TableRefNode*)P($3), nullptr, P($4), nullptr, (uint16_t)$2)); }
  | DELETE row-quantifier delete-table FROM table-list where-clause       { $$ = V(ptree_new_delete(S, (TableRefNode*)P($3), P($5), P($6), nullptr, (uint16_t)$2)); }
  | DELETE row-quantifier FROM delete-table FROM table-list where-clause  { $$ = V(ptree_new_delete(S, (TableRefNode*)P($4), P($6), P($7), nullptr, (uint16_t)$2)); }
  | DELETE current-of-clause                                              { $$ = V(ptree_new_delete(S, nullptr, nullptr, nullptr, P($2), 1)); }
  | DELETE row-quantifier FROM delete-table current-of-clause             { $$ = V(ptree_new_delete(S, (TableRefNode*)P($4), nullptr, nullptr, P($5), 1)); }
  ;
cursor-reference
  : host-parameter
  | name
  ;
current-of-clause: WHERE CURRENT OF cursor-reference  { $$ = $4; } ;
update-statement
  : UPDATE row-quantifier table-list set-clause where-clause order-by-clause
      { $$ = V(ptree_new_update(S, P($3), nullptr, (AssignmentRecord*)P($4), P($5), nullptr, (OrderItem*)P($6), (uint16_t)$2)); }
  | UPDATE row-quantifier table-list set-clause FROM table-list where-clause order-by-clause
      { $$ = V(ptree_new_update(S, P($3), P($6), (AssignmentRecord*)P($4), P($7), nullptr, (OrderItem*)P($8), (uint16_t)$2)); }
  | UPDATE row-quantifier table-list set-clause current-of-clause
      { $$ = V(ptree_new_update(S, P($3), nullptr, (AssignmentRecord*)P($4), nullptr, P($5), nullptr, 0)); }
  ;
set-clause: SET assignments trailing-comma  { $$ = $2; } ;
assignments
  : assignment
  | assignments ',' assignment   { $$ = V(ptree_list_add(P($1), P($3))); }
  ;
assignment: column-reference OP_EQ expression  { $$ = V(ptree_new_assignment(S, (ColumnRefNode*)P($1), P($3))); } ;
insert-statement
  : INSERT into-option table-name VALUES '(' insert-values ')'
      { $$ = V(ptree_new_insert(S, (TableRefNode*)P($3), nullptr, (ListNode*)P($6), nullptr, nullptr)); }
  | INSERT into-option table-name '(' column-list ')' VALUES '(' insert-values ')'
      { $$ = V(ptree_new_insert(S, (TableRefNode*)P($3), (ListNode*)P($5), (ListNode*)P($9), nullptr, nullptr)); }
  | INSERT into-option table-name query-expression order-by-clause
      { $$ = V(ptree_new_insert(S, (TableRefNode*)P($3), nullptr, nullptr, P($4), (OrderItem*)P($5))); }
  | INSERT into-option table-name '(' column-list ')' query-expression order-by-clause
      { $$ = V(ptree_new_insert(S, (TableRefNode*)P($3), (ListNode*)P($5), nullptr, P($7), (OrderItem*)P($8))); }
  ;
into-option
  : %empty
  | INTO
  ;
column-list-option
  : %empty
  | '(' ')'           { $$ = 0; }
  | '(' column-list ')'   { $$ = $2; }
  ;
load-statement: LOAD into-option TABLE table-name FROM STRING load-options-option
    { $$ = V(ptree_new_load(S, (TableRefNode*)P($4), (NameNode*)P($6), (LoadOption*)P($7))); } ;
unload-statement: UNLOAD from-option TABLE table-name TO STRING unload-options-option
    { $$ = V(ptree_new_unload(S, (TableRefNode*)P($4), (NameNode*)P($6), (LoadOption*)P($7))); } ;
from-option
  : %empty
  | FROM
  ;
load-options-option
  : %empty
  | load-options
  ;
load-options
  : load-option
  | load-options load-option   { $$ = V(ptree_append_option((LoadOption*)P($1), (LoadOption*)P($2))); }
  ;
load-option
  : quotes-option
  | escapes-option
  | strip-option
  | format-option
  | delimited-option
  ;
unload-options-option
  : %empty
  | unload-options
  ;
unload-options
  : unload-option
  | unload-options unload-option   { $$ = V(ptree_append_option((LoadOption*)P($1), (LoadOption*)P($2))); }
  ;
unload-option
  : quotes-option
  | escapes-option
  | format-option
  | delimited-option
  | order-option
  ;
quotes-option: QUOTES on-off  { $$ = V(ptree_new_load_flag(S, 0, (uint16_t)$2)); } ;
escapes-option: ESCAPES on-off  { $$ = V(ptree_new_load_flag(S, 1, (uint16_t)$2)); } ;
strip-option: STRIP on-off  { $$ = V(ptree_new_load_flag(S, 2, (uint16_t)$2)); } ;
order-option: ORDER on-off  { $$ = V(ptree_new_load_flag(S, 5, (uint16_t)$2)); } ;
format-option: FORMAT STRING  { $$ = V(ptree_new_load_text(S, 3, P($2))); } ;
delimited-option: DELIMITED BY STRING  { $$ = V(ptree_new_load_text(S, 4, P($3))); } ;
on-off
  : ON    { $$ = 1; }
  | OFF   { $$ = 0; }
  ;
referencing-columns: column-list-option ;
column-list: column-names trailing-comma ;
column-names
  : column-name                    { $$ = V(ptree_list_add_item_line(S, nullptr, P($1))); }
  | column-names ',' column-name   { $$ = V(ptree_list_add_item_line(S, (ListNode*)P($1), P($3))); }
  ;
trailing-comma
  : %empty
  | ','    { $$ = 0; }
  ;
create-variable-statement: CREATE VARIABLE name data-type  { $$ = V(ptree_new_variable_decl(S, (char*)P($3), (DataTypeRecord*)P($4))); } ;
variable-declaration: name data-type  { $$ = V(ptree_new_variable_decl(S, (char*)P($1), (DataTypeRecord*)P($2))); } ;
set-variable-statement: SET column-reference OP_EQ expression  { $$ = V(ptree_new_binary(S, 34, P($2), P($4))); } ;
drop-variable-statement: DROP VARIABLE name  { $$ = $3; } ;
validate-statement: VALIDATE TABLE table-name  { $$ = V(ptree_new_validate(S, (TableRefNode*)P($3))); } ;
commit-statement
  : COMMIT WORK                           { $$ = V(ptree_new_transaction(S, nullptr, 0)); }
  | COMMIT TRANSACTION savepoint-name     { ptree_mark_transact_form(S); $$ = V(ptree_new_transaction(S, (char*)P($3), 0)); }
  | COMMIT                                { $$ = V(ptree_new_transaction(S, nullptr, 0)); }
  ;
prepare-statement
  : PREPARE TO COMMIT                     { $$ = V(ptree_new_transaction(S, nullptr, 2)); }
  | PREPARE TRANSACTION                   { ptree_mark_transact_form(S); $$ = V(ptree_new_transaction(S, nullptr, 2)); }
  ;
rollback-statement
  : ROLLBACK WORK                         { $$ = V(ptree_new_transaction(S, nullptr, 0)); }
  | ROLLBACK TRANSACTION                  { ptree_mark_transact_form(S); $$ = V(ptree_new_transaction(S, nullptr, 0)); }
  | ROLLBACK TRANSACTION name             { ptree_mark_transact_form(S); $$ = V(ptree_new_transaction(S, (char*)P($3), 0)); }
  | ROLLBACK                              { $$ = V(ptree_new_transaction(S, nullptr, 0)); }
  ;
rollback-savepoint-statement
  : ROLLBACK SUBTRANSACTION savepoint-name   { $$ = $3; }
  | rollback-to-clause
  ;
savepoint-name
  : %empty
  | name
  ;
savepoint-statement
  : BEGIN SUBTRANSACTION savepoint-name   { $$ = $3; }
  | savepoint-clause
  ;
release-savepoint-statement
  : END SUBTRANSACTION savepoint-name     { $$ = $3; }
  | release-clause
  ;
rollback-to-clause: ROLLBACK TO SAVEPOINT savepoint-name  { $$ = $4; } ;
savepoint-clause: SAVEPOINT savepoint-name  { $$ = $2; } ;
release-clause: RELEASE SAVEPOINT savepoint-name  { $$ = $3; } ;
checkpoint-statement: CHECKPOINT ;
grant-statement
  : grant-keyword authority-list group-clause TO grantee-list identified-clause
      { $$ = V(ptree_new_grant(S, 2, (uint8_t)$2, P($3), (ListNode*)P($6), (ListNode*)P($5))); }
  | grant-keyword EXECUTE ON table-name TO grantee-list
      { $$ = V(ptree_new_grant(S, 3, 0, P($4), nullptr, (ListNode*)P($6))); }
  ;
grant-keyword: GRANT ;
authority-list: authorities trailing-comma ;
authorities
  : authority
  | authorities ',' authority   { $$ = $1 | $3; }
  ;
authority
  : CONNECT      { $$ = 2; }
  | DBA          { $$ = 1; }
  | RESOURCE     { $$ = 4; }
  | SCHEDULE     { $$ = 8; }
  | GROUP        { $$ = 16; }
  | MEMBERSHIP   { $$ = 32; }
  ;
group-clause
  : %empty
  | IN GROUP group-names trailing-comma   { $$ = V(ptree_list_reverse((ListNode*)P($3))); }
  ;
group-names
  : group-name                   { $$ = V(ptree_cons(S, P($1), nullptr)); }
  | group-names ',' group-name   { $$ = V(ptree_cons(S, P($3), (ListNode*)P($1))); }
  ;
group-name: name ;
grantee-list: grantees trailing-comma  { $$ = V(ptree_list_reverse((ListNode*)P($1))); } ;
grantees
  : grantee                 { $$ = V(ptree_cons(S, P($1), nullptr)); }
  | grantees ',' grantee    { $$ = V(ptree_cons(S, P($3), (ListNode*)P($1))); }
  ;
grantee
  : user-name
  | DBA        { $$ = V(ptree_keyword_name(S, (uint16_t)$1)); }
  ;
user-name: name ;
name: plain-name ;
label: IDENTIFIER ;
call-result-name: IDENTIFIER ;
plain-name
  : IDENTIFIER
  | keyword-name   { $$ = V(ptree_keyword_name(S, (uint16_t)$1)); }
  ;
keyword-name
  : HOLD
  | EXCLUSIVE
  | READ
  | ONLY
  | AUTOINCREMENT
  | GLOBAL
  | LOCAL
  | PRESERVE
  | ROWS
  | CACHE
  | STATISTICS
  | OPTIMIZER
  | LOAD
  | UNLOAD
  | QUOTES
  | ESCAPES
  | STRIP
  | FORMAT
  | DELIMITED
  | RESULT
  | OLD
  | NEW
  | PROCEDURE
  | FUNCTION
  | RESUME
  | TRIGGER
  | BEFORE
  | AFTER
  | REFERENCING
  | EACH
  | ROW
  | STATEMENT
  | WHILE
  | CASE
  | LOOP
  | LEAVE
  | LAST
  | PRIOR
  | NEXT
  | RELATIVE
  | ABSOLUTE
  | NO
  | DYNAMIC
  | SCROLL
  | ISOLATION
  | LEVEL
  | ATOMIC
  | OUT
  | INOUT
  | VALUE
  | SIGNAL
  | RETURNS
  | RESIGNAL
  | RECOMPILE
  | OUTPUT
  | TRANSACTION
  | MESSAGE
  | DECLARE
  | CALL
  | OPEN
  | CURSOR
  | CLOSE
  | EXECUTE
  | EXEC
  | FETCH
  | BREAK
  | CONTINUE
  | RETURN
  | SAVE
  | CONVERT
  ;
identified-clause
  : %empty
  | IDENTIFIED BY passwords trailing-comma   { $$ = $3; }
  ;
passwords
  : password                 { $$ = V(ptree_list_add_item_line(S, nullptr, P($1))); }
  | passwords ',' password   { $$ = V(ptree_list_add_item_line(S, (ListNode*)P($1), P($3))); }
  ;
password: name ;
revoke-statement
  : revoke-keyword authority-list group-clause FROM grantee-list
      { $$ = V(ptree_new_revoke(S, 2, (uint8_t)$2, P($3), (ListNode*)P($5))); }
  | revoke-keyword EXECUTE ON table-name FROM grantee-list
      { $$ = V(ptree_new_revoke(S, 3, 0, P($4), (ListNode*)P($6))); }
  ;
revoke-keyword: REVOKE ;
create-view-statement: CREATE VIEW table-name column-list-option AS query-expression check-option-clause
    { $$ = V(ptree_new_view(S, (TableRefNode*)P($3), (ListNode*)P($4), P($6), (uint16_t)$7)); } ;
check-option-clause
  : %empty
  | WITH CHECK OPTION   { $$ = 1; }
  ;
lock-statement: LOCK lock-object table-name IN lock-mode MODE  { $$ = V(ptree_new_lock(S, (TableRefNode*)P($3), (uint16_t)$5)); } ;
lock-object
  : TABLE     { $$ = 1; }
  | DBSPACE   { $$ = 2; }
  ;
lock-mode
  : SHARE       { $$ = 1; }
  | EXCLUSIVE   { $$ = 2; }
  ;
drop-statistics-statement: DROP OPTIMIZER STATISTICS ;
drop-cache-statement: DROP CACHE ;
create-statistics-statement: CREATE STATISTICS ;
declare-temporary-table-statement
  : DECLARE LOCAL TEMPORARY TABLE table-name '(' table-elements trailing-comma ')' on-commit-clause
      { $$ = V(ptree_new_temp_table(S, ptree_new_table_def(S, (ListNode*)P($7)), (TableRefNode*)P($5), (uint16_t)$10)); }
  ;
on-commit-clause
  : %empty                              { $$ = 4; }
  | ON COMMIT on-commit-action ROWS     { $$ = $3; }
  ;
on-commit-action
  : PRESERVE   { $$ = 0; }
  | DELETE     { $$ = 4; }
  ;
table-elements
  : table-element                      { $$ = V(ptree_list_add_item(S, nullptr, P($1))); }
  | table-elements ',' table-element   { $$ = V(ptree_list_add_item(S, (ListNode*)P($1), P($3))); }
  ;
table-element
  : column-definition
  | CHECK '(' search-condition ')'     { $$ = V(ptree_add_check(S, ptree_new_table_element(S), P($3))); }
  | UNIQUE '(' column-list ')'         { $$ = V(ptree_new_unique(S, ptree_new_table_element(S), (ListNode*)P($3))); }
  | PRIMARY KEY '(' column-list ')'    { $$ = V(ptree_new_primary_key(S, ptree_new_table_element(S), (ListNode*)P($4))); }
  | constraint-name-option not-null-option FOREIGN KEY FOR table-name key-pairing-option check-on-commit-option
      { $$ = V(ptree_add_foreign_key(ptree_new_table_element(S), ptree_new_fk(S, (char*)P($1), (TableRefNode*)P($6), (KeyPairing*)P($7), (uint16_t)(($2 ? FK_NOT_NULL : 0) | ($8 ? FK_CHECK_ON_COMMIT : 0)), 0, 0x0404))); }
  | constraint-name-option not-null-option FOREIGN KEY constraint-name-option referencing-columns REFERENCES table-name column-list-option match-option referential-actions check-on-commit-option
      { $$ = V(ptree_add_foreign_key(ptree_new_table_element(S), ptree_new_fk(S, (char*)P($5 ? $5 : $1), (TableRefNode*)P($8), ptree_new_fk_pairing(S, (ListNode*)P($6), (ListNode*)P($9)), (uint16_t)(($2 ? FK_NOT_NULL : 0) | ($12 ? FK_CHECK_ON_COMMIT : 0)), (uint16_t)$10, (uint16_t)$11))); }
  ;
match-option
  : %empty       { $$ = 0; }
  | MATCH FULL   { $$ = 1; }
  ;
referential-actions
  : %empty                            { $$ = 0x0404; }
  | on-update-action                  { $$ = ($1 << 8) | 4; }
  | on-update-action on-delete-action { $$ = ($1 << 8) | $2; }
  | on-delete-action                  { $$ = 0x0400 | $1; }
  | on-delete-action on-update-action { $$ = ($2 << 8) | $1; }
  ;
on-update-action: ON UPDATE referential-action  { $$ = $3; } ;
on-delete-action: ON DELETE referential-action  { $$ = $3; } ;
referential-action
  : CASCADE        { $$ = 0; }
  | SET NULL       { $$ = 1; }
  | SET DEFAULT    { $$ = 2; }
  | RESTRICT       { $$ = 3; }
  ;
column-definition
  : column-name data-type                               { $$ = V(ptree_new_column_element(S, (char*)P($1), (DataTypeRecord*)P($2))); }
  | column-definition DEFAULT default-value             { $$ = V(ptree_column_default(S, (TableElement*)P($1), P($3))); }
  | column-definition NOT NULL                          { $$ = V(ptree_column_not_null((TableElement*)P($1))); }
  | column-definition CHECK '(' search-condition ')'    { $$ = V(ptree_add_check(S, (TableElement*)P($1), P($4))); }
  | column-definition UNIQUE                            { $$ = V(ptree_new_unique(S, (TableElement*)P($1), nullptr)); }
  | column-definition PRIMARY KEY                       { $$ = V(ptree_new_primary_key(S, (TableElement*)P($1), nullptr)); }
  | column-definition REFERENCES table-name column-list-option match-option referential-actions
      { $$ = V(ptree_add_foreign_key((TableElement*)P($1), ptree_new_fk(S, nullptr, (TableRefNode*)P($3), ptree_new_fk_pairing(S, ptree_list_add_item(S, nullptr, ((TableElement*)P($1))->column), (ListNode*)P($4)), 0, (uint16_t)$5, (uint16_t)$6))); }
  ;
not-null-option
  : %empty     { $$ = 0; }
  | NOT NULL   { $$ = 1; }
  ;
default-value
  : NULL                   { $$ = V(ptree_new_leaf(S, 58)); }
  | AUTOINCREMENT          { $$ = V(ptree_new_leaf(S, 68)); }
  | string-constant
  | number-constant
  | '-' number-constant    { $$ = V(ptree_new_unary(S, 5, P($2))); }
  | special-value
  ;
check-on-commit-option
  : CHECK ON COMMIT   { $$ = 1; }
  | %empty            { $$ = 0; }
  ;
constraint-name-option
  : %empty
  | user-name
  ;
key-pairing-option
  : %empty
  | '(' key-pairings trailing-comma ')'   { $$ = $2; }
  ;
key-pairings
  : key-pairing
  | key-pairings ',' key-pairing   { $$ = V(ptree_list_add(P($1), P($3))); }
  ;
key-pairing: column-name IS column-name  { $$ = V(ptree_new_key_pairing(S, (char*)P($1), (char*)P($3))); } ;
call-statement
  : CALL table-name call-arguments into-clause
      { $$ = V(ptree_new_call(S, (TableRefNode*)P($2), (CallArgument*)P($3), nullptr)); }
  | call-result-target OP_EQ CALL table-name call-arguments into-clause
      { $$ = V(ptree_new_call(S, (TableRefNode*)P($4), (CallArgument*)P($5), P($1))); }
  ;
call-result-target
  : call-result-name
  | host-parameter
  ;
call-arguments
  : %empty
  | '(' ')'                        { $$ = 0; }
  | '(' call-argument-list ')'     { $$ = $2; }
  ;
call-argument-list: call-argument-items trailing-comma ;
call-argument-items
  : call-argument
  | call-argument-items ',' call-argument   { $$ = V(ptree_list_add(P($1), P($3))); }
  ;
call-argument
  : expression              { $$ = V(ptree_new_call_argument(S, nullptr, P($1))); }
  | name OP_EQ expression   { $$ = V(ptree_new_call_argument(S, (char*)P($1), P($3))); }
  ;
create-procedure-statement
  : CREATE PROCEDURE table-name '(' parameter-list ')' result-clause on-exception-option procedure-body
      { $$ = V(ptree_new_procedure(S, (TableRefNode*)P($3), (ParamColumnDef*)P($5), (ParamColumnDef*)P($7), (StatementRecord*)P($9), (uint16_t)$8)); }
  | CREATE FUNCTION table-name '(' parameter-list ')' result-clause RETURNS data-type on-exception-option procedure-body
      { $$ = V(ptree_new_procedure(S, (TableRefNode*)P($3), ptree_function_value(S, (TableRefNode*)P($3), (DataTypeRecord*)P($9), (ParamColumnDef*)P($5)), (ParamColumnDef*)P($7), (StatementRecord*)P($11), (uint16_t)$10)); }
  ;
result-clause
  : %empty
  | RESULT '(' result-columns ')'   { $$ = $3; }
  ;
parameter-list
  : %empty
  | parameters
  ;
parameters
  : parameter
  | parameters ',' parameter   { $$ = V(ptree_list_add(P($1), P($3))); }
  ;
parameter
  : plain-name data-type parameter-default      { $$ = V(ptree_new_column_def(S, (char*)P($1), (DataTypeRecord*)P($2), P($3), 0, 0)); }
  | IN name data-type parameter-default         { $$ = V(ptree_new_column_def(S, (char*)P($2), (DataTypeRecord*)P($3), P($4), 0, 1)); }
  | OUT name data-type parameter-default        { $$ = V(ptree_new_column_def(S, (char*)P($2), (DataTypeRecord*)P($3), P($4), 0, 2)); }
  | INOUT name data-type parameter-default      { $$ = V(ptree_new_column_def(S, (char*)P($2), (DataTypeRecord*)P($3), P($4), 0, 3)); }
  | SQLSTATE   { $$ = V(ptree_new_column_def(S, ptree_keyword_name(S, (uint16_t)$1), nullptr, nullptr, 2, 2)); }
  | SQLCODE    { $$ = V(ptree_new_column_def(S, ptree_keyword_name(S, (uint16_t)$1), nullptr, nullptr, 3, 2)); }
  ;
parameter-default
  : %empty
  | DEFAULT expression   { $$ = $2; }
  ;
result-columns
  : result-column
  | result-columns ',' result-column   { $$ = V(ptree_list_add(P($1), P($3))); }
  ;
result-column: name data-type  { $$ = V(ptree_new_column_def(S, (char*)P($1), (DataTypeRecord*)P($2), nullptr, 1, 2)); } ;
on-exception-option
  : %empty
  | ON EXCEPTION RESUME   { $$ = 1; }
  ;
procedure-statement: current-line procedure-statement-body  { $$ = V(ptree_set_statement_line((StatementRecord*)P($2), (uint16_t)$1)); } ;
procedure-statement-body
  : delete-statement          { $$ = PS(6, $1); }
  | insert-statement          { $$ = PS(15, $1); }
  | cursor-query              { $$ = PS(16, $1); }
  | update-statement          { $$ = PS(17, $1); }
  | lock-statement            { $$ = PS(14, $1); }
  | set-variable-statement    { $$ = PS(29, $1); }
  | compound-statement        { $$ = PS(33, $1); }
  | if-statement              { $$ = PS(34, $1); }
  | case-statement            { $$ = PS(36, $1); }
  | loop-statement            { $$ = PS(35, $1); }
  | LEAVE name                { $$ = PS(37, $2); }
  | CONTINUE name             { $$ = PS(52, $2); }
  | RETURN return-value       { $$ = PS(53, $2); }
  | call-statement            { $$ = PS(38, $1); }
  | commit-statement          { $$ = PS(19, $1); }
  | rollback-statement        { $$ = PS(18, $1); }
  | savepoint-clause          { $$ = PS(21, $1); }
  | release-clause            { $$ = PS(22, $1); }
  | rollback-to-clause        { $$ = PS(23, $1); }
  | open-statement            { $$ = PS(41, $1); }
  | fetch-statement           { $$ = PS(42, $1); }
  | close-statement           { $$ = PS(43, $1); }
  | result-cursor-statement   { $$ = PS(50, $1); }
  | resume-statement          { $$ = PS(51, $1); }
  | execute-statement         { $$ = PS(44, $1); }
  | for-loop                  { $$ = PS(33, $1); }
  | signal-statement          { $$ = PS(48, $1); }
  | resignal-statement        { $$ = PS(49, $1); }
  | MESSAGE expression-list   { $$ = PS(57, $2); }
  | load-statement            { $$ = PS(63, $1); }
  | unload-statement          { $$ = PS(64, $1); }
  ;
if-statement: IF search-condition THEN statement-list elseif-parts else-part END IF
    { $$ = V(ptree_finish_if(ptree_new_if(S, P($2), (StatementRecord*)P($4)), (IfRecord*)P($5), (StatementRecord*)P($6))); } ;
elseif-parts
  : %empty
  | elseif-parts ELSEIF search-condition THEN statement-list
      { $$ = V(ptree_add_elseif((IfRecord*)P($1), ptree_new_if(S, P($3), (StatementRecord*)P($5)))); }
  ;
else-part
  : %empty
  | ELSE statement-list   { $$ = $2; }
  ;
case-statement: CASE expression when-parts case-else END CASE
    { $$ = V(ptree_new_case(S, P($2), (WhenPart*)P($3), (StatementRecord*)P($4))); } ;
when-parts
  : %empty
  | when-parts WHEN constant THEN statement-list   { $$ = V(ptree_add_when(S, (WhenPart*)P($1), P($3), (StatementRecord*)P($5))); }
  | when-parts WHEN NULL THEN statement-list       { $$ = V(ptree_add_when(S, (WhenPart*)P($1), nullptr, (StatementRecord*)P($5))); }
  ;
case-else
  : %empty
  | ELSE statement-list   { $$ = $2; }
  ;
loop-statement
  : label ':' while-option LOOP statement-list END LOOP end-label
      { $$ = V(ptree_new_loop(S, (char*)P($1), P($3), (StatementRecord*)P($5), (char*)P($8))); }
  | while-option LOOP statement-list END LOOP
      { $$ = V(ptree_new_loop(S, nullptr, P($1), (StatementRecord*)P($3), nullptr)); }
  ;
while-option
  : %empty
  | WHILE search-condition   { $$ = $2; }
  ;
end-label
  : %empty
  | label
  ;
statement-sequence
  : procedure-statement
  | statement-sequence ';' procedure-statement   { $$ = V(ptree_append_statement((StatementRecord*)P($1), (StatementRecord*)P($3))); }
  | statement-sequence ';'
  ;
statement-list: statement-sequence ;
compound-statement
  : label ':' BEGIN atomic-option declarations statement-list exception-handler-option END end-label
      { $$ = V(ptree_new_compound(S, (char*)P($1), (char*)P($9), (uint16_t)$4, (ListNode*)P($5), (StatementRecord*)P($6), (ListNode*)P($7), S->line_counter)); }
  | BEGIN atomic-option declarations statement-list exception-handler-option END
      { $$ = V(ptree_new_compound(S, nullptr, nullptr, (uint16_t)$2, (ListNode*)P($3), (StatementRecord*)P($4), (ListNode*)P($5), S->line_counter)); }
  ;
declarations
  : %empty
  | declarations DECLARE declaration ';'   { $$ = V(ptree_list_add_item(S, (ListNode*)P($1), P($3))); }
  ;
declaration
  : variable-declaration    { $$ = V(ptree_new_declaration(S, P($1), 0)); }
  | cursor-declaration      { $$ = V(ptree_new_declaration(S, P($1), 1)); }
  | exception-declaration   { $$ = V(ptree_new_declaration(S, P($1), 2)); }
  ;
atomic-option
  : %empty       { $$ = 0; }
  | NOT ATOMIC   { $$ = 0; }
  | ATOMIC       { $$ = 1; }
  ;
exception-handler-option
  : %empty
  | EXCEPTION exception-handlers   { $$ = $2; }
  ;
exception-handlers
  : exception-handler                      { $$ = V(ptree_list_add_item(S, nullptr, P($1))); }
  | exception-handlers exception-handler   { $$ = V(ptree_list_add_item(S, (ListNode*)P($1), P($2))); }
  ;
exception-handler: WHEN exception-condition THEN statement-list  { $$ = V(ptree_new_handler(S, (ListNode*)P($2), (StatementRecord*)P($4))); } ;
exception-condition
  : exception-names
  | OTHERS   { $$ = 0; }
  ;
exception-names
  : exception-name                      { $$ = V(ptree_list_add_item_line(S, nullptr, P($1))); }
  | exception-names ',' exception-name  { $$ = V(ptree_list_add_item_line(S, (ListNode*)P($1), P($3))); }
  ;
exception-name: name ;
return-value
  : %empty
  | arithmetic-expression
  ;
cursor-declaration: cursor-name scroll-option CURSOR cursor-source  { $$ = V(ptree_fill_cursor_declaration((CursorDecl*)P($4), (char*)P($1), (uint16_t)$2)); } ;
cursor-source
  : FOR cursor-query     { $$ = V(ptree_new_cursor_source(S, P(PS(16, $2)), 1)); }
  | FOR call-statement   { $$ = V(ptree_new_cursor_source(S, P(PS(38, $2)), 2)); }
  | USING name           { $$ = V(ptree_new_cursor_source(S, P($2), 3)); }
  ;
scroll-option
  : %empty           { $$ = 0; }
  | DYNAMIC SCROLL   { $$ = 0; }
  | SCROLL           { $$ = 128; }
  | NO SCROLL        { $$ = 4; }
  ;
open-statement: OPEN cursor-name hold-option isolation-option  { $$ = V(ptree_new_open(S, (char*)P($2), (uint16_t)$3, (int16_t)$4)); } ;
hold-option
  : %empty      { $$ = 1; }
  | WITH HOLD   { $$ = 0; }
  ;
isolation-option
  : %empty                            { $$ = (uint32_t)-1; }
  | ISOLATION LEVEL integer-constant  { $$ = (uint32_t)INT($3); }
  ;
fetch-statement
  : FETCH cursor-name INTO variable-list fetch-for-update-option
      { $$ = V(ptree_fill_fetch(S, nullptr, (char*)P($2), (ListNode*)P($4), (uint16_t)$5)); }
  | FETCH fetch-orientation cursor-name INTO variable-list fetch-for-update-option
      { $$ = V(ptree_fill_fetch(S, (FetchRecord*)P($2), (char*)P($3), (ListNode*)P($5), (uint16_t)$6)); }
  ;
fetch-orientation
  : FIRST                 { $$ = V(ptree_new_fetch_orientation(S, 1, 0)); }
  | LAST                  { $$ = V(ptree_new_fetch_orientation(S, -1, 0)); }
  | NEXT                  { $$ = V(ptree_new_fetch_orientation(S, 1, 1)); }
  | PRIOR                 { $$ = V(ptree_new_fetch_orientation(S, -1, 1)); }
  | ABSOLUTE expression   { $$ = V(ptree_new_fetch_position(S, P($2), 0)); }
  | RELATIVE expression   { $$ = V(ptree_new_fetch_position(S, P($2), 1)); }
  ;
fetch-for-update-option
  : %empty
  | FOR UPDATE   { $$ = 1; }
  ;
variable-list
  : name                     { $$ = V(ptree_list_add_item_line(S, nullptr, P($1))); }
  | variable-list ',' name   { $$ = V(ptree_list_add_item_line(S, (ListNode*)P($1), P($3))); }
  ;
close-statement: CLOSE cursor-name  { $$ = $2; } ;
result-cursor-statement: RESULT CURSOR cursor-name  { $$ = $3; } ;
resume-statement: RESUME cursor-name  { $$ = $2; } ;
cursor-name: name ;
exception-declaration: exception-name EXCEPTION FOR SQLSTATE value-option STRING  { $$ = V(ptree_new_exception_decl(S, (char*)P($1), (NameNode*)P($6))); } ;
value-option
  : VALUE
  | %empty
  ;
for-loop
  : for-statement
  | label ':' for-statement end-label   { $$ = V(ptree_label_for(S, (CompoundRecord*)P($3), (char*)P($1), (char*)P($4))); }
  ;
for-statement: FOR name AS cursor-declaration DO statement-list END FOR  { $$ = V(ptree_new_for(S, (char*)P($2), (CursorDecl*)P($4), (StatementRecord*)P($6))); } ;
execute-statement: EXECUTE name  { $$ = $2; } ;
signal-statement: SIGNAL exception-name  { $$ = $2; } ;
resignal-statement: RESIGNAL resignal-name  { $$ = $2; } ;
resignal-name
  : %empty
  | exception-name
  ;
create-trigger-statement
  : CREATE TRIGGER table-name trigger-timing trigger-event order-clause ON table-name referencing-clause trigger-granularity when-clause procedure-body
      { $$ = V(ptree_new_trigger(S, (TableRefNode*)P($3), (TableRefNode*)P($8), P($11), nullptr, (StatementRecord*)P($12), (uint8_t)$4, (uint8_t)$5, (uint8_t)$10, (uint16_t)$6)); }
  | CREATE TRIGGER table-name trigger-timing UPDATE OF column-list order-clause ON table-name referencing-clause trigger-granularity when-clause procedure-body
      { $$ = V(ptree_new_trigger(S, (TableRefNode*)P($3), (TableRefNode*)P($10), P($13), (ListNode*)P($7), (StatementRecord*)P($14), (uint8_t)$4, 3, (uint8_t)$12, (uint16_t)$8)); }
  ;
order-clause
  : %empty                   { $$ = 0; }
  | ORDER integer-constant   { $$ = (uint32_t)INT($2); }
  ;
trigger-timing
  : BEFORE       { $$ = 0; }
  | AFTER        { $$ = 1; }
  | INSTEAD OF   { $$ = 2; }
  ;
trigger-event
  : INSERT   { $$ = 0; }
  | DELETE   { $$ = 1; }
  | UPDATE   { $$ = 2; }
  ;
referencing-clause
  : %empty
  | REFERENCING OLD as-option name                         { $$ = V(ptree_new_referencing(S, (char*)P($4), nullptr)); }
  | REFERENCING OLD as-option name NEW as-option name      { $$ = V(ptree_new_referencing(S, (char*)P($4), (char*)P($7))); }
  | REFERENCING NEW as-option name                         { $$ = V(ptree_new_referencing(S, nullptr, (char*)P($4))); }
  | REFERENCING NEW as-option name OLD as-option name      { $$ = V(ptree_new_referencing(S, (char*)P($7), (char*)P($4))); }
  ;
when-clause
  : %empty
  | WHEN '(' search-condition ')'   { $$ = $3; }
  ;
trigger-granularity
  : %empty              { $$ = 0; }
  | FOR EACH ROW        { $$ = 1; }
  | FOR EACH STATEMENT  { $$ = 0; }
  ;
procedure-body: current-line compound-statement  { $$ = V(ptree_set_statement_line((StatementRecord*)P(PS(33, $2)), (uint16_t)$1)); } ;
host-parameter
  : PARAMETER       { $$ = V(ptree_new_host_parameter(S, (char*)P($1))); }
  | HOST_VARIABLE   { $$ = V(ptree_host_variable(S, (char*)P($1))); }
  ;
into-clause
  : %empty
  | INTO variable-list   { $$ = $2; }
  ;
delete-table: table-name ;
temporary-option
  : %empty      { $$ = 0; }
  | TEMPORARY   { $$ = 1; }
  ;
option-word
  : name
  | PRECISION   { $$ = V(ptree_keyword_name(S, (uint16_t)$1)); }
  ;
option-name
  : name '.' option-word   { $$ = V(ptree_new_option_name(S, (char*)P($3), (char*)P($1))); }
  | option-word            { $$ = V(ptree_new_option_name(S, (char*)P($1), nullptr)); }
  ;
option-value
  : string-constant
  | number-constant
  | name   { $$ = V(ptree_option_text_value(S, (const char*)P($1))); }
  | ON     { $$ = V(ptree_option_text_value(S, "on")); }
  ;
set-option-statement: SET temporary-option OPTION option-name OP_EQ option-value
    { $$ = V(ptree_new_set_option(S, (uint16_t)$2, (OptionNameRecord*)P($4), P($6))); } ;
