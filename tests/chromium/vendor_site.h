// A vendor-like web site on 127.0.0.1 for the real-browser tests: a product
// page with a datasheet link and a download button, the real PDF, an HTML
// denial page served as ".pdf", a zip bundle sent as an attachment, a page
// behind HTTP basic authentication and a cookie round trip.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include <httplib.h>

namespace pw::test {

class VendorSite {
 public:
  static constexpr const char* kMpn = "ABC123";
  static constexpr const char* kUser = "engineer";
  static constexpr const char* kPassword = "s3cret/pass";

  VendorSite();
  ~VendorSite();
  VendorSite(const VendorSite&) = delete;
  VendorSite& operator=(const VendorSite&) = delete;

  unsigned short port() const { return port_; }
  std::string url(const std::string& path) const;

  const std::string& pdf() const { return pdf_; }
  const std::string& zip() const { return zip_; }
  // Authorization headers the protected page saw, in order.
  int auth_attempts() const { return auth_attempts_.load(); }
  // Requests to the parts-search imitation that came without the right login.
  int cse_refusals() const { return cse_refusals_.load(); }

 private:
  httplib::Server server_;
  std::thread thread_;
  unsigned short port_ = 0;
  std::string pdf_, zip_;
  std::atomic<int> auth_attempts_{0};
  std::atomic<int> cse_refusals_{0};
};

}  // namespace pw::test
