#pragma once
#include <string_view>

// Whether a text is an absolute http or https web address with a host, judged
// as a WHATWG-conforming browser parses it (no base address). It follows the
// standard's parser for the two special schemes: tab and newline removal,
// any number of slashes or backslashes after the scheme, user information,
// the port (digits, at most 65535), bracketed IPv6 hosts, hosts that end in a
// number read as IPv4 (decimal, octal and hexadecimal parts), and the
// forbidden domain code points after percent-decoding. A non-ASCII host is
// taken as written (no IDNA mapping): it passes when it holds no forbidden
// code point.
namespace campaigns {

bool parses_as_http_url_with_host(std::string_view text);

}  // namespace campaigns
