/*
 * Writes a module's configuration and entries as one JSON object with a line feed after it,
 * handing the text to a sink in pieces. The append functions add to a single string that the
 * writer owns and report no failure. After each entry the full pieces go to the sink, and the rest
 * follows at the end. A failure of the sink ends the dump at once, with the earlier pieces already
 * delivered.
 */
#include "dump.h"

#include "json/writing.h"

namespace orvane_sword::dump {

namespace {

using ::json::append_string;

constexpr std::size_t buffer_bytes = 8192;

// Collects output and hands it to the sink in pieces of the buffer's size.
// Appending is cheap; only flush can fail, so the writer checks at the end
// of each entry rather than at every character.
class Writer {
 public:
  // Less than one piece stays behind after a flush, so the second half leaves room for the next
  // entry; a longer one makes the string grow.
  explicit Writer(const Sink& sink) : sink_(sink) { buffer_.reserve(2 * buffer_bytes); }

  // The reference stays good across flushes, since they change this same string and never replace
  // it.
  std::string& text() { return buffer_; }

  // Sends whole pieces only: of 20000 bytes, two pieces of 8192 go out and 3616 stay.
  Result<void> flush_full() {
    if (buffer_.size() < buffer_bytes) return {};
    // A view into the buffer, which therefore must not change until the loop is done; the sent
    // bytes are then erased in one move.
    std::string_view pending = buffer_;
    while (pending.size() >= buffer_bytes) {
      TRY(sink_(pending.substr(0, buffer_bytes)));
      pending.remove_prefix(buffer_bytes);
    }
    buffer_.erase(0, buffer_.size() - pending.size());
    return {};
  }

  Result<void> flush_all() {
    TRY(flush_full());
    // Fewer than 8192 bytes are left here, and the sink is not called for an empty rest.
    if (!buffer_.empty()) TRY(sink_(buffer_));
    buffer_.clear();
    return {};
  }

 private:
  // Held by reference, so the sink must outlive the writer.
  const Sink& sink_;
  std::string buffer_;
};

void append_strings(std::string& out, const std::vector<std::string>& list) {
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ',';
    append_string(out, list[i]);
  }
  out += ']';
}

// Declared ahead because a variant's reading is itself markup, which may hold variants again.
void append_markup(std::string& out, const sword_markup::Markup& m);

void append_words(std::string& out, const std::vector<sword_markup::Word>& words) {
  out += '[';
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"text\":";
    append_string(out, words[i].text);
    out += ",\"strongs\":";
    append_strings(out, words[i].strongs);
    out += ",\"morphology\":";
    append_strings(out, words[i].morphology);
    out += '}';
  }
  out += ']';
}

void append_variants(std::string& out,
                     const std::vector<sword_markup::Variant>& variants) {
  out += '[';
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"subtype\":";
    append_string(out, variants[i].subtype);
    out += ",\"raw_markup\":";
    append_string(out, variants[i].raw_markup);
    // The braces are written here because append_markup leaves them out, which lets append_entry
    // place the same members among its own.
    out += ",\"reading\":{";
    append_markup(out, variants[i].reading);
    out += "}}";
  }
  out += ']';
}

// The nine analysis members, without the surrounding braces.
void append_markup(std::string& out, const sword_markup::Markup& m) {
  out += "\"plain_text\":";
  append_string(out, m.plain_text);
  out += ",\"strongs\":";
  append_strings(out, m.strongs);
  out += ",\"footnotes\":";
  append_strings(out, m.footnotes);
  out += ",\"morphology\":";
  append_strings(out, m.morphology);
  out += ",\"headings\":";
  append_strings(out, m.headings);
  out += ",\"red_letter\":";
  append_strings(out, m.red_letter);
  out += ",\"words\":";
  append_words(out, m.words);
  out += ",\"variants\":";
  append_variants(out, m.variants);
  out += ",\"sanitized\":";
  append_string(out, m.sanitized);
}

void append_entry(std::string& out, const Entry& entry) {
  out += "{\"reference\":";
  append_string(out, entry.reference);
  out += ",\"raw_markup\":";
  append_string(out, entry.raw_markup);
  out += ',';
  append_markup(out, entry.markup);
  out += ",\"kind\":";
  append_string(out, entry.kind);
  out += ",\"source_location\":";
  append_string(out, entry.source_location);
  out += '}';
}

}  // namespace

Result<void> write(const conf::Config& config, std::span<const Entry* const> entries,
                   const Sink& sink) {
  Writer writer(sink);
  std::string& out = writer.text();
  out += "{\"metadata\":{\"name\":";
  append_string(out, config.name);
  out += ",\"fields\":{";
  bool first = true;
  for (const auto& [key, values] : config.fields) {
    if (!first) out += ',';
    first = false;
    append_string(out, key);
    out += ':';
    append_strings(out, values);
  }
  out += "}},\"entries\":[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += ',';
    append_entry(out, *entries[i]);
    // Flushing after each entry keeps memory near the size of one entry, however many there are.
    TRY(writer.flush_full());
  }
  out += "]}\n";
  return writer.flush_all();
}

}  // namespace orvane_sword::dump
