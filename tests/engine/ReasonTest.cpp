#include "engine/Reason.h"

#include <gtest/gtest.h>

namespace norvane::engine {
namespace {

TEST(Reason, IsFitForALogLine) {
  struct Row {
    const char* name;
    std::string text;
    std::string plain;
  };
  const Row rows[] = {
      {"plain", "HTTP status 404", "HTTP status 404"},
      {"letters", "gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80", "gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80"},
      {"line ends and escapes", "a\r\nb\x1b[0m\x7f", "a??b?[0m?"},
      {"upper controls", "a\xc2\x85z", "a?z"},
      {"no UTF-8", "a\xff\xc3z\xe4", "a??z?"},
      {"just fits", std::string(20, 'x'), std::string(20, 'x')},
      {"cut", std::string(21, 'x'), std::string(17, 'x') + "..."},
      {"cut at a character", std::string(16, 'x') + "\xc3\xbc\xc3\xbc\xc3\xbc", std::string(16, 'x') + "..."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(PlainText(row.text, 20), row.plain);
  }
}

TEST(Reason, ShowsNoPasswordOfAnAddress) {
  struct Row {
    const char* target;
    const char* shown;
  };
  const Row rows[] = {
      {"http://user:secret@host:80/a@b", "http://host:80/a@b"},
      {"https://a@b@host?x@y", "https://host?x@y"},
      {"http://host/p", "http://host/p"},
      {"user:secret@host", "host"},
      {"mail.example.org", "mail.example.org"},
      {"", ""},
      {"://", "://"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(WithoutPassword(row.target), row.shown) << row.target;
}

}  // namespace
}  // namespace norvane::engine
