#include "engine/net/Reason.h"

#include <gtest/gtest.h>

#include "tests/support/Rows.h"

namespace norvane::engine {
namespace {

using tests::Rows;

TEST(Reason, IsFitForALogLine) {
  const Rows<const char*, std::string, std::string> rows = {
      {"plain", "HTTP status 404", "HTTP status 404"},
      {"letters", "gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80", "gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80"},
      {"line ends and escapes", "a\r\nb\x1b[0m\x7f", "a??b?[0m?"},
      {"upper controls", "a\xc2\x85z", "a?z"},
      {"marks of direction", "a\u200e\u200f\u061c\u202a\u202e\u2066\u2069z", "a???????z"},
      {"other marks", "\u00ad\u200b\u200d\u2028\u2029\ufe0f\ufeff\ufff9\U000e0041", "?????????"},
      {"spaces and accents", "\u00a0\u3000e\u0301\u0600", "\u00a0\u3000e\u0301\u0600"},
      {"no UTF-8", "a\xff\xc3z\xe4", "a??z?"},
      {"just fits", std::string(20, 'x'), std::string(20, 'x')},
      {"cut", std::string(21, 'x'), std::string(17, 'x') + "..."},
      {"cut at a character", std::string(16, 'x') + "\xc3\xbc\xc3\xbc\xc3\xbc", std::string(16, 'x') + "..."},
  };
  for (const auto& [name, text, plain] : rows)
    EXPECT_EQ(PlainText(text, 20), plain) << name;
}

TEST(Reason, ShowsNoPasswordOfAnAddress) {
  const Rows<const char*, const char*> rows = {
      {"http://user:secret@host:80/a@b", "http://host:80/a@b"},
      {"https://a@b@host?x@y", "https://host?x@y"},
      {"http://host/p", "http://host/p"},
      {"user:secret@host", "host"},
      {"mail.example.org", "mail.example.org"},
      {"", ""},
      {"://", "://"},
  };
  for (const auto& [target, shown] : rows)
    EXPECT_EQ(WithoutPassword(target), shown) << target;
}

}  // namespace
}  // namespace norvane::engine
