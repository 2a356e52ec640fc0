/*
 * Serves what tests placed under exact request targets, from a local HTTP server on a port the
 * system picks. answer() and the helpers built on it fill a map under a mutex. The catch-all
 * handler, on the server thread, records the target and copies its answer under the same mutex,
 * and any unknown target gets 404. The constructor returns only once the server is running.
 */
#include "support/wiki_server.h"

#include <chrono>
#include <stdexcept>

namespace pw::test {

WikiServer::WikiServer() {
  server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    Answer answer{404, "not found", 0};
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(req.target);
      if (auto it = answers_.find(req.target); it != answers_.end()) answer = it->second;
    }
    // The delay runs after the lock is released, so a slow answer holds up neither recording nor
    // other requests.
    if (answer.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(answer.delay_ms));
    res.status = answer.status;
    res.set_content(answer.body, "application/json");
  });
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("wiki server: cannot bind");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

WikiServer::~WikiServer() {
  server_.stop();
  thread_.join();
}

std::string WikiServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void WikiServer::answer(const std::string& target, int status, const std::string& body, int delay_ms) {
  std::lock_guard lock(mutex_);
  answers_[target] = Answer{status, body, delay_ms};
}

void WikiServer::page(const std::string& slug, const Json& record, const std::vector<std::string>& files) {
  Json list = Json::array();
  for (const auto& f : files) list.push_back({{"path", f}});
  answer_json("/api/v1/pages/" + slug + "/files/page.json", record);
  // Files {"a.pdf"} give the list {"files":[{"path":"a.pdf"}]}.
  answer_json("/api/v1/pages/" + slug + "/files", {{"files", list}});
}

void WikiServer::file(const std::string& slug, const std::string& encoded_path, const std::string& content) {
  answer("/api/v1/pages/" + slug + "/files/" + encoded_path, 200, content);
}

std::vector<std::string> WikiServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace pw::test
