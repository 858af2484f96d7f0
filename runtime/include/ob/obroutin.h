// obroutin: routine lists: the function and event scripts of a class.  A
// routine-list id is the entry index, bit 15 set for an event routine.
//
// Stored form: 0 count N u16, 2 N status slots (code status u16, routine word
// u16), then for each routine with code: p-code block, locals symbol set,
// constant pool, complex table.
#pragma once
#include "ob/obtables.h"

#ifdef __cplusplus
extern "C" {
#endif

ObRoutineList* ob_init_routlist(ObContext* ctx, uint16_t step, StgPoolId pool);
uint16_t ob_reserve_routines(ObContext* ctx, ObRoutineList* list, uint16_t n, StgPoolId pool);
void ob_init_routine(ObContext* ctx, ObRoutineEntry* entry, uint16_t routine_word, StgPoolId pool,
                     uint16_t with_code);
uint16_t ob_add_routine(ObContext* ctx, ObRoutineList* list, uint16_t event, uint16_t routine_word,
                        StgPoolId pool);
void ob_reuse_routine(ObContext* ctx, ObRoutineList* list, uint16_t index, uint16_t routine_word,
                      StgPoolId pool, uint16_t with_code);
void ob_free_routine_parts(ObContext* ctx, ObRoutineEntry* entry, uint16_t with_code);
void ob_del_routine(ObContext* ctx, ObRoutineEntry* entry);
void ob_del_routlist(ObContext* ctx, ObRoutineList* list);
ObRoutineEntry* ob_routine_copy(ObContext* ctx, ObRoutineEntry* entry, StgPoolId pool);
int16_t ob_routine_del_copy(ObContext* ctx, ObRoutineEntry* copy);
int16_t ob_routlist_write(ObContext* ctx, ObRoutineList* list);
ObRoutineList* ob_routlist_read(ObContext* ctx, uint16_t step, StgPoolId pool);

#ifdef __cplusplus
}
#endif
