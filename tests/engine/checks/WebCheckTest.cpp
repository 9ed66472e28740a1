#include <gtest/gtest.h>

#include <thread>

#include "loopback/HttpServer.h"
#include "loopback/TempFolder.h"
#include "tests/engine/WorkerFixture.h"

namespace norvane::engine {
namespace {

using loopback::HttpServer;
using std::chrono::milliseconds;
using tests::OpenDescriptors;
using tests::WebTarget;
using tests::WorkerFixture;

TEST(WebCheck, TellsWhyAPageIsBad) {
  using Script = HttpServer::Script;
  using End = HttpServer::End;
  const loopback::RefusingPort refusing;
  const loopback::StalledPort stalled;
  const auto at = [](int port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; };
  const std::string ok = "HTTP/1.1 200 OK\r\n", late = "no answer within 1 s ";
  const auto noUrl = "invalid URL", scheme = "not an http or https URL";
  const auto toScheme = "redirect to a scheme other than http or https";
  const auto tooLarge = "page larger than 16 MiB", longHeader = "reply header too long";
  const auto falseChunks = "connection broken: Illegal or missing hexadecimal sequence in chunked-encoding";
  const auto chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
  const auto smallPieces = "the page comes in pieces of less than 64 bytes";
  const auto extensions = "more than 64 KiB of chunk extensions";
  std::string manyLines;
  for (int i = 0; i < 3000; ++i)
    manyLines += "X:\r\n";
  HttpServer server;
  server.Set("/page", HttpServer::Reply("The page", "text/html; charset=utf-8"));
  for (int i = 1; i <= 6; ++i)
    server.Set("/hop" + std::to_string(i),
               HttpServer::Redirect(i == 1 ? "/page" : "/hop" + std::to_string(i - 1)));

  struct Page {
    const char* name;
    Script script;
    std::string reason;
    const char* flag = "";
  };
  const Page pages[] = {
      {"string decoded", HttpServer::Reply("gr\xfc\xdf", "text/html; charset=iso-8859-1"), "Ok",
       "STR:gr\xc3\xbc\xc3\x9f"},
      {"large", HttpServer::Reply(std::string(1 << 20, 'x') + "gr\xfc\xdf", "text/html; charset=iso-8859-1"),
       "Ok", "STR:xgr\xc3\xbc\xc3\x9f"},
      {"large of a wrong size", HttpServer::Reply(std::string(1 << 20, 'x')), "size 1048576, expected 9",
       "SIZE:9"},
      {"wrong size", HttpServer::Reply("The page"), "size 8, expected 9", "SIZE:9"},
      {"empty", HttpServer::Reply(""), "Ok", "SIZE:0"},
      {"sum of chunks", {chunked + "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"}, "Ok", "SUM:495"},
      {"without a length", {"HTTP/1.0 200 OK\r\n\r\nno length"}, "Ok", "STR:no length"},
      {"slow but in time", {ok + "Content-Length: 3\r\n\r\nabc", "", milliseconds(1)}, "Ok", "SIZE:3"},
      {"server error", HttpServer::Reply("", "text/html", "503 Service Unavailable"), "HTTP status 503"},
      {"silent", {"", "", {}, End::Silence}, late + "(waiting for the reply)"},
      {"stuck", {ok + "Content-Length: 9\r\n\r\nabc", "", {}, End::Silence}, late + "(receiving the page)"},
      {"drop by drop", {ok + "\r\n", "a", milliseconds(50)}, late + "(receiving the page)"},
      {"cut off", {ok + "Content-Length: 9\r\n\r\nabc"}, "connection closed before the end of the page"},
      {"cut off in its header", {ok + "X-Header: "}, "connection closed before the end of the page"},
      {"closed", {""}, "connection closed without a reply"},
      {"reset", {"", "", {}, End::Reset}, "connection reset by the server"},
      {"endless page", {ok + "\r\n", std::string(65536, 'x')}, tooLarge},
      {"announced too large", {ok + "Content-Length: 99999999999\r\n\r\n"}, tooLarge},
      {"endless headers", {ok, "X-Header: again\r\n"}, longHeader},
      {"endless header line", {ok + "X-Header: ", std::string(4096, 'x')}, longHeader},
      {"endless trailer", {chunked + "0\r\nX-T: ", std::string(4096, 'x')}, longHeader},
      {"header of many lines", {ok + manyLines + "\r\n"}, longHeader},
      {"trailer of many lines", {chunked + "0\r\n" + manyLines + "\r\n"}, longHeader},
      {"endless interim replies", {"", "HTTP/1.1 100 Continue\r\n\r\n"}, longHeader},
      {"false chunks", {chunked + "zz\r\n"}, falseChunks},
      {"chunks of a byte", {chunked, "1\r\nx\r\n"}, smallPieces},
      {"chunk with an extension", {chunked + "3;a=" + std::string(9000, 'x') + "\r\nabc\r\n0\r\n\r\n"}, "Ok"},
      {"endless chunk extension", {chunked + "1;", std::string(4096, 'x')}, extensions},
      {"chunks with extensions", {chunked, "1;" + std::string(4096, 'x') + "\r\nx\r\n"}, extensions},
      {"compressed unasked",
       {ok + "Transfer-Encoding: gzip, chunked\r\n\r\n"},
       "unrequested transfer encoding"},
      {"rubbish", {"\x1b[2Jrubbish\r\n\r\n"}, "the reply is not HTTP"},
      {"redirected", HttpServer::Redirect("/page"), "Ok", "SIZE:8"},
      {"five redirects", HttpServer::Redirect("/hop4"), "Ok"},
      {"six redirects", HttpServer::Redirect("/hop5"), "more than 5 redirects"},
      {"redirect to a file", HttpServer::Redirect("file:///etc/passwd"), toScheme},
      {"redirect to ftp", HttpServer::Redirect("ftp://127.0.0.1/"), toScheme},
      {"redirect to a dead server", HttpServer::Redirect(at(refusing.Port())), "connection refused"},
      {"redirect to no URL", HttpServer::Redirect("http://[broken"), "redirect to an invalid URL"},
      {"redirect to no name", HttpServer::Redirect("http://\xff.test/"), "invalid host name"},
      {"redirect without a place", {"HTTP/1.1 304 Not Modified\r\n\r\n"}, "Ok"},
  };
  HttpServer silentAtOnce({.onConnect = Script{"", "", {}, End::Silence}});
  HttpServer resetAtOnce({.onConnect = Script{"", "", {}, End::Reset}});
  const auto [crumb, crumbs] = loopback::HandshakeCrumbs();
  HttpServer tlsCrumbs({.onConnect = Script{crumb, crumbs}});
  HttpServer endlessTls({.onConnect = Script{"", loopback::HelloRequests()}});
  HttpServer rubbishAtOnce({.onConnect = Script{"\x01\xff\x7f rubbish \r\n\r\n"}});
  struct Row {
    std::string name, url, reason, flag{};
  };
  std::vector<Row> rows = {
      {"by name", server.Url("/page", "localhost"), "Ok"},
      {"blanks around the URL", " " + server.Url("/page") + " ", "Ok"},
      {"not found", server.Url("/none"), "HTTP status 404"},
      {"refused", at(refusing.Port()), "connection refused"},
      {"no connection", at(stalled.Port()), late + "(connecting)"},
      {"silent at once", silentAtOnce.Url("/"), late + "(waiting for the reply)"},
      {"no TLS", "https" + silentAtOnce.Url("/").substr(4), late + "(TLS handshake)"},
      {"endless TLS", "https" + endlessTls.Url("/").substr(4),
       "TLS with 127.0.0.1 failed: excessive message size"},
      {"handshake in crumbs", "https" + tlsCrumbs.Url("/").substr(4),
       "TLS with 127.0.0.1 failed: record too small"},
      {"reset at once", resetAtOnce.Url("/"), "connection reset by the server"},
      {"rubbish at once", rubbishAtOnce.Url("/"), "the reply is not HTTP"},
      {"another scheme", "ftp://127.0.0.1/", scheme},
      {"a file", "file:///etc/passwd", scheme},
      {"no scheme", "127.0.0.1/page", noUrl},
      {"empty", "", noUrl},
      {"line end in the URL", "http://127.0.0.1/\r\nX: y", noUrl},
      {"secret", "http://user:hidden@127.0.0.1:" + std::to_string(refusing.Port()), "connection refused"},
  };
  for (const auto& page : pages) {
    const auto path = "/" + std::to_string(rows.size());
    server.Set(path, page.script);
    rows.push_back({page.name, server.Url(path), page.reason, page.flag});
  }

  WorkerFixture worker;
  ASSERT_TRUE(worker.Check(WebTarget(1, server.Url("/page", "localhost"))).result.IsGood());
  const auto descriptors = OpenDescriptors();
  std::vector<CheckTarget> targets;
  for (const auto& row : rows)
    targets.push_back(WebTarget(1, row.url, row.flag, row.reason.starts_with(late) ? "1" : "20"));
  const auto reports = worker.CheckAll(std::move(targets));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(reports[i].result.reason, rows[i].reason);
    EXPECT_EQ(reports[i].result.IsGood(), rows[i].reason == "Ok");
    EXPECT_LT(reports[i].result.duration, milliseconds(10000));
  }
  // Handles that were used before tell the step of the present transfer.
  EXPECT_EQ(worker.Check(WebTarget(1, silentAtOnce.Url("/"), "", "1")).result.reason,
            late + "(waiting for the reply)");
  // Nor do they tell why an earlier one failed.
  server.Set("/chunks", {ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\n"});
  EXPECT_EQ(worker.Check(WebTarget(1, at(refusing.Port()))).result.reason, "connection refused");
  EXPECT_EQ(worker.Check(WebTarget(1, server.Url("/chunks"))).result.reason, falseChunks);
  EXPECT_EQ(worker.Check(WebTarget(1, at(stalled.Port()), "", "1")).result.reason, late + "(connecting)");
  // The servers notice a little later that they were left; a check's time is enough, some more do no harm.
  for (int tries = 0; tries < 100 && OpenDescriptors() > descriptors; ++tries)
    EXPECT_TRUE(worker.Check(WebTarget(1, server.Url("/page"))).result.IsGood());
  EXPECT_LE(OpenDescriptors(), descriptors);
}

TEST(WebCheck, VerifiesCertificates) {
  const loopback::TempFolder folder;
  const loopback::CertificateAuthority authority;
  WorkerOptions options;
  options.caFile = authority.WriteTo(folder / "ca.pem");
  WorkerFixture worker(options);
  const auto reason = [&](const std::string& url) {
    return worker.Check(WebTarget(1, url, "", "10")).result.reason;
  };
  HttpServer good({.tls = authority.Issue("127.0.0.1")});
  good.Set("/", HttpServer::Reply("secure"));
  good.Set("/crumbs",
           {"HTTP/1.1 200 OK\r\nX: ", std::string(4096, 'x'), {}, HttpServer::End::Close, /*piece=*/1});
  EXPECT_EQ(reason(good.Url("/crumbs")), "TLS broken: record too small");
  HttpServer plain;
  for (const auto& row : tests::CertificateCases(authority)) {
    SCOPED_TRACE(row.name);
    HttpServer server({.tls = row.identity});
    server.Set("/", HttpServer::Reply("secure"));
    EXPECT_EQ(reason(server.Url("/", row.host)), row.reason);
    EXPECT_EQ(reason(good.Url("/")), "Ok") << "after any other";
    plain.Set("/", HttpServer::Redirect(server.Url("/", row.host)));
    EXPECT_EQ(reason(plain.Url("/")), row.reason) << "redirected to it";
  }
  for (const auto& [script, why] :
       {std::pair{"no TLS here\r\n", "wrong version number"}, {"", "connection closed by the server"}}) {
    const HttpServer broken({.onConnect = HttpServer::Script{script}});
    EXPECT_EQ(reason("https" + broken.Url("/").substr(4)), "TLS with 127.0.0.1 failed: " + std::string(why));
  }

  const loopback::CertificateAuthority newcomer;
  static_cast<void>(newcomer.WriteTo(folder / "ca.pem"));
  EXPECT_EQ(reason(good.Url("/")).substr(0, 36), "certificate of 127.0.0.1 not trusted");
  HttpServer renewed({.tls = newcomer.Issue("127.0.0.1")});
  renewed.Set("/", HttpServer::Reply("secure"));
  EXPECT_EQ(reason(renewed.Url("/")), "Ok");
}

TEST(WebCheck, JudgesNoCertificateWithoutAuthorities) {
  const loopback::TempFolder folder;
  const loopback::CertificateAuthority authority;
  HttpServer server({.tls = authority.Issue("127.0.0.1")});
  server.Set("/", HttpServer::Reply("secure"));
  WorkerOptions options;
  options.caFile = folder / "ca.pem";
  options.threads = 1;
  WorkerFixture worker(options);
  const auto check = [&] { return worker.Check(WebTarget(1, server.Url("/"), "", "10")).result; };
  EXPECT_EQ(check().reason, "cannot read the file of trusted certificate authorities");
  EXPECT_EQ(check().outcome, Outcome::NotMade);
  EXPECT_TRUE(worker->Figures().authoritiesUnreadable);
  static_cast<void>(authority.WriteTo(folder / "ca.pem"));
  EXPECT_EQ(check().reason, "Ok");
  EXPECT_FALSE(worker->Figures().authoritiesUnreadable);
}

TEST(WebCheck, AsksAsAPlainClient) {
  HttpServer server;
  server.Set("/", HttpServer::Redirect("/second"));
  server.Set("/second", {"HTTP/1.1 200 OK\r\nSet-Cookie: a=b\r\nContent-Length: 0\r\n\r\n"});
  ::setenv("http_proxy", "http://127.0.0.1:1", 1);
  WorkerFixture worker;
  auto url = server.Url("/");
  url.insert(url.find("127"), "user:secret@");
  EXPECT_TRUE(worker.Check(WebTarget(1, url)).result.IsGood());
  EXPECT_TRUE(worker.Check(WebTarget(1, server.Url("/second"))).result.IsGood());
  ::unsetenv("http_proxy");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) {
    SCOPED_TRACE(request);
    EXPECT_EQ(request.find("GET /"), 0u);
    EXPECT_NE(request.find("\r\nUser-Agent: Norvane\r\n"), std::string::npos);
    EXPECT_NE(request.find("\r\nHost: 127.0.0.1:" + std::to_string(server.Port())), std::string::npos);
    EXPECT_EQ(request.find("Cookie"), std::string::npos);
    EXPECT_EQ(request.find("Accept-Encoding"), std::string::npos);
  }
  EXPECT_NE(requests[0].find("\r\nAuthorization: Basic "), std::string::npos);
  EXPECT_EQ(requests[2].find("Authorization"), std::string::npos);
}

}  // namespace
}  // namespace norvane::engine
