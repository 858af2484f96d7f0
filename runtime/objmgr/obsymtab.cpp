// Symbol tables: the name index of a symbol set, a hash table of small nodes
// {symbol index, name offset in the set's constant pool}.  Never stored; a
// set read from a library rebuilds its table from the lookup table.
#include "ob/obsymtab.h"

#include <string.h>

#include "ob/obconst.h"

namespace {

// The context and the symbol set of the running symbol operation: the hash
// key function and the node release of a traversal see only a node.
ObContext* obsymtab_context = nullptr;
ObLookSym* obsymtab_set = nullptr;

// A name is declared with its NUL as a kind-0 constant; 65535 when the pool
// has no room, which the caller reports as status 2 with context status 10.
uint32_t obsymtab_add_name(ObContext* ctx, ObSymTable* table, const char* name) {
  uint32_t length = static_cast<uint32_t>(strlen(name)) + 1;
  return OB_ADD_CONST_DATA(ctx, table->pool_rec, name, 0, 1, length);
}

void obsymtab_no_room(ObContext* ctx, uint16_t* status) {
  *status = OB_SYM_NO_ROOM;
  ctx->status = OB_ERR_STORE;
}

// A new node {index, offset} entered into the hash table; null (nothing
// kept) when the hash table refuses it.
ObSymNode* obsymtab_new_node(ObContext* ctx, ObSymTable* table, uint16_t index, uint32_t offset) {
  auto* node = static_cast<ObSymNode*>(KVSTG_ALLOC(ctx->storage, sizeof(ObSymNode), table->pool));
  node->index = index;
  node->name_offset = offset;
  if (SHHASH_INSERT(table->hash, node) != 1) {
    KVSTG_FREE(ctx->storage, node);
    return nullptr;
  }
  return node;
}

// Declares a node for a name already added to the pool at offset, with the
// next index; the index 0xFFFF is never handed out (it means "none").
ObSymNode* obsymtab_enter_next(ObContext* ctx, uint16_t* status, ObSymTable* table, uint32_t offset) {
  ObSymNode* node = nullptr;
  if (table->next_index != OB_NO_INDEX) node = obsymtab_new_node(ctx, table, table->next_index, offset);
  if (!node) {
    obsymtab_no_room(ctx, status);
    return nullptr;
  }
  ++table->next_index;
  *status = OB_SYM_DONE;
  return node;
}

}  // namespace

extern "C" void ob_symtab_set_context(ObContext* ctx) { obsymtab_context = ctx; }
extern "C" void ob_symtab_set_current(ObLookSym* set) { obsymtab_set = set; }
extern "C" ObContext* ob_symtab_context(void) { return obsymtab_context; }
extern "C" ObLookSym* ob_symtab_current(void) { return obsymtab_set; }

extern "C" ObSymTable* ob_init_symtab(ObContext* ctx, uint16_t buckets, ObConstPool* pool_rec,
                                      StgPoolId pool) {
  obsymtab_context = ctx;
  auto* table = static_cast<ObSymTable*>(KVSTG_ALLOC(ctx->storage, sizeof(ObSymTable), pool));
  table->hash = SHHASH_NEW(static_cast<int16_t>(buckets), ctx->symkey, 0, 0, ctx->storage, pool);
  table->buckets = buckets;
  table->next_index = 0;
  table->pool_rec = pool_rec;
  table->pool = pool;
  return table;
}

extern "C" int16_t OB_SYM_NODE_DEL(void* node, void* /*user*/) {
  KVSTG_FREE(obsymtab_context->storage, node);
  return 1;
}

extern "C" void ob_del_symtab(ObContext* ctx, ObSymTable* table) {
  if (!table) return;
  obsymtab_context = ctx;
  SHHASH_TRAVERSAL(table->hash, nullptr, OB_SYM_NODE_DEL);
  SHHASH_DELETE(table->hash);
  KVSTG_FREE(ctx->storage, table);
}

extern "C" ObSymNode* ob_sym_declare(ObContext* ctx, uint16_t* status, const char* name,
                                     ObSymTable* table) {
  obsymtab_context = ctx;
  *status = OB_SYM_DONE;
  if (auto* found = static_cast<ObSymNode*>(SHHASH_SEARCH(table->hash, name))) {
    if (!ctx->decl_check) return found;
    *status = OB_SYM_DECLARED;
    return nullptr;
  }
  uint32_t offset = obsymtab_add_name(ctx, table, name);
  if (offset == OB_CONST_FULL) {
    obsymtab_no_room(ctx, status);
    return nullptr;
  }
  return obsymtab_enter_next(ctx, status, table, offset);
}

extern "C" ObSymNode* ob_dup_sym_declare(ObContext* ctx, uint16_t* status, const char* name,
                                         ObSymTable* table) {
  obsymtab_context = ctx;
  uint32_t offset = obsymtab_add_name(ctx, table, name);
  if (offset == OB_CONST_FULL) {
    obsymtab_no_room(ctx, status);
    return nullptr;
  }
  return obsymtab_enter_next(ctx, status, table, offset);
}

extern "C" uint16_t ob_sym_reference(ObContext* ctx, ObSymTable* table, const char* name) {
  obsymtab_context = ctx;
  auto* node = static_cast<ObSymNode*>(SHHASH_SEARCH(table->hash, name));
  return node ? node->index : OB_NO_INDEX;
}

extern "C" uint16_t ob_sym_next_reference(ObContext* ctx, ObSymTable* table, const char* name) {
  obsymtab_context = ctx;
  auto* node = static_cast<ObSymNode*>(SHHASH_SEARCHNEXT(table->hash, name));
  return node ? node->index : OB_NO_INDEX;
}

extern "C" void ob_sym_delete(ObContext* ctx, ObSymTable* table, const char* name) {
  obsymtab_context = ctx;
  if (SHHASH_SEARCH(table->hash, name)) KVSTG_FREE(ctx->storage, SHHASH_REMOVE(table->hash));
}

extern "C" void ob_sym_delete_current(ObContext* ctx, ObSymTable* table) {
  obsymtab_context = ctx;
  KVSTG_FREE(ctx->storage, SHHASH_REMOVE(table->hash));
}

extern "C" ObSymNode* ob_sym_rename(ObContext* ctx, uint16_t* status, const char* old_name,
                                    const char* new_name, ObSymTable* table) {
  obsymtab_context = ctx;
  auto* node = static_cast<ObSymNode*>(SHHASH_SEARCH(table->hash, old_name));
  if (!node) {
    *status = OB_SYM_NO_NAME;
    return nullptr;
  }
  uint32_t offset = obsymtab_add_name(ctx, table, new_name);
  if (offset == OB_CONST_FULL) {
    obsymtab_no_room(ctx, status);
    return nullptr;
  }
  SHHASH_REMOVE(table->hash);  // the found node is the bucket's current one
  node->name_offset = offset;
  if (SHHASH_INSERT(table->hash, node) != 1) {
    // Only a bucket already holding 65535 nodes refuses; the symbol is lost
    // to the index, which the caller learns as lack of room.
    KVSTG_FREE(ctx->storage, node);
    obsymtab_no_room(ctx, status);
    return nullptr;
  }
  *status = OB_SYM_DONE;
  return node;
}

extern "C" void ob_sym_insert_index(ObContext* ctx, ObSymTable* table, uint32_t name_offset,
                                    uint16_t index) {
  obsymtab_context = ctx;
  const char* key = ob_const_name(table->pool_rec, name_offset & 0xFFFFu);
  if (!key) return;  // a name outside the pool cannot be a key
  SHHASH_SEARCH(table->hash, key);
  obsymtab_new_node(ctx, table, index, name_offset);
}
