#pragma once
#include <string_view>

// WhatsApp template identity rules shared by the transport, template
// synchronisation and campaign authoring.
namespace meta_templates {

// One of the 111 WhatsApp template language codes, after trimming; case-sensitive.
bool is_supported_meta_template_language(std::string_view code);
// 1 to 512 bytes of a-z, 0-9 and "_", after trimming.
bool is_valid_meta_template_name(std::string_view name);
// A Meta id (WABA, phone number, template, app): 5 to 32 ASCII digits.
bool is_meta_id(std::string_view id);

}  // namespace meta_templates
