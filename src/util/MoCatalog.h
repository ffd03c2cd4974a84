// A compiled message catalog (gettext's .mo file), read whole into memory.
// The Windows build has no gettext library; this is its lookup there:
//
//   TMoCatalog de;
//   if (de.Load(dir + "/de/LC_MESSAGES/tsrestore.mo"))
//     text = de.Find("Done");  // nullptr when the catalog lacks it
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tsr {

class TMoCatalog {
 public:
  // False when the file is missing, cut short or not a catalog.
  bool Load(const std::string& Path);
  // The same from the bytes of a catalog.
  bool Parse(std::string_view Bytes);

  // The translation of MsgId; nullptr when there is none.
  const std::string* Find(std::string_view MsgId) const;
  // The form for N of the entry whose singular is Singular; nullptr when
  // there is none.
  const std::string* FindPlural(std::string_view Singular, uint64_t N) const;

  // The index of the plural form for N by the catalog's Plural-Forms rule
  // (English's "n != 1" when it names none or one this reader cannot parse).
  unsigned PluralIndex(uint64_t N) const;

  // The msgids as the file holds them ("singular\0plural" for a plural
  // entry), header and untranslated entries left out.
  const std::vector<std::string>& MsgIds() const { return FIds; }

 private:
  // translations by msgid (the singular of a plural entry); one form, or one per plural form
  std::unordered_map<std::string, std::vector<std::string>> FEntries;
  std::vector<std::string> FIds;
  std::string FPluralRule;
};

// Evaluates a Plural-Forms expression ("n != 1", "n%10==1 && n%100!=11 ? 0 :
// ...") for N. False when the expression cannot be parsed.
bool EvalPluralRule(std::string_view Rule, uint64_t N, uint64_t& Value);

}  // namespace tsr
