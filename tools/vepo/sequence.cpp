/*
 * Turns file patterns into sorted lists of existing files, and numbered output names into one file
 * name per frame. A pattern's last path component is compiled into a list of items, and each entry
 * of its folder is matched against them; the folder part is taken literally. Output names take the
 * other path: they are split once around their number field, then put together again for each
 * number. Malformed patterns and names end in a usage error.
 */
#include "sequence.hpp"

#include <algorithm>
#include <bitset>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "failure.hpp"

namespace cli {

namespace {

namespace fs = std::filesystem;

bool has_wildcard(const std::string& text) { return text.find_first_of("*?[") != std::string::npos; }

// The file-name part of a pattern, compiled: one item per character to match or run to skip.
class NamePattern {
 public:
  // A plain character becomes a set with one member, so matches() needs no case for literals. A
  // backslash is such a character too: only brackets take the meaning from a wildcard.
  NamePattern(const std::string& text, const std::string& word) {
    for (std::size_t i = 0; i < text.size();) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c == '*') {
        items_.push_back({Kind::run, {}});
        ++i;
      } else if (c == '?') {
        // Matching goes by bytes, so a character that UTF-8 writes in two bytes needs two of
        // these.
        items_.push_back({Kind::one, {}});
        ++i;
      } else if (c == '[') {
        i = parse_set(text, i, word);
      } else {
        Item item{Kind::set, {}};
        item.set.set(c);
        items_.push_back(item);
        ++i;
      }
    }
  }

  bool matches(const std::string& name) const {
    // A leading dot is matched only by a dot written in the pattern, as in the shell.
    if (!name.empty() && name[0] == '.' && !starts_with_dot()) return false;
    // Greedy matching that returns to the last * on a mismatch: linear in the name for each *.
    std::size_t p = 0, n = 0, star = std::string::npos, resume = 0;
    while (n < name.size()) {
      if (p < items_.size() && items_[p].kind == Kind::run) {
        star = p++;
        resume = n;
      } else if (p < items_.size() && (items_[p].kind == Kind::one ||
                                       items_[p].set.test(static_cast<unsigned char>(name[n])))) {
        ++p;
        ++n;
      } else if (star != std::string::npos) {
        // The last * takes one more character and the items after it start over. With a*bc on
        // "abbc", the first b fits but c meets the second b; resume goes from 1 to 2, and bc then
        // fits the rest.
        p = star + 1;
        n = ++resume;
      } else {
        return false;
      }
    }
    while (p < items_.size() && items_[p].kind == Kind::run) ++p;
    // The name is used up, so any item left other than a run had nothing to match.
    return p == items_.size();
  }

 private:
  enum class Kind { set, one, run };
  struct Item {
    Kind kind;
    std::bitset<256> set;  // for Kind::set: the characters it matches
  };

  // "[.]" compiles to the same item as a plain dot and counts as one; "?", "*" and "[.a]" do not.
  bool starts_with_dot() const {
    return !items_.empty() && items_[0].kind == Kind::set && items_[0].set.count() == 1 && items_[0].set.test('.');
  }

  [[noreturn]] static void bad(const std::string& word, const std::string& why) {
    usage_error(word + ": bad pattern: " + why);
  }

  // k must stay within 0 to 255, since the <cctype> functions are undefined for other negative
  // values than EOF. Their answers follow the C locale; blank and digit are fixed here.
  static bool in_class(const std::string& name, unsigned char c, const std::string& word) {
    const int k = c;
    if (name == "alnum") return std::isalnum(k);
    if (name == "alpha") return std::isalpha(k);
    if (name == "blank") return c == ' ' || c == '\t';
    if (name == "cntrl") return std::iscntrl(k);
    if (name == "digit") return c >= '0' && c <= '9';
    if (name == "graph") return std::isgraph(k);
    if (name == "lower") return std::islower(k);
    if (name == "print") return std::isprint(k);
    if (name == "punct") return std::ispunct(k);
    if (name == "space") return std::isspace(k);
    if (name == "upper") return std::isupper(k);
    if (name == "xdigit") return std::isxdigit(k);
    bad(word, "unknown character class [:" + name + ":]");
  }

  // Parses the set that starts at text[open] == '['; returns the index after its ']'.
  std::size_t parse_set(const std::string& text, std::size_t open, const std::string& word) {
    Item item{Kind::set, {}};
    std::size_t i = open + 1;
    const bool negated = i < text.size() && (text[i] == '!' || text[i] == '^');
    if (negated) ++i;
    bool first = true;
    for (;; first = false) {
      if (i >= text.size()) {
        bad(word, "the [ of \"" + text.substr(open) + "\" is not closed (write [[] for a [ itself)");
      }
      const auto c = static_cast<unsigned char>(text[i]);
      // A ] in first place, also after the negation sign, is a member: "[]a]" matches ] or a.
      if (c == ']' && !first) break;
      if (c == '[' && i + 1 < text.size() && text[i + 1] == ':') {
        const std::size_t end = text.find(":]", i + 2);
        if (end == std::string::npos) bad(word, "the class at \"" + text.substr(i) + "\" is not closed by :]");
        const std::string name = text.substr(i + 2, end - i - 2);
        for (int k = 0; k < 256; ++k) {
          if (in_class(name, static_cast<unsigned char>(k), word)) item.set.set(static_cast<std::size_t>(k));
        }
        i = end + 2;
      } else if (i + 2 < text.size() && text[i + 1] == '-' && text[i + 2] != ']') {
        // Reached only when a character other than ] follows the hyphen, so "[a-]" holds a and the
        // hyphen itself.
        const auto last = static_cast<unsigned char>(text[i + 2]);
        if (last < c) bad(word, "the range " + text.substr(i, 3) + " runs backwards");
        // k is wider than a byte, so the loop also ends when last is 255.
        for (unsigned k = c; k <= last; ++k) item.set.set(k);
        i += 3;
      } else {
        item.set.set(c);
        ++i;
      }
    }
    // Flipped only once all members are in, as the negation covers the whole set.
    if (negated) item.set.flip();
    items_.push_back(item);
    return i + 1;
  }

  std::vector<Item> items_;
};

// A number field at text[i] == '%' ("%d", "%04d"): its width, and the index after it; or an
// index of 0 when none starts there.
struct Field {
  std::size_t end = 0, width = 0;
  bool zero = false;
};

// For "%04d" at index 1, end is 5, width 4 and zero true. A found field ends at 2 or later, which
// keeps 0 free to mean none. More than four digits give width 10000, so a long number cannot
// overflow and NumberedName refuses it.
Field field_at(const std::string& text, std::size_t i) {
  Field f;
  std::size_t j = i + 1;
  f.zero = j < text.size() && text[j] == '0';
  std::size_t digits = 0;
  while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
    if (digits++ < 4) f.width = f.width * 10 + static_cast<std::size_t>(text[j] - '0');
    ++j;
  }
  if (j < text.size() && text[j] == 'd') f.end = j + 1;
  if (digits > 4) f.width = 10000;
  return f;
}

}  // namespace

bool is_pattern(const std::string& word) { return has_wildcard(fs::path(word).filename().string()); }

std::vector<std::string> expand_pattern(const std::string& word) {
  const fs::path path(word);
  const std::string folder_part = path.parent_path().string();
  const NamePattern pattern(path.filename().string(), word);
  const fs::path folder = folder_part.empty() ? fs::path(".") : path.parent_path();

  std::error_code ec;
  const fs::file_status status = fs::status(folder, ec);
  if (!fs::is_directory(status)) {
    // Asked only after the folder lookup fails, so an existing folder with [ in its name still
    // works.
    if (has_wildcard(folder_part)) {
      usage_error(word + ": bad pattern: * ? and [ match only in the file name, not in the folder " + folder_part);
    }
    if (ec && status.type() != fs::file_type::not_found) usage_error(word + ": " + folder_part + ": " + ec.message());
    usage_error(word + ": " + (fs::exists(status) ? "not a folder: " : "no such folder: ") + folder_part);
  }

  std::vector<std::string> names;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!pattern.matches(name)) continue;
    std::error_code kind;
    if (it->is_directory(kind)) continue;  // a link to a folder too
    names.push_back(name);
  }
  // An iterator that fails also becomes the end iterator; only ec tells a broken listing from a
  // complete one.
  if (ec) usage_error(word + ": cannot list " + folder.string() + " (" + ec.message() + ")");
  if (names.empty()) usage_error(word + ": no file matches the pattern");
  // Directory order is unspecified, and this order decides the frames. It compares characters, not
  // numbers: "10.png" comes before "9.png".
  std::sort(names.begin(), names.end());
  std::vector<std::string> files;
  files.reserve(names.size());
  for (const std::string& name : names) {
    files.push_back(folder_part.empty() ? name : (path.parent_path() / name).string());
  }
  return files;
}

// "%%d" is a percent sign and a d, not a field. "%4d" does count here, though NumberedName rejects
// it.
bool has_number_field(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') {
      ++i;
    } else if (field_at(text, i).end) {
      return true;
    }
  }
  return false;
}

NumberedName::NumberedName(const std::string& text) {
  constexpr std::size_t kMaxWidth = 32;
  bool found = false;
  std::string* part = &before_;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *part += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '%') {
      *part += '%';
      ++i;
      continue;
    }
    const Field f = field_at(text, i);
    const std::string written = text.substr(i, f.end ? f.end - i : 2);
    // Padding is done with zeros only, so a width without a leading 0 is refused.
    if (!f.end || (f.width > 0 && !f.zero)) {
      usage_error(text + ": bad number field \"" + written + "\" (use %d or %0Nd such as %04d; %% for a percent sign)");
    }
    if (f.width > kMaxWidth) usage_error(text + ": the number field \"" + written + "\" is wider than 32 digits");
    if (found) usage_error(text + ": more than one number field");
    found = true;
    width_ = f.width;
    part = &after_;
    // The loop's own increment then lands on the first character after the field.
    i = f.end - 1;
  }
  if (!found) {
    usage_error(text + ": no number field: in a sequence each -o needs one, %d or %0Nd such as %04d, for a file per "
                       "frame");
  }
}

// The width is a minimum: with %04d, 7 gives 0007 and 12345 stays whole.
std::string NumberedName::name(std::size_t number) const {
  std::string digits = std::to_string(number);
  if (digits.size() < width_) digits.insert(0, width_ - digits.size(), '0');
  return before_ + digits + after_;
}

}  // namespace cli
