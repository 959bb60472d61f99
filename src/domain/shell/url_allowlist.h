#pragma once
#include <string>

// True when the URL opener may open this address for the interface: https
// pages of Meta's business and developer sites the accounts, template and
// campaign pages link to, the product's web site and the support chat.
bool opener_url_allowed(const std::string& url);

// "*" matches any run of characters (including "/"); everything else literally.
bool glob_match(const std::string& pattern, const std::string& text);
