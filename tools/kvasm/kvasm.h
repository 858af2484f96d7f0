// kvasm: the library assembler.  It reads the small text form of README.md
// (objects of the kinds application, window, function, structure, menu and
// user object, with their classes, fields, events and global references) and
// writes each object as a compiled object into a library file through the
// object manager's own exports (OB_GROUP_DECLARE, OB_CLASS_DECLARE_INH,
// OB_TYPE_FIELD_DECL, OB_NEW_EVENT, OB_ADD_GLBSYM_*, OB_GROUP_SAVE); event
// scripts are assembled by the shared p-code line assembler (kvcompil/pcasm.h).
#pragma once
#include <string>

#include "ob/obcore.h"

// Assembles text into the library at path (created when missing): the
// objects are written into a new file beside it, which replaces the library
// only when the whole text assembled.  The context's library list is that
// library alone afterwards.  true on success; false with "line N: message"
// in *error, the library left as it was.
bool kvasm_assemble(ObContext* ctx, const std::string& text, const std::string& library, std::string* error);
