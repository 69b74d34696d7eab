// Control routes for tests and demos, under "/_control/". They are neither
// faulted nor recorded, so inspecting the service never changes what it
// shows. The service listens on loopback only, so they are never reachable
// from another machine.
#include "http_util.h"
#include "service.h"

namespace velquor::devservice {
namespace {

// Each stored object is listed with its type, size, hash and the format, size and markers found by
// image inspection.
void WriteObjects(json::Writer& w, const State& st) {
  w.BeginArray();
  for (const auto& [key, o] : st.Objects) {
    w.BeginObject()
        .Member("key", key)
        .Member("content_type", o.ContentType)
        .Member("size", static_cast<long long>(o.Size))
        .Member("sha256", o.SHA256)
        .Member("format", o.Format)
        .Member("width", static_cast<long long>(o.Width))
        .Member("height", static_cast<long long>(o.Height));
    w.Key("markers").BeginArray();
    for (const std::string& m : o.Markers) w.String(m);
    w.EndArray().EndObject();
  }
  w.EndArray();
}

void Ok(httplib::Response& res) { SendJSON(res, 200, "{\"ok\":true}"); }

}  // namespace

void InstallControlRoutes(Service& svc) {
  // The recorder takes its own lock inside Write. The store lock is taken only afterwards, so the
  // two are never held together here.
  svc.Control("GET", "/_control/requests", [&svc](const httplib::Request&, httplib::Response& res) {
    json::Writer w;
    w.BeginObject().Key("requests");
    svc.recorder.Write(w);
    w.Key("objects");
    {
      std::lock_guard lock(svc.store->mutex());
      WriteObjects(w, svc.store->state());
    }
    w.EndObject();
    SendJSON(res, 200, Finish(std::move(w)));
  });
  svc.Control("DELETE", "/_control/requests",
              [&svc](const httplib::Request&, httplib::Response& res) {
                svc.recorder.Clear();
                Ok(res);
              });

  svc.Control("GET", "/_control/faults", [&svc](const httplib::Request&, httplib::Response& res) {
    json::Writer w;
    w.BeginObject().Key("faults");
    svc.faults.Write(w);
    w.EndObject();
    SendJSON(res, 200, Finish(std::move(w)));
  });
  svc.Control("POST", "/_control/faults",
              [&svc](const httplib::Request& req, httplib::Response& res) {
                // The body is read with the JSON parser directly, whatever its content type.
                auto v = json::Parse(req.body);
                if (!v) {
                  SendFailure(res, 400, "invalid_json", v.error().text());
                  return;
                }
                // One fault or a list of them; all are checked before any is added.
                std::vector<Fault> parsed;
                // A single object is wrapped in a one-element array, so one fault and a list go
                // through the same loop.
                for (const json::Value& item : v->is_array() ? *v : json::Value::array({*v})) {
                  auto f = DecodeFault(item);
                  if (!f) {
                    SendFailure(res, 400, "invalid_fault", f.error().text());
                    return;
                  }
                  parsed.push_back(*f);
                }
                // Reached only when every item decoded, so a bad item in a list leaves the active
                // faults unchanged.
                for (Fault& f : parsed) svc.faults.Add(std::move(f));
                Ok(res);
              });
  svc.Control("DELETE", "/_control/faults",
              [&svc](const httplib::Request&, httplib::Response& res) {
                svc.faults.Clear();
                Ok(res);
              });

  svc.Control("GET", "/_control/state", [&svc](const httplib::Request&, httplib::Response& res) {
    json::Writer w;
    // The store lock is held while the whole state is serialized, so the answer is one consistent
    // snapshot.
    std::lock_guard lock(svc.store->mutex());
    Write(w, svc.store->state());
    SendJSON(res, 200, Finish(std::move(w)));
  });
}

}  // namespace velquor::devservice
