// Indirect-attribute function tables: an array of 12-byte records that a
// class's maker declares on the class entry (count in body word 10), kept,
// stored and freed by the object manager without reading the records, and
// found along the ancestor chain.
#include "ob/obindatt.h"

#include "ob/typedefs.h"

extern "C" {

void OB_TYPE_DECL_INDATTR_FUNCS(ObContext* ctx, ObGroup* group, uint16_t class_id, void* table,
                                uint16_t count) {
  ObGroup* g = group;
  ObClassEntry* e = OB_GET_CLASS_ENTRY(ctx, &g, class_id);
  if (!e || !e->body) return;  // no full class: the call is ignored
  e->indattr = table;
  e->body->words[OB_BODY_INDATTR] = count;
}

void* OB_TYPE_INDATTR_SEARCH(ObContext* ctx, ObGroup** group, uint16_t* class_id, uint16_t* count) {
  ObGroup* g = *group;
  ObClassEntry* e = OB_GET_CLASS_ENTRY(ctx, &g, *class_id);
  // Bounded: a parent chain that loops back ends the search.
  for (uint32_t depth = 0; e && e->body && depth < OB_CHAIN_LIMIT; ++depth) {
    if (e->body->words[OB_BODY_INDATTR]) {
      *group = g;
      *class_id = e->record->class_id;
      if (count) *count = e->body->words[OB_BODY_INDATTR];
      return e->indattr;
    }
    uint16_t parent = e->body->words[OB_BODY_PARENT];
    if (parent == OB_NO_CLASS) break;
    e = OB_GET_CLASS_ENTRY(ctx, &g, parent);
  }
  return nullptr;
}

}  // extern "C"
