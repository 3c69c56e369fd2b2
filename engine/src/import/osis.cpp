// OSIS XML Bibles: the work's numbering, title, rights and language from
// the osisText element and the header, then one walk over the document in
// document order that turns container verses (verse elements holding their
// text) and milestone verses (empty start and end markers with the text
// between them, across paragraphs and quotations) into stored markup with
// their notes and headings.
//
// The document is parsed whole into markup::XmlTree, whose nodes lie in one
// array in document order, each knowing where its subtree ends. Every walk
// here is a loop over that array: the parser sets no nesting limit, so a
// recursive walk could run out of stack on a deep document.
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "import/formats.h"
#include "import/helpers.h"
#include "markup/escape.h"
#include "markup/xml_tree.h"
#include "reference/books.h"
#include "text/number.h"
#include "text/unicode.h"
#include "versification/scheme.h"

namespace import {
namespace {

using markup::XmlTree;
using Node = XmlTree::Node;

constexpr std::string_view osis_namespace =
    "http://www.bibletechnologies.net/2003/OSIS/namespace";
constexpr std::string_view xml_namespace = "http://www.w3.org/XML/1998/namespace";
// The speaker of the words of Christ, which are printed red.
constexpr std::string_view christ = "Jesus";

// OSIS book abbreviations that reference::code does not know: those of
// the OSIS standard's book list (the common ones it reads itself).
constexpr std::pair<std::string_view, std::string_view> osis_books[] = {
    {"Song", "SNG"},   {"Ezek", "EZK"},   {"1Cor", "1CO"},  {"2Cor", "2CO"},
    {"1Tim", "1TI"},   {"2Tim", "2TI"},   {"1Pet", "1PE"},  {"2Pet", "2PE"},
    {"1Thess", "1TH"}, {"2Thess", "2TH"}, {"Prov", "PRO"},  {"Nah", "NAM"},
    {"1Macc", "1MA"},  {"2Macc", "2MA"},  {"3Macc", "3MA"}, {"4Macc", "4MA"},
    {"1Esd", "1ES"},   {"2Esd", "2ES"},   {"PrMan", "MAN"}, {"AddEsth", "ESG"},
    {"EsthGr", "ESG"}, {"PrAzar", "S3Y"}, {"EpJer", "LJE"}, {"Ps151", "PS2"},
    {"PssSol", "PSS"}, {"1En", "ENO"},
};

// One OSIS reference, "Gen.1.1" or "Gen.1.1a": book abbreviation, chapter
// and verse joined by dots; later parts are ignored.
Result<reference::VerseRef> osis_ref(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t dot = text.find('.', at);
    parts.push_back(text.substr(at, dot == std::string_view::npos ? dot : dot - at));
    if (dot == std::string_view::npos) break;
    at = dot + 1;
  }
  if (parts.size() < 3)
    return fail(fmt::format("Invalid source verse identity: {}", text));
  std::optional<std::string_view> book = reference::code(parts[0]);
  if (!book) {
    for (const auto& [abbreviation, code] : osis_books)
      if (parts[0] == abbreviation) book = code;
  }
  if (!book) return fail(fmt::format("Unknown source book {}", parts[0]));
  const VerseNumber verse = TRY(verse_number(parts[2]));
  const std::uint32_t chapter = TRY(text::parse_u32(parts[1]));
  return reference::VerseRef{std::string(*book), chapter, verse.start, verse.part};
}

// The document with the questions every walk asks of its nodes.
class Document {
 public:
  explicit Document(const XmlTree& tree) : tree_(tree), nodes_(tree.nodes()) {}

  std::span<const Node> nodes() const { return nodes_; }
  const XmlTree& tree() const { return tree_; }

  // Whether node `i` is the OSIS element `name`: that local name, in no
  // namespace or in the OSIS one.
  bool is(std::uint32_t i, std::string_view name) const {
    const Node& node = nodes_[i];
    return node.kind == XmlTree::Kind::Element && tree_.name(node) == name &&
           is_osis_space(node);
  }
  bool is_osis_space(const Node& node) const {
    const std::string_view space = tree_.space(node);
    return space.empty() || space == osis_namespace;
  }

  std::optional<std::string_view> attribute(std::uint32_t i,
                                            std::string_view name) const {
    return tree_.attribute(nodes_[i], name);
  }
  std::optional<std::string_view> xml_lang(std::uint32_t i) const {
    const Node& node = nodes_[i];
    for (std::uint32_t a = 0; a < node.attribute_count; ++a) {
      const XmlTree::Attribute attribute = tree_.attribute(node, a);
      if (attribute.space == xml_namespace && attribute.name == "lang")
        return attribute.value;
    }
    return std::nullopt;
  }

  // The first OSIS element `name` in [from, to), in document order.
  std::optional<std::uint32_t> first(std::string_view name, std::uint32_t from,
                                     std::uint32_t to) const {
    for (std::uint32_t i = from; i < to; ++i)
      if (is(i, name)) return i;
    return std::nullopt;
  }
  std::optional<std::uint32_t> first(std::string_view name) const {
    return first(name, 0, static_cast<std::uint32_t>(nodes_.size()));
  }

  // The text nodes inside node `i`, concatenated in order.
  std::string text_inside(std::uint32_t i) const {
    std::string out;
    for (std::uint32_t j = i; j < nodes_[i].end; ++j)
      if (nodes_[j].kind == XmlTree::Kind::Text) out += tree_.text(nodes_[j]);
    return out;
  }

 private:
  const XmlTree& tree_;
  std::span<const Node> nodes_;
};

// The numbering the osisText element names, through its refSystem
// attribute, the refSystem of the work it refers to, or its osisRefWork.
void read_versification(const Document& doc, std::uint32_t text, module::Module& module) {
  std::optional<std::string_view> numbering = doc.attribute(text, "refSystem");
  const std::optional<std::string_view> ref_work = doc.attribute(text, "osisRefWork");
  if (!numbering) {
    const std::optional<std::string_view> work_name =
        ref_work ? ref_work : doc.attribute(text, "osisIDWork");
    bool found = false;
    if (work_name) {
      const auto nodes = doc.nodes();
      for (std::uint32_t i = 0; i < nodes.size() && !found; ++i) {
        if (!doc.is(i, "work") || doc.attribute(i, "osisWork") != work_name) continue;
        // The first refSystem among the work's children.
        for (std::uint32_t child = i + 1; child < nodes[i].end;
             child = nodes[child].end) {
          if (!doc.is(child, "refSystem")) continue;
          const std::uint32_t first_child = child + 1;
          if (first_child < nodes[child].end &&
              nodes[first_child].kind == XmlTree::Kind::Text) {
            numbering = doc.tree().text(nodes[first_child]);
            found = true;
          }
          break;
        }
        break;
      }
    }
    if (!found) numbering = ref_work;
  }
  if (!numbering) return;
  if (const auto scheme = versification::source_scheme(*numbering))
    module.metadata.versification = std::string(*scheme);
}

// The header's title and rights. A blank title says nothing: the title
// from the file name stays.
void read_header(const Document& doc, module::Module& module) {
  const auto header = doc.first("header");
  if (!header) return;
  const std::uint32_t end = doc.nodes()[*header].end;
  if (const auto title = doc.first("title", *header, end)) {
    std::string text = doc.text_inside(*title);
    if (!text::trim(text).empty()) module.metadata.title = std::move(text);
  }
  if (const auto rights = doc.first("rights", *header, end))
    module.metadata.licence = doc.text_inside(*rights);
}

// The languages whose script runs from right to left.
bool is_right_to_left(std::string_view language) {
  return language == "he" || language == "ar" || language == "syr";
}

// Builds stored markup from the document's nodes: osis_node of the format.
class MarkupWriter {
 public:
  explicit MarkupWriter(const Document& doc) : doc_(doc) {}

  // Appends the markup of node `index` and everything inside it to `out`;
  // the bodies of the notes met go to `notes`, those of notes inside notes
  // nowhere (their anchors stay in the outer body).
  void write(std::uint32_t index, std::string& out, std::vector<markup::Note>& notes);

  // The first Strong's number left out of a word since the last call.
  std::string take_dropped() { return std::exchange(dropped_, {}); }

 private:
  struct Open {
    std::uint32_t end;        // one past the element's subtree
    std::string_view suffix;  // written when it closes
    bool note = false;
    bool keep = false;        // a note whose body goes to the list given
    std::size_t body_at = 0;  // where a note's body starts in `out`
    std::string marker, kind;
  };

  void open(std::uint32_t i, std::string& out, std::vector<Open>& stack);
  void close(Open& open, std::string& out, std::vector<markup::Note>& notes);
  std::string strong(std::string_view lemma);

  const Document& doc_;
  std::size_t discarding_ = 0;  // open notes inside which bodies are dropped
  std::string dropped_;
};

void MarkupWriter::write(std::uint32_t index, std::string& out,
                         std::vector<markup::Note>& notes) {
  const auto nodes = doc_.nodes();
  const XmlTree& tree = doc_.tree();
  std::vector<Open> stack;
  for (std::uint32_t i = index; i < nodes[index].end;) {
    while (!stack.empty() && stack.back().end <= i) {
      close(stack.back(), out, notes);
      stack.pop_back();
    }
    const Node& node = nodes[i];
    if (node.kind == XmlTree::Kind::Text) out += markup::escape(tree.text(node));
    if (node.kind == XmlTree::Kind::Element) open(i, out, stack);
    ++i;
  }
  while (!stack.empty()) {
    close(stack.back(), out, notes);
    stack.pop_back();
  }
}

std::string MarkupWriter::strong(std::string_view lemma) {
  std::string out;
  for (std::string_view token : text::split_white_space(lemma)) {
    if (!token.starts_with("strong:")) continue;
    token.remove_prefix(7);
    const auto item = strong_item(token);
    if (!item) {
      if (dropped_.empty()) dropped_ = token.empty() ? "strong:" : std::string(token);
      continue;
    }
    if (!out.empty()) out += ' ';
    out += *item;
  }
  return out;
}

void MarkupWriter::open(std::uint32_t i, std::string& out, std::vector<Open>& stack) {
  const Node& node = doc_.nodes()[i];
  Open& element = stack.emplace_back();
  element.end = node.end;
  if (!doc_.is_osis_space(node)) return;
  const std::string_view name = doc_.tree().name(node);
  const auto attribute = [&](std::string_view key) { return doc_.attribute(i, key); };
  const auto wrap = [&](std::string_view start, std::string_view end) {
    out += start;
    element.suffix = end;
  };
  if (name == "note") {
    element.note = true;
    element.keep = discarding_ == 0;
    ++discarding_;
    element.body_at = out.size();
    element.marker = std::string(attribute("n").value_or("+"));
    element.kind = attribute("type") == "crossReference" ? "cross-reference" : "footnote";
  } else if (name == "hi") {
    const auto type = attribute("type");
    if (type == "bold") {
      wrap("<b>", "</b>");
    } else if (type == "small-caps") {
      wrap("<sc>", "</sc>");
    } else {
      wrap("<i>", "</i>");
    }
  } else if (name == "l") {
    wrap("<l>", "</l>");
  } else if (name == "p") {
    wrap("<p>", "</p>");
  } else if (name == "lb") {
    out += "<br/>";
  } else if (name == "q") {
    if (attribute("who") == christ) wrap("<red>", "</red>");
  } else if (name == "w") {
    const std::string_view lemma = attribute("lemma").value_or("");
    out += fmt::format(R"(<w strong="{}" lemma="{}" morph="{}">)",
                       markup::escape(strong(lemma)), markup::escape(lemma),
                       markup::escape(attribute("morph").value_or("")));
    element.suffix = "</w>";
  } else if (name == "title") {
    wrap("<h>", "</h>");
  } else if (name == "foreign") {
    const auto lang = doc_.xml_lang(i);
    out += fmt::format(R"(<foreign lang="{}" dir="{}">)",
                       lang ? markup::escape(*lang) : std::string("und"),
                       lang && is_right_to_left(*lang) ? "rtl" : "ltr");
    element.suffix = "</foreign>";
  } else if (name == "reference") {
    // Chapter 0 is no passage the stored markup can link to: such a
    // reference keeps only its text, as an unreadable one does.
    const auto target = attribute("osisRef");
    if (!target) return;
    const auto ref = osis_ref(*target);
    if (ref && ref->chapter != 0) {
      out +=
          fmt::format(R"(<ref target="{} {}:{}">)", ref->book, ref->chapter, ref->verse);
      element.suffix = "</ref>";
    }
  }
}

void MarkupWriter::close(Open& element, std::string& out,
                         std::vector<markup::Note>& notes) {
  if (!element.note) {
    out += element.suffix;
    return;
  }
  --discarding_;
  std::string body = out.substr(element.body_at);
  out.resize(element.body_at);
  out += fmt::format(R"(<note marker="{}" kind="{}"/>)", markup::escape(element.marker),
                     element.kind);
  if (element.keep)
    notes.push_back(
        {std::move(element.marker), std::move(element.kind), std::move(body)});
}

// The walk over the document: verses, their headings and notes.
class Reading {
 public:
  Reading(const Document& doc, module::Module& module)
      : doc_(doc), module_(module), writer_(doc), flags_(doc.nodes().size(), 0) {
    mark_nodes();
  }

  Result<void> walk(std::uint32_t root);
  Result<void> flush();

 private:
  enum Flag : std::uint8_t {
    holds_verse = 1,   // the subtree holds an OSIS verse or title
    in_paragraph = 2,  // the node or an ancestor is an OSIS p
    red = 4,           // an ancestor up to the nearest verse is a quotation of Christ
  };

  void mark_nodes();
  Result<void> start_verse(std::uint32_t i);
  void heading(std::uint32_t i);
  void text(std::uint32_t i);
  void note_dropped(const reference::VerseRef* at);

  const Document& doc_;
  module::Module& module_;
  MarkupWriter writer_;
  std::vector<std::uint8_t> flags_;
  std::vector<std::string> pending_headings_;
  std::vector<markup::Note> pending_notes_;
  std::optional<module::Verse> verse_;
  bool skipping_verse_ = false;  // the current verse is dropped at its flush
  std::set<reference::VerseRef> seen_;
  std::string dropped_;  // a Strong's number left out before a verse took it
};

// Sets each node's flags in two passes over the array: downwards for what
// an ancestor decides, upwards (from each verse or title to the first
// ancestor already marked) for what a descendant decides.
void Reading::mark_nodes() {
  const auto nodes = doc_.nodes();
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    const Node& node = nodes[i];
    const std::uint8_t above =
        node.parent == XmlTree::no_parent ? 0 : flags_[node.parent];
    std::uint8_t flags = above & in_paragraph;
    if (doc_.is(i, "p")) flags |= in_paragraph;
    // A text is red when its parent's flags say so (text() looks).
    // The search for quotations stops at a verse: a verse is never red.
    const bool quotation = doc_.is(i, "q") && doc_.attribute(i, "who") == christ;
    if (!doc_.is(i, "verse") && ((above & red) || quotation)) flags |= red;
    flags_[i] = flags;
  }
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    if (!doc_.is(i, "verse") && !doc_.is(i, "title")) continue;
    for (std::uint32_t j = i; j != XmlTree::no_parent && !(flags_[j] & holds_verse);
         j = nodes[j].parent)
      flags_[j] |= holds_verse;
  }
}

Result<void> Reading::flush() {
  if (!verse_) return {};
  module::Verse verse = std::move(*verse_);
  verse_.reset();
  if (std::exchange(skipping_verse_, false)) return {};
  if (!seen_.insert(verse.reference).second) {
    const reference::VerseRef& ref = verse.reference;
    return fail(fmt::format("verse {} {}:{}{} appears more than once", ref.book,
                            ref.chapter, ref.verse, ref.part));
  }
  module_.verses.push_back(std::move(verse));
  return {};
}

Result<void> Reading::start_verse(std::uint32_t i) {
  std::optional<std::string_view> identity = doc_.attribute(i, "osisID");
  if (!identity) identity = doc_.attribute(i, "sID");
  if (!identity) return fail("Verse has no identity");
  TRY(flush());
  const std::vector<std::string_view> tokens = text::split_white_space(*identity);
  if (tokens.empty()) return fail("Verse has no identity");
  reference::VerseRef first = TRY(osis_ref(tokens.front()));
  const reference::VerseRef last = TRY(osis_ref(tokens.back()));
  if (first.book != last.book || first.chapter != last.chapter)
    return fail("Cross-chapter joined source verse unsupported");

  verse_.emplace();
  if (first.chapter == 0) {
    // Chapter 0 is no place of scripture: the verse is read and dropped.
    warn(module_,
         fmt::format("Source chapter 0 in {} is not scripture; chapter 0 skipped",
                     first.book));
    skipping_verse_ = true;
    return {};
  }
  module_.add_book(first.book, reference::name(first.book));
  module::Verse& verse = *verse_;
  verse.reference = std::move(first);
  verse.end_verse = last.verse;
  verse.paragraph = (flags_[i] & in_paragraph) != 0;
  verse.notes = std::exchange(pending_notes_, {});
  verse.headings = std::exchange(pending_headings_, {});
  if (!dropped_.empty()) warn_dropped_strong(module_, dropped_, verse.reference);
  return {};
}

void Reading::note_dropped(const reference::VerseRef* at) {
  std::string item = writer_.take_dropped();
  if (item.empty() || !dropped_.empty()) return;
  if (at) {
    warn_dropped_strong(module_, item, *at);
  } else {
    dropped_ = std::move(item);  // named with the verse that takes the heading
  }
}

void Reading::heading(std::uint32_t i) {
  const auto nodes = doc_.nodes();
  std::string markup;
  std::vector<markup::Note> notes;
  for (std::uint32_t child = i + 1; child < nodes[i].end; child = nodes[child].end)
    writer_.write(child, markup, notes);
  if (verse_) {
    note_dropped(&verse_->reference);
    verse_->headings.push_back(std::move(markup));
    std::ranges::move(notes, std::back_inserter(verse_->notes));
  } else {
    note_dropped(nullptr);
    pending_headings_.push_back(std::move(markup));
    std::ranges::move(notes, std::back_inserter(pending_notes_));
  }
}

void Reading::text(std::uint32_t i) {
  std::string markup;
  writer_.write(i, markup, verse_->notes);
  note_dropped(&verse_->reference);
  // Nested quotations of Christ colour a text once.
  const std::uint32_t parent = doc_.nodes()[i].parent;
  if (parent != XmlTree::no_parent && (flags_[parent] & red) != 0) {
    verse_->markup += "<red>";
    verse_->markup += markup;
    verse_->markup += "</red>";
  } else {
    verse_->markup += markup;
  }
}

Result<void> Reading::walk(std::uint32_t root) {
  const auto nodes = doc_.nodes();
  std::vector<std::uint32_t> container_ends;  // of the open container verses
  for (std::uint32_t i = root; i < nodes[root].end;) {
    while (!container_ends.empty() && container_ends.back() <= i) {
      container_ends.pop_back();
      TRY(flush());
    }
    const Node& node = nodes[i];
    if (doc_.is(i, "header")) {
      // Read for the metadata already; its titles head no verse.
      i = node.end;
    } else if (doc_.is(i, "verse")) {
      if (doc_.attribute(i, "eID")) {
        TRY(flush());
        i = node.end;
        continue;
      }
      TRY(start_verse(i));
      if (!doc_.attribute(i, "sID")) container_ends.push_back(node.end);
      ++i;
    } else if (doc_.is(i, "title")) {
      heading(i);
      i = node.end;
    } else if (doc_.is(i, "note")) {
      if (verse_) {
        writer_.write(i, verse_->markup, verse_->notes);
        note_dropped(&verse_->reference);
      }
      i = node.end;
    } else if (flags_[i] & holds_verse) {
      if (verse_ && (doc_.is(i, "p") || doc_.is(i, "l"))) verse_->markup += "<br/>";
      ++i;
    } else {
      if (verse_) text(i);
      i = node.end;
    }
  }
  while (!container_ends.empty()) {
    container_ends.pop_back();
    TRY(flush());
  }
  return {};
}

}  // namespace

Result<void> osis(std::string_view text, module::Module& module) {
  const XmlTree tree = TRY(markup::parse_document(text));
  const Document doc(tree);
  if (!doc.first("osis")) {
    return fail("Source is not an Open Scripture Information Standard document");
  }

  const auto osis_text = doc.first("osisText");
  if (osis_text) read_versification(doc, *osis_text, module);
  read_header(doc, module);
  if (osis_text) {
    if (const auto lang = doc.xml_lang(*osis_text)) {
      set_language(module, *lang);
      const std::string_view first_subtag = lang->substr(0, lang->find('-'));
      if (is_right_to_left(first_subtag)) module.metadata.direction = "rtl";
    }
  }
  module.metadata.source += " (Open Scripture Information Standard)";

  const std::size_t before = module.verses.size();
  const auto nodes = doc.nodes();
  const auto root = std::ranges::find_if(nodes, [](const Node& node) {
    return node.kind == XmlTree::Kind::Element && node.parent == XmlTree::no_parent;
  });
  Reading reading(doc, module);
  if (root != nodes.end())
    TRY(reading.walk(static_cast<std::uint32_t>(root - nodes.begin())));
  TRY(reading.flush());
  if (module.verses.size() == before) return fail("No source verses");
  return {};
}

}  // namespace import
