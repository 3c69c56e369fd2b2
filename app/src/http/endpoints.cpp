#include "http/endpoints.h"

namespace http {

// The build passes each origin (its settings ORVANE_*_ORIGIN).
Endpoints Endpoints::built_in() {
  return Endpoints{
      .books = ORVANE_BOOKS_ORIGIN,
      .updates = ORVANE_UPDATES_ORIGIN,
      .ebible = ORVANE_EBIBLE_ORIGIN,
      .crosswire = ORVANE_CROSSWIRE_ORIGIN,
      .sefaria = ORVANE_SEFARIA_ORIGIN,
      .anthropic = ORVANE_ANTHROPIC_ORIGIN,
      .openai = ORVANE_OPENAI_ORIGIN,
      .trust = std::nullopt,
      .loopback = {},
  };
}

}  // namespace http
