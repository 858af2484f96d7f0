// Splitting a script into statements by the engine's scanner rules: a ';'
// ends a statement unless it stands inside a quoted text ('...' or "...",
// a doubled quote stands for itself) or a comment (-- or // or % to the end
// of the line, /* ... */).  The statement's text is kept as written, its
// from its first character that is not a blank (comments before it
// included), so that the engine's character offsets count from there; a
// statement of blanks and comments alone is no statement.
//
// The splitter takes its input in pieces as it arrives (a script read from
// a pipe) and gives out each statement as soon as its ';' is read; at the
// end of the input the rest is the last statement.
#pragma once
#include <string>

namespace ozc {

struct ScriptStatement {
  std::string text;   // without its ';'
  int line = 0;       // of its first character that is not a blank or a comment
};

class StatementSplitter {
 public:
  void feed(const std::string& piece);
  // The next complete statement: true and the statement, or false when the
  // input so far ends inside one.  After finish, the rest is given too.
  bool next(ScriptStatement* out);
  // No more input.
  void finish() { finished_ = true; }
  // After finish: the rest ended inside a quote or a comment.
  bool unterminated() const { return unterminated_; }

 private:
  std::string buffer_;
  int line_ = 1;  // line of buffer_[0]
  bool finished_ = false;
  bool unterminated_ = false;
};

// The first word of a statement's text (after blanks, comments and opening
// parentheses), in capitals.
std::string first_word(const std::string& text);

}  // namespace ozc
