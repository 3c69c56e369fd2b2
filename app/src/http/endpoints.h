// Where the program's outside services are and how it reaches them: the
// HTTPS origins of the program's own book library and update server, of
// eBible, CrossWire and Sefaria, and of the two chat APIs; which
// certificate authorities it trusts; and, for tests only, which host names
// are served on this machine's loopback address.
//
// The program's own values are build settings (built_in()); nothing changes
// them while it runs. The application takes them from its options
// (shell::Application::Options::endpoints), which the program's main never
// sets, so only a test or the interface test host can point the program at
// a stand-in server.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace http {

struct Endpoints {
  // Origins: "https://" and a host name, without a path or a final "/".
  std::string books;      // the program's own book library ("/library" under it)
  std::string updates;    // the update server
  std::string ebible;     // eBible's translations
  std::string crosswire;  // the CrossWire SWORD repository
  std::string sefaria;    // Sefaria's library
  std::string anthropic;  // the Anthropic API
  std::string openai;     // the OpenAI API

  // The certificate authorities whose certificates are trusted: none for
  // the system's store, else the roots in this one PEM file and no others.
  std::optional<std::filesystem::path> trust;

  // Host names whose HTTPS connections (port 443) go to this port on
  // 127.0.0.1 instead of the addresses the name resolves to; the name is
  // still the one the server's certificate must carry. When any is given,
  // every other host name is sent to 127.0.0.1 too, to a port where nothing
  // listens, so that nothing leaves the machine. Empty in the program.
  std::map<std::string, std::uint16_t> loopback;

  // The program's own values, set when it was built.
  static Endpoints built_in();
};

}  // namespace http
