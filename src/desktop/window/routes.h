// The HTTP face of the window service: the page, its assets and the local
// API, with the checks every request passes first.
#pragma once

#include <httplib.h>

#include "desktop/window/gui.h"

namespace velquor::desktop::window {

// Installs every route on `server`, whose listener is on 127.0.0.1:`port`.
void installRoutes(httplib::Server& server, Gui& g, int port);

// "POST /api/staged": the dropped photos, streamed into the temporary
// folder part by part and staged once the whole form has arrived.
void receiveFiles(Gui& g, const httplib::Request& req, httplib::Response& res,
                  const httplib::ContentReader* reader);

// The answer writers of the local API: compact JSON and one line feed.
void writeJSON(httplib::Response& res, int status, std::string json);
void writeAnswer(httplib::Response& res, const Answer& answer);
void writeErr(httplib::Response& res, const Error& err);

}  // namespace velquor::desktop::window
