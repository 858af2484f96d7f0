// layouts: the stored record layouts.  Every record the object manager keeps
// in a library entry is little-endian; a layout converts the 16-bit (S),
// 32-bit (L), time (T), value-cell (C), double (D) and decimal (E) fields of
// one record in place and returns the pointer past it.  Direction 1 is to
// file order, 0 back to native order (SHFLIPDATALOOPNATIVE runs a layout over
// a run of records).  A discriminating word is always read in native order.
//
//   layout                         size converted fields
//   ob_layout_value_cell            8   flags S 0 (discriminating), S 2; data by
//                                       kind: 1, 5 S 4; 6 S 4, S 6; 2, 4, 7 L 4
//   ob_layout_group_header         16   L 0, T 4, T 8, S 12 (14-15 raw)
//   ob_layout_group_header_314     14   L 0, T 4, T 8, S 12        (3.03-3.16)
//   ob_layout_group_header_old     12   S 0, T 2, T 6, S 10        (before 3.03)
//   ob_layout_word                  2   S 0 (every count word)
//   ob_layout_two_words             4   S 0, S 2 (routine item, p-code line,
//                                       typedef head, class table items)
//   ob_layout_three_words           6   S 0, S 2, S 4 (p-code head, class items)
//   ob_layout_looksym_head         20   S 0, S 2, S 4 (6-19 raw)
//   ob_layout_glbsym_entry         12   L 0, S 4, S 6, S 8, S 10
//   ob_layout_glbsym_entry_old     10   S 0, S 2, S 4, S 6, S 8
//   ob_layout_lookup_entry         16   S 0, L 4, C 8
//   ob_layout_complex_entry        24   flags S 0 (discriminating); body at 4 by
//                                       bits 4-5: 0 A, 1 B, 2 C, 3 nothing
//   ob_layout_complex_body_a       20   S 0, S 2, L 4, C 8, S 16, S 18
//   ob_layout_complex_body_b       20   S 0, S 2, S 4, C 8
//   ob_layout_complex_body_c        8   S 4, S 6
//   ob_layout_two_longs             8   L 0, L 4 (constant pool head)
//   ob_layout_const_entry           8   L 0, S 4, S 6
//   ob_layout_type_record           8   word S 0 (discriminating), S 2; by bits
//                                       1-3: 0, 1 S 4; 5 S 4, S 6
//   ob_layout_class_body           24   twelve S
//   ob_layout_long_word             8   L 0, S 4 (6-7 raw)
//   ob_layout_two_longs_two_words  12   L 0, L 4, S 8, S 10
//   ob_layout_func_decl            24   L 0, S 4, S 6, L 8, flags S 12
//                                       (discriminating), L 20; by bits 9-11:
//                                       2, 5 L 16; 3 S 16 (14-15 raw)
//
// Items of a constant pool are converted by their kind (ob_layout_const_items):
// 0 raw; 1 S; 2, 3 L; 4 D; 5 E; 6 T; 7 S S L L; 8 S S L; 9 S, nine L, four S;
// 10 L L + 4 raw; 11 S S S; 12, 16, 18 L S + 2 raw; 13 S S L; 14 S S; 15 C;
// 17 L L S S; 19 4 raw + n C.
#pragma once
#include <stdint.h>
#include "kvutil/shflip.h"

#ifdef __cplusplus
extern "C" {
#endif

void* ob_layout_value_cell(void* record, int16_t direction);
void* ob_layout_group_header(void* record, int16_t direction);
void* ob_layout_group_header_314(void* record, int16_t direction);
void* ob_layout_group_header_old(void* record, int16_t direction);
void* ob_layout_word(void* record, int16_t direction);
void* ob_layout_two_words(void* record, int16_t direction);
void* ob_layout_three_words(void* record, int16_t direction);
void* ob_layout_looksym_head(void* record, int16_t direction);
void* ob_layout_glbsym_entry(void* record, int16_t direction);
void* ob_layout_glbsym_entry_old(void* record, int16_t direction);
void* ob_layout_lookup_entry(void* record, int16_t direction);
void* ob_layout_complex_entry(void* record, int16_t direction);
void* ob_layout_complex_body_a(void* record, int16_t direction);
void* ob_layout_complex_body_b(void* record, int16_t direction);
void* ob_layout_complex_body_c(void* record, int16_t direction);
void* ob_layout_two_longs(void* record, int16_t direction);
void* ob_layout_const_entry(void* record, int16_t direction);
void* ob_layout_type_record(void* record, int16_t direction);
void* ob_layout_class_body(void* record, int16_t direction);
void* ob_layout_long_word(void* record, int16_t direction);
void* ob_layout_two_longs_two_words(void* record, int16_t direction);
void* ob_layout_func_decl(void* record, int16_t direction);

// Byte size of one element of a constant kind (kind 19: one value cell; its
// 4-byte prefix is extra); 0 for a kind of 20 or more.
uint16_t ob_layout_const_element_size(uint16_t kind);
// Converts count elements of the kind at data (kind 19: the prefix, then
// count cells) and returns the pointer past them; null for a kind of 20 or
// more (nothing converted: a damaged pool).
void* ob_layout_const_items(void* data, uint16_t kind, uint16_t count, int16_t direction);
// Byte length of such an item: the elements, plus 4 for kind 19.
uint32_t ob_layout_const_item_length(uint16_t kind, uint16_t count);

#ifdef __cplusplus
}
#endif
