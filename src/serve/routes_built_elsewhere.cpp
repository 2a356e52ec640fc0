/*
 * Both handlers ignore the parsed body and return the same 501 error response from one shared
 * helper.
 */
#include "serve/routes_built_elsewhere.h"

namespace pw {

namespace {

HttpResponse not_built_yet() { return error_response(501, "not built yet"); }

}  // namespace

HttpResponse handle_open_request(const RequestBody&) { return not_built_yet(); }

HttpResponse handle_deliver_request(const RequestBody&) { return not_built_yet(); }

}  // namespace pw
