/*
 * Rebuilds the program's content security policy around a socket address and puts the result into
 * a page. Both functions fetch the program's policy from context on each call, and with_policy
 * searches for that exact text, so a policy element is rewritten only when it holds the policy
 * character for character.
 */
#include "policy.h"

#include "context/context.h"

namespace test_host {

std::string host_policy(std::string_view socket_origin) {
  const std::string program = context::content_security_policy();
  std::string answer;
  std::size_t start = 0;
  while (start <= program.size()) {
    std::size_t end = program.find("; ", start);
    if (end == std::string::npos) end = program.size();
    std::string directive = program.substr(start, end - start);
    if (directive.starts_with("connect-src "))
      directive = "connect-src " + std::string(socket_origin);
    if (!answer.empty()) answer += "; ";
    answer += directive;
    // Steps over the two characters of the separator. After the last directive, end is
    // program.size(), so start passes the size and the loop ends.
    start = end + 2;
  }
  return answer;
}

Result<std::string> with_policy(std::string page, std::string_view policy) {
  const std::string program = "content=\"" + context::content_security_policy() + "\"";
  const std::size_t element = page.find("http-equiv=\"Content-Security-Policy\"");
  if (element == std::string::npos) return page;
  // The element's attributes may come in any order.
  const std::size_t tag = page.rfind('<', element);
  const std::size_t tag_end = page.find('>', element);
  const std::size_t found =
      tag == std::string::npos ? std::string::npos : page.find(program, tag);
  // A match beyond tag_end belongs to a later part of the page, so it counts as no match.
  if (found == std::string::npos || found > tag_end) {
    return fail("The page's policy element does not carry the program's policy");
  }
  page.replace(found, program.size(), "content=\"" + std::string(policy) + "\"");
  return page;
}

}  // namespace test_host
