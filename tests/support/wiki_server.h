// A local stand-in for the maker's wiki API in black-box tests: answers each
// request target ("/api/v1/discover?triggers=X", as sent) with what the test
// put there, records every target asked, and answers anything else 404.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "core/json_text.h"

namespace pw::test {

class WikiServer {
 public:
  WikiServer();
  ~WikiServer();
  WikiServer(const WikiServer&) = delete;
  WikiServer& operator=(const WikiServer&) = delete;

  // http://127.0.0.1:<port>
  std::string base_url() const;

  void answer(const std::string& target, int status, const std::string& body, int delay_ms = 0);
  void answer_json(const std::string& target, const Json& body) { answer(target, 200, body.dump()); }
  // A component page: its record and its file list (names as given).
  void page(const std::string& slug, const Json& record, const std::vector<std::string>& files);
  // A file of a page, served at the download path of `path`.
  void file(const std::string& slug, const std::string& encoded_path, const std::string& content);

  std::vector<std::string> requests() const;

 private:
  struct Answer {
    int status;
    std::string body;
    int delay_ms;
  };
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::vector<std::string> requests_;
};

}  // namespace pw::test
