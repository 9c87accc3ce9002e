// Just enough JSON for the conformance fixtures and pelltool info: objects, arrays, strings,
// integers, booleans.
#pragma once
#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pell::test {

// Parses JSON text by recursive descent into a tree of values, each of which carries its kind and
// the member that belongs to it. One position is passed by reference through the nested calls, and
// each call leaves it just behind the value it read. Input must be well formed, because
// punctuation is stepped over and not checked.
struct Json {
  enum Kind { Null, Boolean, Number, String, Array, Object } kind = Null;
  bool boolean = false;
  long long number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> fields;

  // at() throws std::out_of_range for an absent key, so ask has() first when a field is optional.
  const Json& operator[](const std::string& key) const { return fields.at(key); }
  const Json& operator[](std::size_t i) const { return items.at(i); }
  bool has(const std::string& key) const { return fields.count(key) != 0; }

  static Json parse(const std::string& s) {
    std::size_t pos = 0;
    // Reading ends with the first complete value; text after it is not looked at.
    return parseValue(s, pos);
  }

 private:
  static void skip(const std::string& s, std::size_t& pos) {
    while (pos < s.size() && std::isspace(static_cast<unsigned char>(s[pos]))) ++pos;
  }
  static Json parseValue(const std::string& s, std::size_t& pos) {
    skip(s, pos);
    Json v;
    if (s[pos] == '{') {
      v.kind = Object;
      ++pos;
      for (skip(s, pos); s[pos] != '}'; skip(s, pos)) {
        std::string key = parseValue(s, pos).text;
        skip(s, pos);
        ++pos;  // ':'
        v.fields[key] = parseValue(s, pos);
        skip(s, pos);
        if (s[pos] == ',') ++pos;
      }
      ++pos;
    } else if (s[pos] == '[') {
      v.kind = Array;
      ++pos;
      for (skip(s, pos); s[pos] != ']'; skip(s, pos)) {
        v.items.push_back(parseValue(s, pos));
        skip(s, pos);
        if (s[pos] == ',') ++pos;
      }
      ++pos;
    } else if (s[pos] == '"') {
      v.kind = String;
      for (++pos; s[pos] != '"'; ++pos) {
        // Drops the backslash and keeps the next character as it is, so an escaped quote does not
        // end the string.
        if (s[pos] == '\\') ++pos;
        v.text += s[pos];
      }
      ++pos;
    } else if (s.compare(pos, 4, "null") == 0) {
      pos += 4;
    } else if (s.compare(pos, 4, "true") == 0) {
      v.kind = Boolean;
      v.boolean = true;
      pos += 4;
    } else if (s.compare(pos, 5, "false") == 0) {
      v.kind = Boolean;
      pos += 5;
    } else {
      v.kind = Number;
      std::size_t used = 0;
      // stoll stops at the first character that is no digit and reports the length: "12," gives 12
      // and used 2.
      v.number = std::stoll(s.substr(pos), &used);
      pos += used;
    }
    return v;
  }
};

}  // namespace pell::test
