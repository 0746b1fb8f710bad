/*
 * Checks the names made for temporary files and journals: a dot, as much of the output's name as
 * fits, then an ending of fixed length. The cut never splits a character. Temporary names depend
 * on a seed; journal_name takes none, so one output and limit give one name.
 */
#include "io/temp_name.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlamint::io {
namespace {

TEST(TempName, FitsTheNameLimitAndKeepsCharactersWhole) {
  struct name_case {
    std::string name;
    std::size_t max_length;
    std::string kept;  // the part of the name the temporary name keeps
  };
  const std::string a250(250, 'a');
  const std::string e_acute = "\xc3\xa9";  // two bytes in UTF-8
  // Eight characters are added, so a limit of 255 leaves 247 for the name. With 246 letters, a
  // two-byte character would end at 248 and is dropped whole; with 245 it ends at 247 and stays. A
  // limit of 8 leaves no room for the name.
  const std::vector<name_case> cases = {
      {"page.htm", 255, "page.htm"},
      {a250, 255, a250.substr(0, 247)},
      {std::string(247, 'b'), 255, std::string(247, 'b')},
      {std::string(248, 'b'), 255, std::string(247, 'b')},
      {std::string(246, 'c') + e_acute, 255, std::string(246, 'c')},
      {std::string(245, 'c') + e_acute, 255, std::string(245, 'c') + e_acute},
      {"page.htm", 8, ""},
  };
  for (const name_case& c : cases) {
    const std::string temp = temp_name(c.name, 42, c.max_length);
    EXPECT_LE(temp.size(), std::max<std::size_t>(c.max_length, 8)) << c.name;
    ASSERT_EQ(temp.size(), c.kept.size() + 8) << c.name;
    EXPECT_EQ(temp.substr(0, 1 + c.kept.size() + 1), "." + c.kept + ".");
  }
  // Different seeds, different names; the same seed, the same name.
  EXPECT_NE(temp_name<char>("x", 1, 255),
            temp_name<char>("x", next_seed(1), 255));
  EXPECT_EQ(temp_name<char>("x", 1, 255), temp_name<char>("x", 1, 255));
}

TEST(TempName, KeepsSurrogatePairsWhole) {
  std::wstring name(246, L'w');
  name += L"\xd83d\xde00";  // one character in two UTF-16 units
  const std::wstring temp = temp_name(name, 7, 255);
  // The pair would take units 247 and 248, one past the room of 247, so both halves go.
  EXPECT_EQ(temp.size(), 246u + 8u);
}

TEST(JournalName, OneNameForOneOutputWithinTheLimit) {
  struct name_case {
    std::string name;
    std::size_t max_length;
    std::string kept;  // the part of the name the journal's name keeps
  };
  const std::string suffix = ".vorlamint-journal";
  const std::string e_acute = "\xc3\xa9";
  // The dot and the 18 characters of the suffix leave 236. A two-byte character after 235 letters
  // would reach 237, so it is left out.
  const std::size_t room = 255 - 1 - suffix.size();  // 236
  const std::vector<name_case> cases = {
      {"page.htm", 255, "page.htm"},
      {std::string(room, 'b'), 255, std::string(room, 'b')},
      {std::string(room + 1, 'b'), 255, std::string(room, 'b')},
      {std::string(room - 1, 'c') + e_acute, 255, std::string(room - 1, 'c')},
      {std::string(room - 2, 'c') + e_acute, 255,
       std::string(room - 2, 'c') + e_acute},
  };
  for (const name_case& c : cases) {
    EXPECT_EQ(journal_name(c.name, c.max_length), "." + c.kept + suffix)
        << c.name;
  }
}

}  // namespace
}  // namespace vorlamint::io
