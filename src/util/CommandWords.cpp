/*
 * Scans the text once, building the current word until an unquoted blank or the end of the text
 * closes it. Quoted and bare stretches that touch join into one word: a'b c'd gives the single
 * word ab cd.
 */
#include "util/CommandWords.h"

#include "util/Translate.h"

namespace tsr {

bool SplitCommandWords(const std::string& Text, std::vector<std::string>& Words, std::string& Error) {
  Words.clear();
  std::string word;
  bool inWord = false;  // '' and "" make a word even when empty
  for (size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) Words.push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\\') {
      if (++i == Text.size()) {
        Error = Tr("the command ends in a backslash");
        return false;
      }
      if (Text[i] != '\n') word += Text[i];
    } else if (c == '\'') {
      const size_t end = Text.find('\'', i + 1);
      if (end == std::string::npos) {
        Error = Tr("the command has a ' without its end");
        return false;
      }
      word.append(Text, i + 1, end - i - 1);
      // Rests on the closing quote, which the loop's own ++i then steps over.
      i = end;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i == Text.size()) {
          Error = Tr("the command has a \" without its end");
          return false;
        }
        if (Text[i] == '"') break;
        // Before other characters the backslash itself stays: "a\b" keeps it, "a\"b" drops it.
        if (Text[i] == '\\' && i + 1 < Text.size() && std::string("$`\"\\\n").find(Text[i + 1]) != std::string::npos) {
          if (Text[++i] != '\n') word += Text[i];
          continue;
        }
        word += Text[i];
      }
    } else {
      word += c;
    }
  }
  if (inWord) Words.push_back(word);
  return true;
}

}  // namespace tsr
