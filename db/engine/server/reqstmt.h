// Statement requests: the worker-side handlers of the request kinds that work
// on statements.  Each takes the request block's far address; the request's
// connection is current and its status tells the result.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void req_prepare(uint32_t block);              // kind 2
void req_execute(uint32_t block);              // kind 3
void req_execute_immediate(uint32_t block);    // kind 4
void req_execute_select_into(uint32_t block);  // kind 5
void req_describe(uint32_t block);             // kind 6
void req_set_option(uint32_t block);           // kind 16
void req_get_option(uint32_t block);           // kind 17
void req_drop_statement(uint32_t block);       // kind 20
void req_delete_file(uint32_t block);          // kind 42
void req_error_not_supported(uint32_t block);  // kind 46
// Engine information (kind 35, run by the main task): the item into the
// output descriptor's first entry.
void stmt_get_engine_info(uint32_t output_sqlda, uint16_t item);

#ifdef __cplusplus
}
#endif
