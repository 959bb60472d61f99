/*
 * Builds the update configuration from compile-time values and adds the download site's host and
 * two file hosts to the allowed download hosts. An endpoint override, taken from the environment
 * by from_build or given directly, replaces the built-in endpoint only when is_acceptable_override
 * accepts it, and that check may also enable loopback HTTP.
 */
#include "application/updates/update_config.h"

#include <cstdlib>

#include "application/updates/update_url.h"

namespace {
constexpr const char* kGoogleDriveFileHost = "drive.google.com";
constexpr const char* kGoogleDriveDownloadHost = "drive.usercontent.google.com";
}  // namespace

UpdateConfig UpdateConfig::with_endpoint(const std::string& endpoint) {
  UpdateConfig c;
  c.installed_version = PARLIVO_VERSION;
  c.endpoint = PARLIVO_UPDATE_URL;
  c.download_page = std::string(PARLIVO_SITE_URL) + "/download";
  if (auto site = parse_url(c.download_page)) c.download_hosts.push_back(site->host);
  c.download_hosts.push_back(kGoogleDriveFileHost);
  c.download_hosts.push_back(kGoogleDriveDownloadHost);

  if (auto p = parse_url(endpoint)) {
    bool loopback_http = false;
    if (is_acceptable_override(*p, &loopback_http)) {
      c.endpoint = endpoint;
      c.allow_loopback_http = loopback_http;
    }
  }
  // service_hosts comes from whichever endpoint won; if that endpoint fails to parse, the list
  // stays empty.
  if (auto p = parse_url(c.endpoint)) c.service_hosts.push_back(p->host);
  return c;
}

UpdateConfig UpdateConfig::from_build() {
  const char* env = std::getenv("PARLIVO_UPDATE_URL");
  return with_endpoint(env && *env ? env : PARLIVO_UPDATE_URL);
}
