/*
 * Checks the reader and its helpers against tables of documents and the results expected of them.
 * Pieces feeds a text to a Reader in chunks of a chosen size, and events() writes what comes out
 * as lines, the error and its position included, so that one list of expected lines serves for
 * each chunk size. The attribute and value tests need no Reader: they call Attributes and
 * normalise() on strings directly and compare error sentences in the same way as results.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/xml_pull_internal.h"

namespace import::xml {
namespace {

// Gives a text in pieces of `step` bytes.
class Pieces final : public Input {
 public:
  Pieces(std::string text, std::size_t step) : text_(std::move(text)), step_(step) {}
  Result<bool> read(std::string& out) override {
    // The last step may carry at_ past the end, where append() would throw, so this check must
    // come first. A step of zero would never reach the end.
    if (at_ >= text_.size()) return false;
    out.append(text_, at_, step_);
    at_ += step_;
    return true;
  }

 private:
  std::string text_;
  std::size_t step_;
  std::size_t at_ = 0;
};

// The events of `text` on one line each, adjacent text pieces joined; the
// last line is the error and its position when reading fails.
std::vector<std::string> events(const std::string& text, std::size_t step) {
  Pieces input(text, step);
  Reader reader(input);
  std::vector<std::string> out;
  std::string pending;  // text pieces not yet written
  // Where a long run is cut depends on the chunk size, so pieces are joined until another event or
  // an error comes.
  const auto flush = [&] {
    if (!pending.empty()) out.push_back("text " + std::exchange(pending, {}));
  };
  while (true) {
    const auto event = reader.next();
    if (!event) {
      flush();
      out.push_back(
          fmt::format("error at {}: {}", reader.position(), event.error().text()));
      return out;
    }
    using Kind = Event::Kind;
    switch (event->kind) {
      case Kind::Text:
      case Kind::CData:
        pending += event->content;
        continue;
      default:
        break;
    }
    flush();
    switch (event->kind) {
      case Kind::Start:
        out.push_back(fmt::format("start {} [{}]", event->name, event->content));
        break;
      case Kind::End:
        out.push_back(fmt::format("end {}", event->name));
        break;
      case Kind::Reference:
        out.push_back(fmt::format("reference {}", event->name));
        break;
      case Kind::Declaration:
        out.push_back(fmt::format("declaration [{}]", event->content));
        break;
      case Kind::Doctype:
        out.push_back("doctype");
        // The reader does not move past a doctype, so going on would give the same event without
        // end.
        return out;
      case Kind::Comment:
        out.push_back("comment");
        break;
      case Kind::Instruction:
        out.push_back("instruction");
        break;
      case Kind::Finished:
        out.push_back("finished");
        return out;
      default:
        break;
    }
  }
}

TEST(XmlPull, ReadsEventsWhateverThePieces) {
  // Longer than three pieces of 65536 bytes: in small steps it comes as 3 * 65536 + 3392, while
  // the largest step finds the "<" at once and gives it whole.
  const std::string long_text(200000, 'x');
  // The dashes make the two bytes kept between reads look like the start of "-->".
  const std::string long_comment = "<!--" + std::string(200000, '-') + "-->";
  const struct {
    std::string text;
    std::vector<std::string> events;
  } cases[] = {
      {R"(<?xml version="1.0"?><a b='>' c="1"><e/>t&amp;u&#65;</a>)",
       {R"(declaration [ version="1.0"])", R"(start a [ b='>' c="1"])", "start e []",
        "end e", "text t", "reference amp", "text u", "reference #65", "end a",
        "finished"}},
      {"<a><!-- -- --><?pi x?><![CDATA[<&]]]]><x:b >y</x:b ></a>",
       {"start a []", "comment", "instruction", "text <&]]", "start x:b [ ]", "text y",
        "end x:b", "end a", "finished"}},
      {"<a>" + long_text + "</a>",
       {"start a []", "text " + long_text, "end a", "finished"}},
      {"<a>" + long_comment + "</a>", {"start a []", "comment", "end a", "finished"}},
      {"<!DOCTYPE a><a/>", {"doctype"}},
      {"<a></b>", {"start a []", "error at 3: end tag </b> does not match <a>"}},
      {"</a>", {"error at 0: end tag </a> has no start tag"}},
      {"<a>x & y</a>",
       {"start a []", "text x ", "error at 5: \"&\" begins no reference"}},
      {"<a>&amp</a>", {"start a []", "error at 3: \"&\" begins no reference"}},
      {"<a>text", {"start a []", "text text", "finished"}},
      {"<a b='1", {"error at 0: the input ends inside a tag"}},
      {"<a><!-- open", {"start a []", "error at 3: the input ends inside a comment"}},
      {"<a><![CDATA[x",
       {"start a []", "error at 12: the input ends inside a CDATA section"}},
      {"<!ELEMENT a>", {"error at 0: malformed markup declaration"}},
      {"< a>", {"error at 0: a tag has no valid name"}},
  };
  for (const auto& c : cases) {
    // One byte at a time splits each longer marker between reads; 1 << 20 is 1048576, more than
    // the longest case, so the whole text comes in one read.
    for (const std::size_t step :
         {std::size_t{1}, std::size_t{5}, std::size_t{1} << 20}) {
      // The label is cut short because two of the cases run past 200000 bytes.
      EXPECT_EQ(events(c.text, step), c.events) << c.text.substr(0, 60) << " in " << step;
    }
  }
}

TEST(XmlPull, ReadsAttributesInOrderRefusingRepeats) {
  const struct {
    std::string list;
    std::string read;
  } cases[] = {
      {R"( a="1" b = '2')", "a=1 b=2"},
      {"", ""},
      {R"( a="1" a="2")", "a=1 error: attribute a is given twice"},
      {" a", "error: attribute a has no value"},
      {" a=1", "error: the value of a is not quoted"},
      {R"( a="1)", "error: the value of a is not closed"},
      {R"( a="1"b="2")", "error: no space after the value of a"},
  };
  for (const auto& c : cases) {
    Attributes attributes(c.list);
    std::string read;
    while (true) {
      const auto next = attributes.next();
      if (!next) {
        // Pairs read before the failure stay in the line, so a case also shows how far reading
        // got: a="1"b="2" fails before a is given out.
        read += (read.empty() ? "" : " ") + ("error: " + next.error().text());
        break;
      }
      if (!*next) break;
      if (!read.empty()) read += ' ';
      read += fmt::format("{}={}", (*next)->name, (*next)->raw_value);
    }
    EXPECT_EQ(read, c.read) << c.list;
  }
}

// resolve() is reached through normalise(). Hexadecimal 10FFFF is the highest value accepted and
// 110000 the next above it; 4294967296 is one more than 32 bits hold, so it already fails in the
// number reader.
TEST(XmlPull, ResolvesReferencesAndNormalisesValues) {
  const struct {
    std::string raw;
    std::string value;
  } cases[] = {
      {"a&lt;&gt;&amp;&quot;&apos;", "a<>&\"'"},
      {"&#x41;&#X41;&#65;&#+65;&#x+41;", "AAAAA"},
      {"tab\tline\ncr\r", "tab line cr "},
      {"&#x10FFFF;", "\U0010FFFF"},
      {"&nbsp;", "undefined entity &nbsp;"},
      {"&#;", "invalid character reference &#;: cannot parse integer from empty string"},
      {"&#x110000;", "character reference &#x110000; is not a character"},
      {"&#4294967296;",
       "invalid character reference &#4294967296;: number too large to fit "
       "in target type"},
      {"a & b", "\"&\" begins no reference"},
      {"a < b", "\"<\" inside an attribute value"},
  };
  for (const auto& c : cases) {
    const auto value = normalise(c.raw);
    EXPECT_EQ(value ? *value : value.error().text(), c.value) << c.raw;
  }
}

}  // namespace
}  // namespace import::xml
