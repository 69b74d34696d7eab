// Injected faults: each kind, limited to N calls, matched by route and
// method, set by flag or by the control route.
#include "harness.h"

namespace velquor::devtest {
namespace {

// Tests fault injection. Each fault is posted as JSON to /_control/faults or given as --fault at
// start, and it then shapes the answers to requests whose route and method match it. The case
// table covers each answer kind. A times value limits a fault to that many matching calls, after
// which it drops out of the listing; a fault without times stays until DELETE clears the list.
// Malformed faults are refused with invalid_fault and leave the list unchanged.
constexpr const char* kTargets = "/api/v1/connect/targets";

// Each test gets a fresh signed-in service, so faults do not leak from one test into the next.
class Faults : public SignedInTest {};

TEST_F(Faults, FailureAnswersOfEachKind) {
  struct Case {
    // Holds only the kind-specific fields; the loop adds route and times.
    Json fault;
    int status;
    std::string type_prefix;
    std::function<void(const Reply&)> check;
  };
  const Case cases[] = {
      {{{"kind", "status"}, {"status", 403}, {"code", "x"}, {"message", "y"}},
       403,
       "application/json",
       [](const Reply& r) {
         // A status fault with a code and a message answers exactly that JSON, with the message
         // under error.
         EXPECT_EQ(r.json(), Json({{"code", "x"}, {"error", "y"}}));
       }},
      {{{"kind", "status"}},
       503,
       "application/json",
       [](const Reply& r) {
         // With no status, code or message given, the status kind answers 503 with injected_fault
         // and a non-empty error.
         EXPECT_EQ(r.code(), "injected_fault");
         EXPECT_FALSE(r.json()["error"].get<std::string>().empty());
       }},
      {{{"kind", "html"}},
       502,
       "text/html",
       [](const Reply& r) {
         // Parsing with exceptions off yields a discarded value for non-JSON bytes, and that is
         // what Reply::json returns here.
         EXPECT_TRUE(r.json().is_discarded()) << "not JSON";
         EXPECT_NE(r.body.find("<html>"), std::string::npos);
       }},
      {{{"kind", "numeric_error"}, {"status", 500}, {"code", "x"}},
       500,
       "application/json",
       [](const Reply& r) {
         EXPECT_EQ(r.json()["code"], "x");
         // numeric_error puts a number in the error field, where a string is expected.
         EXPECT_TRUE(r.json()["error"].is_number());
       }},
      {{{"kind", "oversize"}},
       200,
       "application/json",
       [](const Reply& r) {
         // 4u << 20 is 4 MiB; the answer must be larger than that and still parse as one object.
         EXPECT_GT(r.body.size(), 4u << 20);
         EXPECT_TRUE(r.json().is_object()) << "a whole, valid JSON object";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault.dump());
    Json fault = c.fault;
    fault["route"] = kTargets;
    fault["times"] = 1;
    // With times 1 the fault applies to the next matching call only.
    ASSERT_EQ(api().AddFault(fault).status, 200);
    Reply r = api().Get(kTargets);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.content_type.starts_with(c.type_prefix)) << r.content_type;
    c.check(r);
    // The next call is served normally, which also leaves no fault behind for the next case.
    EXPECT_EQ(api().Get(kTargets).status, 200) << "times 1 ends after one call";
  }
}

TEST_F(Faults, CutConnectionEndsTheAnswerEarly) {
  // With no times given, the cut applies to every matching call in this test.
  ASSERT_EQ(api().AddFault({{"route", kTargets}, {"kind", "cut"}}).status, 200);
  std::string received;
  // The content receiver collects whatever bytes arrive before the connection breaks.
  auto r = api().http().Get(kTargets, [&](const char* data, std::size_t n) {
    received.append(data, n);
    return true;
  });
  // A falsy Result means httplib reported a transport error instead of an answer.
  EXPECT_FALSE(r) << "the client must see a broken answer";
  // Only a fragment arrives: under 2048 bytes, and it does not parse as an object.
  EXPECT_LT(received.size(), 2048u);
  EXPECT_FALSE(Json::parse(received, nullptr, false).is_object());
}

TEST_F(Faults, DelayHoldsTheAnswerAndThenServesIt) {
  // times 2 covers both requests below, the impatient one and the patient one.
  ASSERT_EQ(
      api()
          .AddFault({{"route", kTargets}, {"kind", "delay"}, {"delay_ms", 3000}, {"times", 2}})
          .status,
      200);
  httplib::Client impatient(svc_->base());
  // A one-second read timeout is shorter than the 3000 ms delay, so this client gives up first.
  impatient.set_read_timeout(1);
  auto r = impatient.Get(kTargets, {{"Authorization", "Bearer " + api().token}});
  EXPECT_FALSE(r) << "answer should come after the client gave up";
  // Api's 30-second read timeout outlasts the delay, so this second delayed call is served in
  // full.
  Reply patient = api().Get(kTargets);
  EXPECT_EQ(patient.status, 200) << "after the delay the real answer comes";
  EXPECT_TRUE(patient.json().contains("contests"));
}

TEST_F(Faults, MatchByGlobAndMethodForTheNextNCalls) {
  ASSERT_EQ(api()
                .AddFault({{"route", "/api/v1/submissions/*"},
                           {"method", "POST"},
                           {"kind", "status"},
                           {"status", 429},
                           {"times", 2}})
                .status,
            200);
  // Before any call, the listing shows the fault with its remaining count.
  Json listed = api().Control("/_control/faults")["faults"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["times"], 2);

  EXPECT_EQ(api().Get(kTargets).status, 200) << "other routes are untouched";
  // A GET to a submissions path is not matched by the POST-only fault and gets the route's
  // ordinary 404.
  EXPECT_EQ(api().Get("/api/v1/submissions/confirm").status, 404) << "other methods too";
  const std::string file = FakeJPEG(100, 100);
  // These two matching POSTs use up times 2; the third is served normally and the list is empty
  // afterwards.
  EXPECT_EQ(api().PostJSON("/api/v1/submissions/init", InitBody(file)).status, 429);
  EXPECT_EQ(api().PostJSON("/api/v1/submissions/s_1/replace-init", InitBody(file)).status, 429);
  EXPECT_EQ(api().PostJSON("/api/v1/submissions/init", InitBody(file)).status, 200);
  EXPECT_TRUE(api().Control("/_control/faults")["faults"].empty());

  // Faults without a limit stay until cleared.
  ASSERT_EQ(api().AddFault({{"route", kTargets}, {"kind", "html"}}).status, 200);
  // A fault with no limit matches every call.
  EXPECT_EQ(api().Get(kTargets).status, 502);
  EXPECT_EQ(api().Get(kTargets).status, 502);
  EXPECT_EQ(api().Delete("/_control/faults").status, 200);
  EXPECT_EQ(api().Get(kTargets).status, 200);
}

TEST_F(Faults, StorageAndPagesCanFailToo) {
  // Faults can match storage routes as well as API routes.
  ASSERT_EQ(api().AddFault({{"route", "/storage/*"}, {"kind", "status"}, {"status", 500}}).status,
            200);
  const std::string file = FakeJPEG(100, 100);
  Json slot = api().PostJSON("/api/v1/submissions/init", InitBody(file)).json();
  EXPECT_EQ(api().Put(slot["upload_url"], file, "image/jpeg").status, 500);
  // A failed storage PUT stores no object.
  EXPECT_TRUE(svc_->Objects().empty());
}

TEST_F(Faults, BadFaultsAreRefusedWhole) {
  // Each entry has one defect: an unknown kind, a route without a leading slash, a status out of
  // range, delay without delay_ms, a negative times, a status given as a string, and an array
  // whose second fault lacks a kind.
  const Json bad[] = {
      {{"route", kTargets}, {"kind", "explode"}},
      {{"route", "no-slash"}, {"kind", "status"}},
      {{"route", kTargets}, {"kind", "status"}, {"status", 99}},
      {{"route", kTargets}, {"kind", "delay"}},
      {{"route", kTargets}, {"kind", "status"}, {"times", -1}},
      {{"route", kTargets}, {"kind", "status"}, {"status", "503"}},
      Json::array({{{"route", kTargets}, {"kind", "status"}}, {{"route", kTargets}}}),
  };
  for (const Json& f : bad) {
    SCOPED_TRACE(f.dump());
    Reply r = api().AddFault(f);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.code(), "invalid_fault");
  }
  // The array also held one valid fault, so the empty list shows that a bad batch adds nothing.
  EXPECT_TRUE(api().Control("/_control/faults")["faults"].empty());
  // Unparseable JSON gets its own code, distinct from invalid_fault.
  EXPECT_EQ(api().Post("/_control/faults", "{").code(), "invalid_json");
}

TEST(FaultFlags, FaultsCanBeSetAtStart) {
  // A --fault value is comma-separated key=value pairs; it may follow as a separate argument or be
  // joined with =, and the message text can hold spaces.
  START_DEVSERVICE(svc,
                   {"--fault",
                    "route=/api/v1/connect/"
                    "device,kind=status,status=429,code=slow_down,message=Later please,times=1",
                    "--fault=route=/connect,kind=html"});
  Api api(svc.base());
  Reply r = api.PostJSON("/api/v1/connect/device", Json::object());
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(r.json(), Json({{"code", "slow_down"}, {"error", "Later please"}}));
  // The same empty request succeeds once the times=1 fault is spent.
  EXPECT_EQ(api.PostJSON("/api/v1/connect/device", Json::object()).status, 200);
  // The second flag fault has no times, so it matches /connect on every call.
  EXPECT_EQ(api.Get("/connect").status, 502);

  // Each rule lacks a route or a kind, names an unknown kind, gives a non-numeric status, or
  // carries an unknown key, and each one stops the start.
  for (const char* rule : {"kind=status", "route=/x", "route=/x,kind=nope",
                           "route=/x,kind=status,status=abc", "route=/x,kind=status,colour=red"}) {
    SCOPED_TRACE(rule);
    EXPECT_FALSE(StandIn::Start({"--fault", rule}));
  }
}

}  // namespace
}  // namespace velquor::devtest
