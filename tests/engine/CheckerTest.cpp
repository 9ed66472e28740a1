#include "engine/Checker.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <map>

#include "console/engine/MonitorKeys.h"
#include "tests/engine/CheckerFixture.h"
#include "tests/support/HttpServer.h"
#include "tests/support/TempFolder.h"

namespace norvane::engine {
namespace {

using std::chrono::milliseconds;
using tests::CheckerFixture;
using tests::HttpServer;
using tests::OpenDescriptors;
namespace keys = console::engine::keys;

CheckTarget Target(MonitorId id, const std::string& parameter, const std::string& flag = "",
                   const std::string& timeout = "20") {
  auto attributes = NewMonitorAttributes();
  attributes.Set(keys::Parameter, parameter);
  attributes.Set(keys::SuccessFlag, flag);
  attributes.Set(keys::Timeout, timeout);
  attributes.Set(keys::Interval, "0.5");
  return {id, "WebMonitor Of " + std::to_string(id), std::make_shared<const Attributes>(attributes)};
}

TEST(Checker, TellsWhyAPageIsBad) {
  HttpServer server;
  HttpServer silentAtOnce({.onConnect = HttpServer::Script{"", "", {}, HttpServer::End::Silence}});
  HttpServer resetAtOnce({.onConnect = HttpServer::Script{"", "", {}, HttpServer::End::Reset}});
  HttpServer rubbishAtOnce({.onConnect = HttpServer::Script{"\x01\xff\x7f rubbish \r\n\r\n"}});
  const tests::RefusingPort refusing;
  const tests::StalledPort stalled;
  const auto at = [](int port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; };
  const std::string ok = "HTTP/1.1 200 OK\r\n";

  server.Set("/page", HttpServer::Reply("The page", "text/html; charset=utf-8"));
  server.Set("/latin", HttpServer::Reply("gr\xfc\xdf", "text/html; charset=iso-8859-1"));
  server.Set("/empty", HttpServer::Reply(""));
  server.Set("/a b", HttpServer::Reply("blank"));
  server.Set("/error", HttpServer::Reply("sorry", "text/html", "503 Service Unavailable"));
  server.Set("/chunked", {ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"});
  server.Set("/old", {"HTTP/1.0 200 OK\r\n\r\nno length"});
  server.Set("/dribble", {ok + "Content-Length: 3\r\n\r\nabc", "", milliseconds(1)});
  server.Set("/silent", {"", "", {}, HttpServer::End::Silence});
  server.Set("/stuck", {ok + "Content-Length: 9\r\n\r\nabc", "", {}, HttpServer::End::Silence});
  server.Set("/slow", {ok + "X: y\r\n\r\n", "a", milliseconds(50)});
  server.Set("/short", {ok + "Content-Length: 9\r\n\r\nabc"});
  server.Set("/closed", {""});
  server.Set("/reset", {"", "", {}, HttpServer::End::Reset});
  server.Set("/endless", {ok + "\r\n", std::string(65536, 'x')});
  server.Set("/huge", {ok + "Content-Length: 99999999999\r\n\r\n"});
  server.Set("/headers", {ok, "X-Header: again\r\n"});
  server.Set("/line", {ok + "X-Header: ", std::string(4096, 'x')});
  server.Set("/rubbish", {"\x1b[2Jrubbish\r\n\r\n"});
  server.Set("/to-page", HttpServer::Redirect("/page"));
  server.Set("/loop", HttpServer::Redirect("loop"));
  for (int i = 1; i <= 6; ++i)
    server.Set("/hop" + std::to_string(i),
               HttpServer::Redirect(i == 1 ? "/page" : "/hop" + std::to_string(i - 1)));
  server.Set("/to-file", HttpServer::Redirect("file:///etc/passwd"));
  server.Set("/to-ftp", HttpServer::Redirect("ftp://127.0.0.1/"));
  server.Set("/to-refused", HttpServer::Redirect(at(refusing.Port())));
  server.Set("/to-nowhere", HttpServer::Redirect("http://[broken"));
  server.Set("/no-location", {"HTTP/1.1 304 Not Modified\r\n\r\n"});

  struct Row {
    const char* name;
    std::string url;
    std::string flag;
    std::string reason;
    std::string timeout = "20";
  };
  const Row rows[] = {
      {"page", server.Url("/page"), "", "Ok"},
      {"by name", server.Url("/page", "localhost"), "", "Ok"},
      {"string found", server.Url("/page"), "str:page", "Ok"},
      {"string in other capitals", server.Url("/page"), "STR:Page", "string not found in the page"},
      {"string decoded", server.Url("/latin"), "STR:gr\xc3\xbc\xc3\x9f", "Ok"},
      {"size", server.Url("/page"), "SIZE:8", "Ok"},
      {"size of a one-byte set", server.Url("/latin"), "SIZE:4", "Ok"},
      {"wrong size", server.Url("/page"), "SIZE:9", "size 8, expected 9"},
      {"sum", server.Url("/chunked"), "SUM:495", "Ok"},
      {"empty page", server.Url("/empty"), "SIZE:0", "Ok"},
      {"blank in the path", server.Url("/a%20b"), "", "HTTP status 404"},
      {"without a length", server.Url("/old"), "STR:no length", "Ok"},
      {"slow but in time", server.Url("/dribble"), "SIZE:3", "Ok"},
      {"not found", server.Url("/none"), "", "HTTP status 404"},
      {"server error", server.Url("/error"), "", "HTTP status 503"},
      {"refused", at(refusing.Port()), "", "connection refused"},
      {"no connection", at(stalled.Port()), "", "no answer within 0.3 s (connecting)", "0.3"},
      {"silent from the start", silentAtOnce.Url("/"), "", "no answer within 0.3 s (waiting for the reply)",
       "0.3"},
      {"silent", server.Url("/silent"), "", "no answer within 0.3 s (waiting for the reply)", "0.3"},
      {"stuck", server.Url("/stuck"), "", "no answer within 0.3 s (receiving the page)", "0.3"},
      {"drop by drop", server.Url("/slow"), "", "no answer within 0.5 s (receiving the page)", "0.5"},
      {"no TLS there", "https" + silentAtOnce.Url("/").substr(4), "",
       "no answer within 0.3 s (securing the connection)", "0.3"},
      {"cut off", server.Url("/short"), "", "page broken off before its end"},
      {"closed", server.Url("/closed"), "", "connection closed without a reply"},
      {"reset", server.Url("/reset"), "", "connection reset by the server"},
      {"reset at once", resetAtOnce.Url("/"), "", "connection reset by the server"},
      {"endless page", server.Url("/endless"), "", "page larger than 16 MiB"},
      {"announced too large", server.Url("/huge"), "", "page larger than 16 MiB"},
      {"endless headers", server.Url("/headers"), "", "reply header too long"},
      {"endless header line", server.Url("/line"), "", "reply header too long"},
      {"rubbish", server.Url("/rubbish"), "", "the reply is not HTTP"},
      {"rubbish at once", rubbishAtOnce.Url("/"), "", "the reply is not HTTP"},
      {"redirected", server.Url("/to-page"), "SIZE:8", "Ok"},
      {"five redirects", server.Url("/hop5"), "", "Ok"},
      {"six redirects", server.Url("/hop6"), "", "more than 5 redirects"},
      {"redirect loop", server.Url("/loop"), "", "more than 5 redirects"},
      {"redirect to a file", server.Url("/to-file"), "", "redirect to a scheme other than http or https"},
      {"redirect to ftp", server.Url("/to-ftp"), "", "redirect to a scheme other than http or https"},
      {"redirect to a dead server", server.Url("/to-refused"), "", "connection refused"},
      {"redirect to no URL", server.Url("/to-nowhere"), "", "redirect to something that is not a valid URL"},
      {"redirect without a place", server.Url("/no-location"), "", "Ok"},
      {"another scheme", "ftp://127.0.0.1/", "", "not a URL of http or https"},
      {"a file", "file:///etc/passwd", "", "not a URL of http or https"},
      {"no scheme", "127.0.0.1/page", "", "not a valid URL"},
      {"empty", "", "", "not a valid URL"},
      {"line end in the URL", "http://127.0.0.1/\r\nX: y", "", "not a valid URL"},
      {"secret", "http://user:hidden@127.0.0.1:" + std::to_string(refusing.Port()), "", "connection refused"},
  };

  CheckerFixture checker;
  ASSERT_TRUE(checker.Check(Target(1, server.Url("/page", "localhost"))).result.good);
  const auto descriptors = OpenDescriptors();
  std::vector<CheckTarget> targets;
  for (const auto& row : rows)
    targets.push_back(Target(1, row.url, row.flag, row.timeout));
  const auto reports = checker.CheckAll(std::move(targets));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto& row = rows[i];
    SCOPED_TRACE(row.name);
    const auto& result = reports[i].result;
    EXPECT_EQ(result.reason, row.reason);
    EXPECT_EQ(result.good, row.reason == "Ok");
    EXPECT_LT(result.duration, milliseconds(10000));
  }
  // Handles that were used before tell the step of the present transfer.
  EXPECT_EQ(checker.Check(Target(1, silentAtOnce.Url("/"), "", "0.2")).result.reason,
            "no answer within 0.2 s (waiting for the reply)");
  EXPECT_EQ(checker.Check(Target(1, at(stalled.Port()), "", "0.2")).result.reason,
            "no answer within 0.2 s (connecting)");
  // The servers notice a little later that they were left; a check's time is enough, some more do no harm.
  for (int tries = 0; tries < 100 && OpenDescriptors() != descriptors; ++tries)
    EXPECT_TRUE(checker.Check(Target(1, server.Url("/page"))).result.good);
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST(Checker, VerifiesCertificates) {
  const tests::TempFolder folder;
  const tests::CertificateAuthority authority;
  const tests::CertificateAuthority stranger;
  HttpServer good({.tls = authority.Issue("127.0.0.1")});
  HttpServer expired({.tls = authority.Issue("127.0.0.1", -10, -1)});
  HttpServer early({.tls = authority.Issue("127.0.0.1", 1, 10)});
  HttpServer otherName({.tls = authority.Issue("elsewhere.test")});
  HttpServer byName({.tls = authority.Issue("localhost")});
  HttpServer untrusted({.tls = stranger.Issue("127.0.0.1")});
  HttpServer plain;
  HttpServer rubbish({.onConnect = HttpServer::Script{"no TLS here\r\n"}});
  for (auto* server : {&good, &byName})
    server->Set("/", HttpServer::Reply("secure"));
  plain.Set("/", HttpServer::Redirect(expired.Url("/")));

  struct Row {
    const char* name;
    std::string url;
    std::string reason;
  };
  const Row rows[] = {
      {"good", good.Url("/"), "Ok"},
      {"good by name", byName.Url("/", "localhost"), "Ok"},
      {"expired", expired.Url("/"), "certificate of 127.0.0.1 expired"},
      {"not yet valid", early.Url("/"), "certificate of 127.0.0.1 is not yet valid"},
      {"other name", otherName.Url("/"), "certificate of 127.0.0.1 is for another name"},
      {"name's certificate at the address", byName.Url("/"), "certificate of 127.0.0.1 is for another name"},
      {"unknown authority", untrusted.Url("/"),
       "certificate of 127.0.0.1 not trusted: unable to get local issuer certificate"},
      {"good once more", good.Url("/"), "Ok"},
      {"redirect to an expired one", plain.Url("/"), "certificate of 127.0.0.1 expired"},
  };
  CheckerOptions options;
  options.caFile = authority.WriteTo(folder / "ca.pem");
  CheckerFixture checker(options);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(checker.Check(Target(1, row.url, "", "10")).result.reason, row.reason);
  }
  const auto wrongProtocol = checker.Check(Target(1, "https" + rubbish.Url("/").substr(4)));
  EXPECT_EQ(wrongProtocol.result.reason.find("TLS with 127.0.0.1 failed: "), 0u)
      << wrongProtocol.result.reason;

  options.caFile = folder / "none.pem";
  CheckerFixture blind(options);
  EXPECT_EQ(blind.Check(Target(1, good.Url("/"))).result.reason,
            "the file of trusted certificate authorities cannot be read");
}

TEST(Checker, AsksAsAPlainClient) {
  HttpServer server;
  server.Set("/", HttpServer::Redirect("/second"));
  server.Set("/second", {"HTTP/1.1 200 OK\r\nSet-Cookie: a=b\r\nContent-Length: 0\r\n\r\n"});
  ::setenv("http_proxy", "http://127.0.0.1:1", 1);
  CheckerFixture checker;
  auto url = server.Url("/");
  url.insert(url.find("127"), "user:secret@");
  EXPECT_TRUE(checker.Check(Target(1, url)).result.good);
  EXPECT_TRUE(checker.Check(Target(1, server.Url("/second"))).result.good);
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

TEST(Checker, KeepsCheckingUntilStopped) {
  HttpServer server;
  server.Set("/", HttpServer::Reply("x"));
  CheckerFixture checker;
  checker->Start(Target(7, server.Url("/")), milliseconds(0));
  for (int seen = 0; seen < 2 && !checker.GaveUp();)
    for (const auto& report : checker.Next()) {
      EXPECT_EQ(report.id, 7u);
      EXPECT_EQ(report.ticket, 0u);
      EXPECT_TRUE(report.result.good);
      ++seen;
    }
  checker->Update(Target(7, server.Url("/none")));
  for (bool changed = false; !changed && !checker.GaveUp();)
    for (const auto& report : checker.Next())
      changed = report.result.reason == "HTTP status 404";
  checker->Stop(7);
  EXPECT_TRUE(checker->TakeReports().empty());
  EXPECT_TRUE(checker.Check(Target(7, server.Url("/"))).result.good);  // and this one is asked for
}

TEST(Checker, AReportUnderwayIsNotTakenAfterStop) {
  HttpServer server;
  server.Set("/", HttpServer::Reply("x"));
  platform::EventFd event;
  Checker checker({}, event);
  checker.Start(Target(7, server.Url("/")), milliseconds(0));
  pollfd fd{event.Fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&fd, 1, 30000), 1);  // its report waits in the queue
  checker.Stop(7);
  EXPECT_TRUE(checker.TakeReports().empty());
  checker.Start(Target(7, server.Url("/none")), milliseconds(0));
  event.Clear();
  ASSERT_EQ(::poll(&fd, 1, 30000), 1);
  for (const auto& report : checker.TakeReports())
    EXPECT_EQ(report.result.reason, "HTTP status 404");
}

TEST(Checker, WaitingForATurnUsesUpTheTime) {
  HttpServer server;
  server.Set("/silent", {"", "", {}, HttpServer::End::Silence});
  server.Set("/", HttpServer::Reply("x"));
  CheckerOptions options;
  options.maxInFlight = 1;
  CheckerFixture checker(options);
  checker->CheckOnce(Target(1, server.Url("/silent"), "", "0.6"), 1);
  checker->CheckOnce(Target(2, server.Url("/"), "", "0.3"), 2);
  checker->CheckOnce(Target(3, server.Url("/")), 3);
  std::map<std::uint64_t, std::string> reasons;
  while (reasons.size() < 3 && !checker.GaveUp())
    for (const auto& report : checker.Next())
      reasons[report.ticket] = report.result.reason;
  EXPECT_EQ(reasons[1], "no answer within 0.6 s (waiting for the reply)");
  EXPECT_EQ(reasons[2], "no answer within 0.3 s (waiting for this engine's turn, too many in flight)");
  EXPECT_EQ(reasons[3], "Ok");
}

TEST(Checker, HoldsPagesInASharedRoomOnly) {
  HttpServer server;
  server.Set("/fits", HttpServer::Reply(std::string(2000, 'x')));
  server.Set("/large", HttpServer::Reply(std::string(4000, 'x')));
  CheckerOptions options;
  options.maxPageBytes = 3000;
  CheckerFixture checker(options);
  const auto reason = [&](const char* path, const char* flag) {
    return checker.Check(Target(1, server.Url(path), flag)).result.reason;
  };
  const std::string noRoom = "no room for the page beside the others that arrive at this time";
  EXPECT_EQ(reason("/fits", "SIZE:2000"), "Ok");
  EXPECT_EQ(reason("/fits", "SIZE:2000"), "Ok") << "the first page must have given its room back";
  EXPECT_EQ(reason("/large", "SIZE:4000"), noRoom);
  EXPECT_EQ(reason("/large", ""), "Ok") << "a page that nobody looks into needs none";
  EXPECT_EQ(reason("/fits", "SIZE:2000"), "Ok") << "the page that did not fit must have given back its part";
}

TEST(Checker, RemarksOnceOnANumberItCannotUse) {
  HttpServer server;
  server.Set("/", HttpServer::Reply("x"));
  const auto target = [&](const std::string& timeout) { return Target(7, server.Url("/"), "", timeout); };
  CheckerFixture checker;
  std::vector<std::string> remarks;
  const auto collect = [&](std::size_t count) {
    for (remarks.clear(); remarks.size() < count && !checker.GaveUp();)
      for (const auto& report : checker.Next())
        remarks.push_back(report.remark);
  };
  checker->Start(target("so\x1bon"), milliseconds(0));
  collect(2);
  EXPECT_EQ(remarks[0], "Monitor_Timeout (s) is \"so?on\", 30 is used instead");
  EXPECT_EQ(remarks[1], "");
  checker->Update(target("late"));
  collect(2);
  EXPECT_NE((remarks[0] + remarks[1]).find("\"late\""), std::string::npos);
}

TEST(Checker, SaysWhatItCannotCheck) {
  CheckerFixture checker;
  auto target = Target(1, "127.0.0.1");
  target.name = "UnheardOfMonitor Of mail";
  EXPECT_EQ(checker.Check(target).result.reason, "this engine cannot check monitors of this type");
}

TEST(Checker, EndsPromptlyWithChecksInFlight) {
  HttpServer server;
  server.Set("/silent", {"", "", {}, HttpServer::End::Silence});
  const auto began = std::chrono::steady_clock::now();
  {
    CheckerFixture checker;
    for (MonitorId id = 1; id <= 100; ++id)
      checker->Start(Target(id, server.Url("/silent")), milliseconds(0));
    checker.Check(Target(1000, server.Url("/none")));  // the others are on their way
  }
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
}

}  // namespace
}  // namespace norvane::engine
