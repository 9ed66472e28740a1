#include <gtest/gtest.h>

#include <thread>

#include "loopback/HttpServer.h"
#include "loopback/TempFolder.h"
#include "tests/programs/ProgramEngine.h"
#include "tests/support/Process.h"

namespace norvane::tests {
namespace {

using namespace loopback;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(HistoryProgram, ShowsWhatBecameOfMonitors) {
  const TempFolder folder;
  HttpServer server;
  server.Set("/", HttpServer::Reply("hello"));
  const Engine engine(folder);
  engine.Ctl({"add", "WebMonitor Of good", "WebMonitor Of bad", "WebMonitor Of \"new\", unused"});
  engine.Ctl({"set", "good", "Monitor_Parameter", server.Url("/")});
  engine.Ctl({"set", "bad", "Monitor_Parameter", "http://me:sesame@" + server.Url("/none").substr(7)});
  engine.Ctl({"set", "good", "bad", "Monitor_InterVal (s)", "1"});
  engine.Ctl({"set", "good", "bad", "Monitor_FailTimes", "1"});
  engine.Ctl({"set", "bad", "Monitor_Notify Mode", "SMTP://user:sesame@mail.test;me@x.test"});
  engine.Ctl({"set", "bad", "Monitor_Notify Pager", "ops@x.test"});
  engine.Ctl({"start", "good", "bad"});
  const auto hasReported = [&] {
    const auto report = engine.Ctl({"report", "--json"}).out;
    return Has(report, "\"WebMonitor Of bad\",\"Uptime\":\"0.000 %\"") &&
           Has(report, "\"WebMonitor Of good\",\"Uptime\":\"100.000 %\"");
  };
  while (!hasReported())
    std::this_thread::yield();
  struct Row {
    Arguments arguments;
    int code;
    std::string says, saysNot = "sesame";
  };
  const Row rows[] = {
      {{"show", "good"}, 0, "State       good\n", "Outages"},
      {{"show", "good"}, 0, "Uptime30d   100.000 %\n"},
      {{"show", "bad"}, 0, " by mail through mail.test\n"},
      {{"show", "bad"}, 0, "Reason      HTTP status 404\n"},
      {{"show", "bad", "--json"}, 0, "\"Outages30d\":[{\"Since\":\"20"},
      {{"show", "*", "--json"}, 0, "\"Uptime24h\":\"\",\"Uptime7d\":\"\",\"Uptime30d\":\"\""},
      {{"history", "bad"}, 0, "\nOutages\nSince "},
      {{"history", "bad", "--since", "2h", "--step", "1h", "--json"},
       0,
       "\"StepSeconds\":3600,\"Points\":[{"},
      {{"history", "good", "--csv"}, 0, "Time,Checks,Failures,MeanMs,"},
      {{"history", "unused"}, 4, "no such monitor"},
      {{"history", "\"new\", unused"}, 0, "nothing was checked in this time\n"},
      {{"history", "good", "--since", "soon"}, 2, "neither a time"},
      {{"history", "good", "--since", "2026-13-01"}, 2, "neither a time"},
      {{"history", "good", "--step", "0"}, 2, "invalid time"},
      {{"metrics"}, 0, "\nnorvane_monitor_up{monitor=\"WebMonitor Of bad\",type=\"WebMonitor\"} 0\n"},
      {{"metrics"},
       0,
       "\n# TYPE norvane_checks_total counter\nnorvane_checks_total ",
       "norvane_checks_total 0\n"},
      {{"metrics", "*new*"},
       0,
       "norvane_monitor_running{monitor=\"WebMonitor Of \\\"new\\\", unused\",type=\"WebMonitor\"} 0\n",
       "norvane_monitor_up{"},
      {{"report", "--csv"}, 0, "\r\n\"WebMonitor Of \"\"new\"\", unused\",,0,0,0,"},
      {{"report", "go*"}, 0, "WebMonitor Of good", "bad"},
      {{"report", "--json", "--since", "7d"}, 0, "[{\"Name\":\"WebMonitor Of bad\",\"Uptime\":\"0.000 %\""},
      {{"remove", "bad"}, 0, ""},
      {{"history", "WebMonitor Of bad"}, 0, "\nOutages\n"},
      {{"history", "WebMonitor Of never"}, 4, "no history of WebMonitor Of never"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.arguments));
    const auto finished = engine.Ctl(row.arguments);
    EXPECT_EQ(finished.code, row.code) << finished.err;
    EXPECT_TRUE(Has(finished.out + finished.err, row.says)) << finished.out << finished.err;
    EXPECT_FALSE(Has(finished.out, row.saysNot)) << finished.out;
  }
}

}  // namespace
}  // namespace norvane::tests
