// otreturn: the engine's return slot, through which built-ins, external
// functions and script routines hand back their result.
//
// OtReturnSlot (36 bytes; one record in kvengine's data, shared by every task
// that runs on the library; a value is stored and fetched within one call
// sequence of one task):
//   0  value OtValue (8)       8 double (8)       16 decimal (16)
//   32 type group u16 (the group in which a class type id is valid)
//   34 object-call flag u16 (1 while a built-in runs as an object's function)
//
// The return-set word (1 when a value was stored since the last clear) is
// per ObContext: the high word of the context's engine words.  Only the
// fetches read it; a fetch clears it, so a second fetch sees type 0 (void).
#pragma once
#include "ob/obcore.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct OtReturnSlot {
  OtValue value;
  uint8_t dbl[8];
  uint8_t dec[16];
  int16_t type_group;
  uint16_t object_call;
} OtReturnSlot;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(OtReturnSlot) == 36 && offsetof(OtReturnSlot, dec) == 16 &&
                  offsetof(OtReturnSlot, type_group) == 32, "OtReturnSlot layout");
#endif

// The slot itself.
OtReturnSlot* ot_return_slot(void);
// The context's return-set word.
uint16_t ot_return_is_set(ObContext* ctx);

// Stores the 8 bytes unchanged (data behind a pointer is handed over, not
// copied); type group := the current group's id; set := 1.
void OT_SET_RETURN_VAL(ObContext* ctx, OtValue* value);
// Copies the double; value := {0x0C80 | null bit, type 4, data 0}; set := 1.
void OT_SET_RETURN_DOUBLE(ObContext* ctx, const void* dbl, uint16_t null_flag);
// Copies the decimal, then frees the caller's 16-byte block (KVSTG_FREE in
// the context's heap); value := {0x0C80 | null bit, type 5, data 0}; set := 1.
void OT_SET_RETURN_DEC(ObContext* ctx, void* dec, uint16_t null_flag);
// A script routine's value: the 8 bytes and the given type group; for type
// 4 also the double its data points to, for type 5 the decimal; set := 1.
void ot_set_return_val_copy(ObContext* ctx, const OtValue* value, int16_t type_group);
// set := 0 (a routine that ends without a value).
void ot_clear_return(ObContext* ctx);
// The slot value's type id.
uint16_t ot_get_return_type(void);
// The slot value (type 0 first when nothing was set); set := 0; the type
// group goes out.
OtValue* ot_fetch_return_val(ObContext* ctx, int16_t* type_group);
// The same, copying the slot's double (decimal) out when set was 1.
OtValue* ot_fetch_return_double(ObContext* ctx, void* dbl, int16_t* type_group);
OtValue* ot_fetch_return_dec(ObContext* ctx, void* dec, int16_t* type_group);
// The context's current instance (group id, slot) into the 4 bytes, 0 into
// the null word; answers the out pointer.
void* OT_GET_CURR_OBINST_EXPR(ObContext* ctx, void* instance, uint16_t* null_word);
// The object-call flag, and its setter for the call layer.
uint16_t OT_IS_AN_OBJECT_CALL(ObContext* ctx);
void ot_set_object_call(uint16_t flag);

#ifdef __cplusplus
}
#endif
