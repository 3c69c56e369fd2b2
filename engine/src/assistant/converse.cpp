// The conversation loop of one question.
#include <algorithm>
#include <string>
#include <utility>
#include <variant>

#include "assistant/context.h"
#include "text/unicode.h"

namespace assistant {

// Runs one question to its end. The messages start with the README instructions and the question,
// and each unfinished round adds the model's reply and either the read's result or a refusal. A
// failure of validate_current or of the turn ends the question; a failed read does not.
Result<Answer> ContextData::converse(const std::string& question, documents::Index& index,
                                     const Turn& turn, const Read& read) {
  Json messages = Json::array();
  messages.push_back(Json{{"deeper_readmes_deferred", deferred},
                          {"readme_instructions", to_json(initial())}});
  messages.push_back(Json{{"question", question}});
  for (int call = 0;;) {
    TRY(validate_current(index));
    const std::string conversation = json_text(messages);
    if (conversation.size() > conversation_limit) return fail(std::string(too_large));
    const std::string reply = TRY(turn(conversation));
    Result<Request> request = read_request(text::trim(reply));
    std::optional<Json> outcome;
    if (request) {
      if (const auto* answer = std::get_if<request::Answer>(&*request)) {
        // An answer without citations passes, since all_of is true for an empty list; one unknown
        // id sends the answer down the refusal path below.
        const bool supplied = std::all_of(
            answer->citations.begin(), answer->citations.end(),
            [&](const std::string& id) {
              return std::any_of(sources.begin(), sources.end(),
                                 [&](const Source& source) { return source.id == id; });
            });
        if (supplied) {
          Answer result{answer->text, {}, readmes_sent(), refusals};
          // Walking the sources rather than the citations keeps their order and drops repeats:
          // with sources 1, 2, 3, citing 3, 1, 3 returns 1 and 3.
          for (const Source& source : sources) {
            if (std::find(answer->citations.begin(), answer->citations.end(),
                          source.id) != answer->citations.end()) {
              result.sources.push_back(source);
            }
          }
          return result;
        }
      } else if (Result<Json> result = read(*this, *request)) {
        outcome = std::move(*result);
      }
    }
    messages.push_back(Json{{"assistant", reply}});
    messages.push_back(outcome ? std::move(*outcome)
                               : Json{{"refused", std::string(refused_message)}});
    // Reached after a round without an accepted answer, so an answer in the last allowed round
    // still returns.
    if (++call == round_limit) return fail(std::string(six_rounds));
  }
}

}  // namespace assistant
