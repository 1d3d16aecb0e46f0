// The non-generic list renderings of the utilities.
#include "kit/utils.h"

namespace kit::utils {

std::string string_of_string_list(const ListFmt& fmt, const std::vector<std::string>& items) {
  // The lambda spells out its reference return type because a deduced one would copy each string
  // before it is appended.
  return string_of_list(
      fmt, [](const std::string& s) -> const std::string& { return s; }, items);
}

std::string string_of_int_list(const ListFmt& fmt, const std::vector<long>& items) {
  return string_of_list(
      fmt, [](long x) { return std::to_string(x); }, items);
}

// With both formats at their defaults, {{"a", "b"}, {}} gives "[[a; b]; []]": an empty inner list
// still prints its own brackets.
std::string string_of_string_list_list(const ListFmt& outer, const ListFmt& inner,
                                       const std::vector<std::vector<std::string>>& items) {
  return string_of_list(
      outer, [&](const std::vector<std::string>& l) { return string_of_string_list(inner, l); },
      items);
}

std::string string_of_assocs(const std::vector<std::pair<std::string, std::string>>& items) {
  // With no brackets, two pairs give "a=1 b=2" and an empty list gives an empty string.
  return string_of_list(
      ListFmt{"", "", " "},
      [](const std::pair<std::string, std::string>& p) { return p.first + "=" + p.second; }, items);
}

}  // namespace kit::utils
