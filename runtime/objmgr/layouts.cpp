// Stored record layouts: the byte-order conversion of every record the
// object manager keeps in a library entry.
#include "ob/layouts.h"

#include <string.h>

namespace {

// Converts stored records in place between file and native byte order. Each layout function takes
// a record and a direction and returns the address just past the record, so a caller can step
// through consecutive records. Layouts whose fields never vary are spelled out as field lists for
// ob_fixed. Layouts whose fields depend on a flag word read it between ob_disc_begin and
// ob_disc_end and then choose what to swap. Larger layouts reuse smaller ones, above all the value
// cell, and ob_layout_const_items applies them item by item to a typed array.
uint8_t* ob_s(uint8_t* r, unsigned off) { return (uint8_t*)SHFLIPSHORT(r + off); }
uint8_t* ob_l(uint8_t* r, unsigned off) { return (uint8_t*)SHFLIPLONG(r + off); }
// Only the time conversion is told the direction; the short and long swaps use the same call both
// ways.
uint8_t* ob_t(uint8_t* r, unsigned off, int16_t dir) { return (uint8_t*)SHFLIPTIMET(r + off, dir); }

uint16_t ob_word(const uint8_t* p) {
  uint16_t w;
  // The copy makes no assumption about the alignment of the record.
  memcpy(&w, p, 2);
  return w;
}

// A discriminating word: swapped first on the way to native order, last on
// the way to file order, so that it is read in native order.  Returns its
// native value after the pre-swap; the caller swaps after when to file.
uint16_t ob_disc_begin(uint8_t* r, unsigned off, int16_t dir) {
  if (dir == SHFLIP_TO_MEMORY) ob_s(r, off);
  return ob_word(r + off);
}

// Pairs with ob_disc_begin at the same offset and direction: exactly one of the two swaps the
// word, so leaving either out breaks one direction.
void ob_disc_end(uint8_t* r, unsigned off, int16_t dir) {
  if (dir != SHFLIP_TO_MEMORY) ob_s(r, off);
}

// A field of a fixed layout: its offset and its width (S, L or T).
struct Fld {
  uint8_t off;
  char kind;
};

// Any kind other than S or L is converted as a time.
void ob_field(uint8_t* r, Fld f, int16_t dir) {
  if (f.kind == 'S')
    ob_s(r, f.off);
  else if (f.kind == 'L')
    ob_l(r, f.off);
  else
    ob_t(r, f.off, dir);
}

// A layout without a discriminating word: its fields, then the size.
template <unsigned Size, Fld... Fields>
void* ob_fixed(void* record, int16_t dir) {
  // The fold below converts the fields in the order listed. Size is given separately, so bytes
  // that no field names are stepped over unchanged, such as bytes 14 and 15 of the 16-byte group
  // header.
  uint8_t* r = (uint8_t*)record;
  (ob_field(r, Fields, dir), ...);
  return r + Size;
}

// The 4 data bytes of a value cell by its storage kind.
void ob_cell_data(uint8_t* r, uint16_t flags) {
  // The storage kind sits in bits 10 to 12: flags 0x1800 give 6, so two separate words at 4 and 6
  // are swapped. It must be computed from flags in native order.
  switch ((flags >> 10) & 7u) {
    case 1:
    case 5: ob_s(r, 4); break;
    case 6: ob_s(r, 4); ob_s(r, 6); break;
    case 2:
    case 4:
    case 7: ob_l(r, 4); break;
    default: break;  // 0 no data, 3 a pointer of this process
  }
}

}  // namespace

extern "C" {

void* ob_layout_value_cell(void* record, int16_t dir) {
  uint8_t* r = (uint8_t*)record;
  uint16_t flags = ob_disc_begin(r, 0, dir);
  ob_s(r, 2);
  ob_cell_data(r, flags);
  ob_disc_end(r, 0, dir);
  return r + 8;
}

void* ob_layout_group_header(void* record, int16_t dir) {
  return ob_fixed<16, Fld{0, 'L'}, Fld{4, 'T'}, Fld{8, 'T'}, Fld{12, 'S'}>(record, dir);
}

void* ob_layout_group_header_314(void* record, int16_t dir) {
  return ob_fixed<14, Fld{0, 'L'}, Fld{4, 'T'}, Fld{8, 'T'}, Fld{12, 'S'}>(record, dir);
}

// The leading field is a word here instead of a long, which moves each later field down by 2
// bytes.
void* ob_layout_group_header_old(void* record, int16_t dir) {
  return ob_fixed<12, Fld{0, 'S'}, Fld{2, 'T'}, Fld{6, 'T'}, Fld{10, 'S'}>(record, dir);
}

void* ob_layout_word(void* record, int16_t dir) { return ob_fixed<2, Fld{0, 'S'}>(record, dir); }

void* ob_layout_two_words(void* record, int16_t dir) {
  return ob_fixed<4, Fld{0, 'S'}, Fld{2, 'S'}>(record, dir);
}

void* ob_layout_three_words(void* record, int16_t dir) {
  return ob_fixed<6, Fld{0, 'S'}, Fld{2, 'S'}, Fld{4, 'S'}>(record, dir);
}

// Only the first three words are converted; bytes 6 to 19 keep their stored order.
void* ob_layout_looksym_head(void* record, int16_t dir) {
  return ob_fixed<20, Fld{0, 'S'}, Fld{2, 'S'}, Fld{4, 'S'}>(record, dir);
}

void* ob_layout_glbsym_entry(void* record, int16_t dir) {
  return ob_fixed<12, Fld{0, 'L'}, Fld{4, 'S'}, Fld{6, 'S'}, Fld{8, 'S'}, Fld{10, 'S'}>(record, dir);
}

void* ob_layout_glbsym_entry_old(void* record, int16_t dir) {
  return ob_fixed<10, Fld{0, 'S'}, Fld{2, 'S'}, Fld{4, 'S'}, Fld{6, 'S'}, Fld{8, 'S'}>(record, dir);
}

// Bytes 2 and 3 stay as stored. The cell at 8 handles its own flag word, so it must not be swapped
// here as well.
void* ob_layout_lookup_entry(void* record, int16_t dir) {
  uint8_t* r = (uint8_t*)record;
  ob_s(r, 0);
  ob_l(r, 4);
  ob_layout_value_cell(r + 8, dir);
  return r + 16;
}

void* ob_layout_complex_body_a(void* record, int16_t dir) {
  uint8_t* r = (uint8_t*)record;
  ob_s(r, 0);
  ob_s(r, 2);
  ob_l(r, 4);
  ob_layout_value_cell(r + 8, dir);
  ob_s(r, 16);
  ob_s(r, 18);
  return r + 20;
}

void* ob_layout_complex_body_b(void* record, int16_t dir) {
  uint8_t* r = (uint8_t*)record;
  ob_s(r, 0);
  ob_s(r, 2);
  ob_s(r, 4);
  ob_layout_value_cell(r + 8, dir);
  return r + 20;
}

// The first 4 bytes are left as stored.
void* ob_layout_complex_body_c(void* record, int16_t dir) {
  return ob_fixed<8, Fld{4, 'S'}, Fld{6, 'S'}>(record, dir);
}

void* ob_layout_complex_entry(void* record, int16_t dir) {
  uint8_t* r = (uint8_t*)record;
  uint16_t flags = ob_disc_begin(r, 0, dir);
  // Bits 4 and 5 choose the body: flags 0x0020 give 2, so body c is used. The value 3 leaves the
  // body unconverted.
  switch ((flags >> 4) & 3u) {
    case 0: ob_layout_complex_body_a(r + 4, dir); break;
    case 1: ob_layout_complex_body_b(r + 4, dir); break;
    case 2: ob_layout_complex_body_c(r + 4, dir); break;
    default: break;
  }
  ob_disc_end(r, 0, dir);
  // The entry is always 24 bytes, 4 of head plus 20 for the longest body. The shorter end returned
  // by body c is ignored, which keeps the entry stride constant.
  return r + 24;
}

void* ob_layout_two_longs(void* record, int16_t dir) {
  return ob_fixed<8, Fld{0, 'L'}, Fld{4, 'L'}>(record, dir);
}

void* ob_layout_const_entry(void* record, int16_t dir) {
  return ob_fixed<8, Fld{0, 'L'}, Fld{4, 'S'}, Fld{6, 'S'}>(record, dir);
}

void* ob_layout_type_record(void* record, int16_t dir) {
  uint8_t* r = (uint8_t*)record;
  uint16_t flags = ob_disc_begin(r, 0, dir);
  ob_s(r, 2);
  // Bits 1 to 3 hold the kind: flags 0x000A give 5, which swaps two words. Kinds not listed leave
  // bytes 4 to 7 unchanged.
  switch ((flags >> 1) & 7u) {
    case 0:
    case 1: ob_s(r, 4); break;
    case 5: ob_s(r, 4); ob_s(r, 6); break;
    default: break;
  }
  ob_disc_end(r, 0, dir);
  return r + 8;
}

void* ob_layout_class_body(void* record, int16_t dir) {
  return ob_fixed<24, Fld{0, 'S'}, Fld{2, 'S'}, Fld{4, 'S'}, Fld{6, 'S'}, Fld{8, 'S'}, Fld{10, 'S'}, Fld{12, 'S'}, Fld{14, 'S'}, Fld{16, 'S'}, Fld{18, 'S'}, Fld{20, 'S'}, Fld{22, 'S'}>(record, dir);
}

void* ob_layout_long_word(void* record, int16_t dir) {
  return ob_fixed<8, Fld{0, 'L'}, Fld{4, 'S'}>(record, dir);
}

void* ob_layout_two_longs_two_words(void* record, int16_t dir) {
  return ob_fixed<12, Fld{0, 'L'}, Fld{4, 'L'}, Fld{8, 'S'}, Fld{10, 'S'}>(record, dir);
}

void* ob_layout_func_decl(void* record, int16_t dir) {
  uint8_t* r = (uint8_t*)record;
  ob_l(r, 0);
  ob_s(r, 4);
  ob_s(r, 6);
  ob_l(r, 8);
  uint16_t flags = ob_disc_begin(r, 12, dir);
  ob_l(r, 20);
  // Bits 9 to 11 decide how bytes 16 to 19 are stored: flags 0x0600 give 3, a single word, while
  // 0x0400 give 2, a long. The long at 20 is converted whatever the kind.
  switch ((flags >> 9) & 7u) {
    case 2:
    case 5: ob_l(r, 16); break;
    case 3: ob_s(r, 16); break;
    default: break;
  }
  ob_disc_end(r, 12, dir);
  return r + 24;
}

// ---------------------------------------------------------------- constants

uint16_t ob_layout_const_element_size(uint16_t kind) {
  // Indexed by kind; each size must equal the step that ob_layout_const_items takes for that kind,
  // or lengths and conversion drift apart.
  static const uint8_t sizes[20] = {1, 2, 4, 4, 8, 16, 4, 12, 8, 46, 12, 6, 8, 8, 4, 8, 8, 12, 8, 8};
  return kind < 20 ? sizes[kind] : 0;
}

uint32_t ob_layout_const_item_length(uint16_t kind, uint16_t count) {
  if (kind >= 20) return 0;
  // Kind 19 carries a 4-byte prefix once per array, not per item: three items take 3 * 8 + 4 = 28
  // bytes.
  return (uint32_t)ob_layout_const_element_size(kind) * count + (kind == 19 ? 4u : 0u);
}

// Returns the address after the last item, or null with the data untouched for a kind of 20 or
// more. A count of 0 converts nothing.
void* ob_layout_const_items(void* data, uint16_t kind, uint16_t count, int16_t dir) {
  if (kind >= 20) return nullptr;
  uint8_t* p = (uint8_t*)data;
  if (kind == 19) p += 4;  // the prefix stays raw
  for (uint16_t i = 0; i < count; ++i) {
    switch (kind) {
      case 0: p += 1; break;
      // The step to the next item comes from the pointer the swap returns.
      case 1: p = ob_s(p, 0); break;
      case 2:
      case 3: p = ob_l(p, 0); break;
      case 4: p = (uint8_t*)SHFLIPDOUBLE(p); break;
      case 5: SHFLIPSHDEC(p); p += 16; break;
      case 6: p = ob_t(p, 0, dir); break;
      case 7: ob_s(p, 0); ob_s(p, 2); ob_l(p, 4); ob_l(p, 8); p += 12; break;
      case 8:
      case 13: ob_s(p, 0); ob_s(p, 2); ob_l(p, 4); p += 8; break;
      case 9:
        ob_s(p, 0);
        // Nine longs at 2 to 34 and four words at 38 to 44 follow the leading word: 2 + 36 + 8 =
        // 46 bytes.
        for (unsigned off = 2; off <= 34; off += 4) ob_l(p, off);
        for (unsigned off = 38; off <= 44; off += 2) ob_s(p, off);
        p += 46;
        break;
      // The last 4 bytes of each 12-byte item stay as stored.
      case 10: ob_l(p, 0); ob_l(p, 4); p += 12; break;
      case 11: p = (uint8_t*)ob_layout_three_words(p, dir); break;
      case 12:
      case 16:
      case 18: p = (uint8_t*)ob_layout_long_word(p, dir); break;
      case 14: p = (uint8_t*)ob_layout_two_words(p, dir); break;
      case 15:
      // Each cell is converted by its own flags, so one array can mix storage kinds.
      case 19: p = (uint8_t*)ob_layout_value_cell(p, dir); break;
      case 17: p = (uint8_t*)ob_layout_two_longs_two_words(p, dir); break;
    }
  }
  return p;
}

}  // extern "C"
