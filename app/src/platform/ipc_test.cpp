/*
 * Checks how calls are answered and how page messages are read and written. The resolver tests
 * gather replies through a callback and compare them once the resolvers are gone. The channel test
 * puts a recording page link where a window would be, so that what a channel sends can be read
 * back as JSON. The message tests feed literal texts to read_page_request and compare the parsed
 * members or, for refused texts, the exact sentence and the number an answer would go to.
 */
#include "platform/ipc.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "platform/page_messages.h"

namespace platform {
namespace {

TEST(Resolver, AnswersOnceAndAnswersWhenDroppedUnanswered) {
  // Shared by the three resolvers below. Each lives in its own block, so its destructor has run
  // before the replies are counted.
  std::vector<Reply> replies;
  {
    Resolver resolver([&](Reply reply) { replies.push_back(std::move(reply)); });
    EXPECT_TRUE(resolver.pending());
    resolver.resolve(Json{{"a", 1}});
    // The first answer wins: this one must add no reply, or the count of three below would be
    // exceeded.
    resolver.reject("too late");
    EXPECT_FALSE(resolver.pending());
  }
  {
    // Nothing answers this one, so leaving the block has to produce the failure found in
    // replies[1].
    Resolver dropped([&](Reply reply) { replies.push_back(std::move(reply)); });
  }
  {
    Resolver first([&](Reply reply) { replies.push_back(std::move(reply)); });
    // The duty to answer moves along with the resolver. If `first` still answered when destroyed,
    // a fourth reply would appear.
    Resolver moved = std::move(first);
    moved.answer(fail(Error("inner").context("outer")));
  }
  // Asserted rather than expected, because the lines below index the vector.
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0], Reply::success(Json{{"a", 1}}));
  EXPECT_EQ(replies[1], Reply::failure(std::string(Resolver::unanswered_sentence)));
  EXPECT_EQ(replies[2], Reply::failure("outer: inner"));
}

TEST(Resolver, MayAnswerFromAnotherThread) {
  std::optional<Reply> reply;
  Resolver resolver([&](Reply given) { reply = std::move(given); });
  // The lambda owns the resolver, so the answer is given on the worker. The join below makes the
  // write to `reply` complete and visible before it is read.
  std::thread worker([resolver = std::move(resolver)]() mutable { resolver.resolve(5); });
  worker.join();
  EXPECT_EQ(reply, Reply::success(5));
}

// Stands in for a window's page and keeps the messages in the order they were sent.
class RecordingPage final : public PageLink {
 public:
  const std::string& label() const override { return label_; }
  void send(Json message) override { sent.push_back(std::move(message)); }
  std::vector<Json> sent;

 private:
  std::string label_ = "main";
};

TEST(Channel, ReadsOnlyTheChannelForm) {
  auto page = std::make_shared<RecordingPage>();
  auto channel = Channel::from_json(page, "orvane-channel:12");
  ASSERT_TRUE(channel.has_value());
  EXPECT_EQ(channel->id(), 12u);
  channel->send(Json{{"stage", "index"}});
  ASSERT_EQ(page->sent.size(), 1u);
  // The channel wraps the message in an envelope with its own number, 12. The extra parentheses
  // keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(
      page->sent[0],
      (Json{{"kind", "channel"}, {"channel", 12}, {"message", {{"stage", "index"}}}}));

  // Near misses of the accepted form: no digits, a letter after the digits, a sign, another
  // prefix, and values that are not text. The sentence shows the value as JSON, so text appears in
  // quotes while 12 and null do not.
  const struct {
    Json value;
    const char* sentence;
  } refused[] = {
      {"orvane-channel:", "the value \"orvane-channel:\" does not name a channel"},
      {"orvane-channel:1x", "the value \"orvane-channel:1x\" does not name a channel"},
      {"orvane-channel:-1", "the value \"orvane-channel:-1\" does not name a channel"},
      {"channel:1", "the value \"channel:1\" does not name a channel"},
      {12, "the value 12 does not name a channel"},
      {nullptr, "the value null does not name a channel"},
      {Json{{"id", 1}}, "the value {\"id\":1} does not name a channel"},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.value.dump());
    const auto read = Channel::from_json(page, row.value);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().text(), row.sentence);
  }
}

TEST(PageMessages, ReadsEveryKindAndRefusesOthers) {
  auto invoke = read_page_request(
      R"({"kind":"invoke","id":3,"cmd":"read_chapter","args":{"chapter":1}})");
  ASSERT_TRUE(invoke.has_value());
  EXPECT_EQ(invoke->kind, PageRequestKind::Invoke);
  EXPECT_EQ(invoke->id, 3u);
  EXPECT_EQ(invoke->name, "read_chapter");
  // std::get throws when the payload holds another alternative, so this also checks that args
  // arrive as JSON and not as bytes.
  EXPECT_EQ(std::get<Json>(invoke->payload), (Json{{"chapter", 1}}));

  // 0 and 255 are the two ends of the accepted range; 256 is among the refused rows below.
  auto bytes = read_page_request(R"({"kind":"invoke","id":4,"cmd":"x","bytes":[0,255]})");
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(std::get<Bytes>(bytes->payload), (Bytes{0, 255}));

  auto listen = read_page_request(
      R"({"kind":"listen","id":5,"event":"notes-close","target":"main"})");
  ASSERT_TRUE(listen.has_value());
  EXPECT_EQ(listen->kind, PageRequestKind::Listen);
  EXPECT_EQ(listen->target, "main");

  // The number is expected only where the text is complete JSON and its id is a whole number of
  // zero or more. The last row does contain id 2, but the text breaks off after "kind":, so the
  // number does not count.
  const struct {
    const char* text;
    std::optional<std::uint64_t> id;  // the number the answer goes to, if any
    const char* sentence;
  } refused[] = {
      {"not json", std::nullopt,
       "The page's message could not be read: parse error at line 1, column 2: syntax "
       "error while parsing value - invalid literal; last read: 'no'"},
      {"[1]", std::nullopt, "The page's message is not a JSON object"},
      {R"({"kind":"invoke","cmd":"x"})", std::nullopt,
       "The page's message has no number"},
      {R"({"kind":"invoke","id":-1,"cmd":"x"})", std::nullopt,
       "The page's message has no number"},
      {R"({"kind":"invoke","id":1})", 1, "The page's message has no cmd"},
      {R"({"kind":"invoke","id":1,"cmd":"x","bytes":[256]})", 1,
       "The page's raw payload is not a list of bytes"},
      {R"({"kind":"shout","id":1})", 1, "The page's message is of an unknown kind"},
      {R"({"id":2,"args":[[[]]],"kind":)", std::nullopt,
       "The page's message could not be read: parse error at line 1, column 30: syntax "
       "error while parsing value - unexpected end of input; expected '[', '{', or a "
       "literal"},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.text);
    const auto read = read_page_request(row.text);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().id, row.id);
    EXPECT_EQ(read.error().error.text(), row.sentence);
  }
}

TEST(PageMessages, InvalidUtf8IsRepairedNotThrown) {
  // The byte 0xFF never occurs in valid UTF-8. It comes out as EF BF BD, the encoding of U+FFFD,
  // and the text around it is unchanged.
  const Json message = reply_message(1, Reply::failure(std::string("bad \xff byte")));
  EXPECT_EQ(
      message_text(message),
      "{\"kind\":\"reply\",\"id\":1,\"ok\":false,\"error\":\"bad \xEF\xBF\xBD byte\"}");
}

}  // namespace
}  // namespace platform
