// Splitting scripts into statements by the engine's scanner rules.
#include "client/stmtsplit.h"

#include <ctype.h>

namespace ozc {

// Pieces may break anywhere, even inside a quote or a two-character comment mark, because next
// scans the buffer again from its start.
void StatementSplitter::feed(const std::string& piece) { buffer_ += piece; }

// The scan works on local copies of the position and line, so returning false for incomplete input
// leaves the buffer as it was.
bool StatementSplitter::next(ScriptStatement* out) {
  for (;;) {
    size_t n = buffer_.size(), i = 0;
    int line = line_, first_line = 0;
    bool inside = false;  // the scan stopped inside a quote or a comment
    size_t end = std::string::npos;
    while (i < n) {
      char c = buffer_[i];
      char d = i + 1 < n ? buffer_[i + 1] : 0;
      if (c == '\n') {
        line++;
        i++;
        continue;
      }
      // The line end is left for the main loop, which counts it.
      if ((c == '-' && d == '-') || (c == '/' && d == '/') || c == '%') {
        while (i < n && buffer_[i] != '\n') i++;
        continue;
      }
      if (c == '/' && d == '*') {
        i += 2;
        while (i + 1 < n && !(buffer_[i] == '*' && buffer_[i + 1] == '/')) line += buffer_[i++] == '\n';
        // No closing mark was found; with more input to come, the whole comment is scanned again.
        if (i + 1 >= n) {
          inside = true;
          i = n;
          break;
        }
        i += 2;
        continue;
      }
      if (isspace((unsigned char)c)) {
        i++;
        continue;
      }
      if (c == ';') {
        end = i;
        break;
      }
      if (!first_line) first_line = line;
      if (c == '\'' || c == '"') {
        i++;
        bool closed = false;
        while (i < n) {
          char q = buffer_[i++];
          if (q == '\n') line++;
          if (q == c) {
            // In 'it''s' the second quote is followed by a third, so both are skipped and the text
            // goes on to the last one.
            if (i < n && buffer_[i] == c) {
              i++;
              continue;
            }
            // A quote at the very end may be the first of a doubled pair.
            if (i >= n && !finished_) break;
            closed = true;
            break;
          }
        }
        if (!closed) {
          inside = true;
          i = n;
          break;
        }
        continue;
      }
      i++;
    }
    if (end == std::string::npos) {
      if (!finished_) return false;
      if (inside) unterminated_ = true;
      end = n;
    }
    // Blanks and line ends before the statement are not its own.
    size_t from = 0;
    while (from < end && isspace((unsigned char)buffer_[from])) from++;
    std::string text = buffer_.substr(from, end - from);
    // The consumed part's lines move the start line on.
    for (size_t k = 0; k < end; k++) line_ += buffer_[k] == '\n';
    // The ';' goes with its statement; at the end of the input the whole buffer goes.
    buffer_.erase(0, end < n ? end + 1 : n);
    // Blanks and comments alone leave first_line at 0; they are dropped and the loop looks for the
    // next statement.
    if (first_line) {
      out->text = text;
      out->line = first_line;
      return true;
    }
    if (buffer_.empty()) return false;
  }
}

std::string first_word(const std::string& text) {
  size_t i = 0, n = text.size();
  while (i < n) {
    char c = text[i], d = i + 1 < n ? text[i + 1] : 0;
    if (isspace((unsigned char)c) || c == '(') {
      i++;
    } else if ((c == '-' && d == '-') || (c == '/' && d == '/') || c == '%') {
      while (i < n && text[i] != '\n') i++;
    } else if (c == '/' && d == '*') {
      size_t e = text.find("*/", i + 2);
      i = e == std::string::npos ? n : e + 2;
    } else {
      break;
    }
  }
  std::string w;
  while (i < n && (isalnum((unsigned char)text[i]) || text[i] == '_')) w += (char)toupper((unsigned char)text[i++]);
  return w;
}

}  // namespace ozc
