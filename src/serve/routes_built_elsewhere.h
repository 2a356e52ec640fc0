// The two dashboard actions whose handlers are built apart from the server:
// opening a chip artefact in a viewer and delivering a chip to an EDA tool.
// The router parses the body and applies the cross-site refusal, then hands
// the request here. Until the handlers land, both answer 501.
#pragma once

#include "serve/http_exchange.h"
#include "serve/request_body.h"

namespace pw {

HttpResponse handle_open_request(const RequestBody& body);
HttpResponse handle_deliver_request(const RequestBody& body);

}  // namespace pw
