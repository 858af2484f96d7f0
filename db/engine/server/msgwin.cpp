// The message window's list of lines and the engine's output routines.
#include "engine/server/msgwin.h"

#include <stdio.h>
#include <string.h>

#include "utils/etc/olangmsg.h"
#include "win16/user.h"

int16_t shell_starter_named = 0;

namespace {

// The window and its lines (host memory of the message library).
struct MessageWindowState {
  MessageWindow window;
  char** lines;
  uint16_t count;
  uint16_t capacity;
  uint16_t parent;
  uint16_t control_id;
};

MessageWindowState* msgwin_state = nullptr;
bool msgwin_freed = false;

MessageWindowState* msgwin_state_for_print() {
  if (!msgwin_state && !msgwin_freed) msgwin_create(0, 10, 0);
  return msgwin_state;
}

void msgwin_delete_line(MessageWindowState* s, uint16_t index) {
  lang_free(s->lines[index]);
  memmove(s->lines + index, s->lines + index + 1, (size_t)(s->count - index - 1) * sizeof(char*));
  s->count--;
}

// Adds one line; `complete` is 0 when it ended with a lone CR (the next line
// replaces it).
void msgwin_add_line(MessageWindowState* s, const char* text, size_t length, bool complete) {
  MessageWindow* w = &s->window;
  if (w->max_lines && s->count >= w->max_lines) msgwin_delete_line(s, 0);
  if (!(w->flags & 1) && s->count > 0) msgwin_delete_line(s, (uint16_t)(s->count - 1));
  if (s->count == s->capacity) {
    s->capacity = (uint16_t)(s->capacity ? s->capacity * 2 : 32);
    s->lines = static_cast<char**>(lang_realloc(s->lines, s->capacity * sizeof(char*)));
  }
  char* line = static_cast<char*>(lang_alloc((uint32_t)length + 1));
  memcpy(line, text, length);
  line[length] = '\0';
  s->lines[s->count++] = line;
  w->flags = (uint8_t)((w->flags & ~1) | (complete ? 1 : 0));
  fprintf(stderr, "%s\n", line);
}

}  // namespace

extern "C" MessageWindow* msgwin_create(uint16_t parent, uint16_t control_id, uint16_t max_lines) {
  if (!msgwin_state) {
    msgwin_state = static_cast<MessageWindowState*>(lang_alloc_zeroed(sizeof(MessageWindowState)));
    msgwin_state->window.max_lines = max_lines;
    msgwin_state->window.flags = 1;
    msgwin_state->parent = parent;
    msgwin_state->control_id = control_id;
  }
  msgwin_freed = false;
  return &msgwin_state->window;
}

extern "C" MessageWindow* msgwin_current(void) { return msgwin_state ? &msgwin_state->window : nullptr; }

extern "C" void msgwin_add_text(const char* text, int16_t length) {
  MessageWindowState* s = msgwin_state_for_print();
  if (!s || !text) return;
  size_t n = length < 0 ? strlen(text) : (size_t)length;
  MessageWindow* w = &s->window;
  size_t from = 0;
  for (size_t i = 0; i < n; i++) {
    char ch = text[i];
    if (ch != '\n' && ch != '\r') continue;
    bool crlf = ch == '\r' && i + 1 < n && text[i + 1] == '\n';
    // The pending text and the characters since the last break form the line.
    size_t pending = w->pending ? strlen(w->pending) : 0;
    size_t piece = i - from;
    char* line = static_cast<char*>(lang_alloc((uint32_t)(pending + piece + 1)));
    if (pending) memcpy(line, w->pending, pending);
    memcpy(line + pending, text + from, piece);
    line[pending + piece] = '\0';
    lang_free(w->pending);
    w->pending = nullptr;
    msgwin_add_line(s, line, pending + piece, ch == '\n' || crlf);
    lang_free(line);
    if (crlf) i++;
    from = i + 1;
  }
  if (from < n) {
    size_t pending = w->pending ? strlen(w->pending) : 0;
    w->pending = static_cast<char*>(lang_realloc(w->pending, (uint32_t)(pending + (n - from) + 1)));
    memcpy(w->pending + pending, text + from, n - from);
    w->pending[pending + (n - from)] = '\0';
  }
}

extern "C" void msgwin_clear(void) {
  if (!msgwin_state) return;
  while (msgwin_state->count > 0) msgwin_delete_line(msgwin_state, (uint16_t)(msgwin_state->count - 1));
  msgwin_state->window.flags |= 1;
}

extern "C" void msgwin_free(void) {
  if (msgwin_state) {
    msgwin_clear();
    lang_free(msgwin_state->lines);
    lang_free(msgwin_state->window.pending);
    lang_free(msgwin_state);
    msgwin_state = nullptr;
  }
  msgwin_freed = true;
}

extern "C" uint16_t msgwin_line_count(void) { return msgwin_state ? msgwin_state->count : 0; }

extern "C" const char* msgwin_line(uint16_t index) {
  if (!msgwin_state || index >= msgwin_state->count) return nullptr;
  return msgwin_state->lines[index];
}

extern "C" const char* msgwin_pass_value(const char* text) { return text; }

extern "C" void shell_print(const char* text, int16_t length) { msgwin_add_text(text, length); }

extern "C" void shell_print_line(const char* text) { msgwin_add_text(text, -1); }

extern "C" void shell_show_box(const char* text) {
  if (shell_starter_named) return;
  char caption[LANG_TEXT_SIZE];
  lang_format_message(5672, caption, sizeof caption, nullptr, 0);
  MessageBox(0, text, caption, MB_OK);
}
